#pragma once

// The traffic monitor: one line per frame sent and per piece of every delivery, with the time to
// the millisecond, the direction, the bytes and what the panel made of them; the line's counters
// beneath. Non-modal; the last 10,000 lines are kept. Lines and counters are shown in batches once
// a second: a frame's line a few hundred milliseconds late tells the operator as much, and the
// open monitor is drawn once a second instead of at every frame.

#include <QStringList>
#include <QWidget>

class ExtrasHost;
class MonitorLineView;
class QLabel;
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
    QLabel *CountersLabel() const { return m_counters; }
    QString CountersText() const;

private:
    void Flush();
    // The shown controller's own counts, once other controllers were asked too; else empty.
    QString ShownControllerText() const;
    // Sets the counters' label when their text changed.
    void ShowCounters();
    void Save();
    void OfferCountersCopy(const QPoint &at);

    ExtrasHost *m_host;
    MonitorLineView *m_view;
    QLabel *m_counters;
    QPushButton *m_pause;
    QTimer *m_batch;
    QStringList m_pending;
    bool m_paused = false;
};
