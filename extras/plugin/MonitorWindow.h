#pragma once

// The traffic monitor: one line per frame sent and per piece of every delivery, with the time to
// the millisecond, the direction, the bytes and what the panel made of them; the line's counters
// beneath. Non-modal; the last 10,000 lines are kept. Lines are added in batches once a second,
// so that an open monitor costs one small repaint a second while polling.

#include <QStringList>
#include <QWidget>

class ExtrasHost;
class CounterLines;
class MonitorLineView;
class QPushButton;
class QTimer;

class MonitorWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MaxLines = 10'000;

    MonitorWindow(ExtrasHost *host, QWidget *parent);

    void AddLine(const QString &line);
    // Paused: lines are kept aside (the newest MaxLines) and shown when the pause ends.
    void SetPaused(bool paused);
    void Clear();
    bool SaveTo(const QString &path, QString *error) const;
    // Shows lines and counters now instead of at the next batch.
    void FlushNow();

    MonitorLineView *View() const { return m_view; }
    QString CountersText() const;

private:
    void Flush();
    void ShowCounters();
    void Save();

    ExtrasHost *m_host;
    MonitorLineView *m_view;
    CounterLines *m_counters;
    QPushButton *m_pause;
    QTimer *m_batch;
    QStringList m_pending;
    bool m_paused = false;
};
