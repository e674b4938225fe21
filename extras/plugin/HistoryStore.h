#pragma once

// Recording the process history into SQLite. The connection lives in a thread of its own, so
// that no insert, commit, checkpoint or pruning step ever holds up the window thread, and a
// slow or failing disk only ends the recording.

#include "HistoryRow.h"
#include "TrendBuffer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QThread;
class QTimer;
class HistoryWriter;

class HistoryStore : public QObject
{
    Q_OBJECT

public:
    explicit HistoryStore(QObject *parent = nullptr);
    ~HistoryStore() override;

    // Opens or creates the file in the store's thread and starts recording. The outcome comes
    // as Started or Failed.
    void Start(const QString &path, int retentionDays);
    // Commits what is pending and closes the file; returns when it is closed.
    void Stop();
    bool Recording() const { return m_recording; }
    QString Path() const { return m_path; }

    // A stored block's row, under its Address.
    void Append(const kv9::HistoryRow &row);
    // The link to the controller at `address` was lost (up false) or is back.
    void Link(std::int64_t timeMs, bool up, std::uint8_t address);
    void SetRetentionDays(int days);
    // The retention last chosen (in the trend window), remembered across runs in the settings;
    // RetentionPlanner::DefaultDays until one is chosen.
    static int SavedRetentionDays();
    static void SaveRetentionDays(int days);

    // The trend samples (rows of the cycle's last block) and link events of the controller at
    // `address` from `fromMs` to `toMs`, read in the store's thread and handed to `done` on the
    // window thread. The rows of a file recorded before addresses were kept count as
    // kv9::HistoryAddressBeforeVersion2's.
    using RangeCallback =
        std::function<void(std::vector<kv9::TrendSample>, std::vector<kv9::TrendLinkEvent>)>;
    void LoadRange(std::int64_t fromMs, std::int64_t toMs, std::uint8_t address,
                   RangeCallback done);

    // Waits until every row appended so far is written and committed (tests, shutdown).
    void Flush();

signals:
    void Started(const QString &path);
    // Rows up to `lastTimeMs` are committed: a kill from now on cannot lose them. Emitted from
    // the store's thread: connect it with a receiver or a context object.
    void Committed(qint64 lastTimeMs);
    void Failed(const QString &text);
    void Stopped();

private:
    friend class HistoryWriter;
    void OnStarted(const QString &path);
    void OnFailed(const QString &text);
    // Sends the rows of the cycle under way to the store's thread.
    void HandOver();

    QThread *m_thread;
    HistoryWriter *m_writer;
    std::vector<kv9::HistoryRow> m_pending;
    QTimer *m_handOverDeadline;
    bool m_recording = false;
    // From Start until Stop or a failure: rows handed over while the file opens are kept.
    bool m_active = false;
    QString m_path;
};
