/*
 * Records samples and link events to an SQLite file without making the caller's thread wait for
 * the disk. HistoryStore lives in the caller's thread, gathers the rows of a poll cycle and posts
 * them to HistoryWriter, which lives in a thread of its own and is alone in touching the
 * connection. Calls posted to the writer run in the order they were made, and Start, Stop, Link
 * and Flush rely on that. Results come back as posted calls, except Committed, which the writer
 * emits itself. The first failure ends the recording until the next Start.
 */
#include "HistoryStore.h"

#include "HistoryProblems.h"
#include "HistorySchema.h"
#include "Retention.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace {

// Gives each writer its own connection name, since Qt keeps connections in one table for the whole
// process.
std::atomic<int> g_connections{0};

// A poll cycle's rows go over and are committed together when its last block comes; this bound
// covers a cycle that stalls, so a kill loses at most the rows of the last two seconds.
constexpr int kHandOverAfterMs = 1900;

} // namespace

// The store's half in its own thread: owns the connection, the open transaction and the
// retention steps.
class HistoryWriter : public QObject
{
public:
    explicit HistoryWriter(HistoryStore *store)
        : m_store(store), m_name(QStringLiteral("kv9-history-%1").arg(++g_connections))
    {
    }

    void Open(const QString &path, int retentionDays);
    // Written and committed in one transaction.
    void Append(const std::vector<kv9::HistoryRow> &rows);
    void Link(std::int64_t timeMs, bool up, std::uint8_t address);
    void SetRetentionDays(int days)
    {
        m_retention.SetRetentionDays(days);
        SchedulePrune();
    }
    void Close();
    void Commit();
    std::pair<std::vector<kv9::TrendSample>, std::vector<kv9::TrendLinkEvent>>
    Range(std::int64_t fromMs, std::int64_t toMs, std::uint8_t address);

private:
    // m_insert is filled only near the end of Open, so this is false while the file is still being
    // checked. Begin and Commit use that to tell an opening error from a later one.
    bool IsOpen() const { return m_insert.has_value() && !m_failed; }
    // The false keeps Qt from opening the connection by itself. Under a name that is not
    // registered this gives an invalid handle, which lets Close run before any Open or twice in a
    // row.
    QSqlDatabase Db() const { return QSqlDatabase::database(m_name, false); }
    void Fail(const QSqlError &error, bool opening);
    void Fail(kv9::HistoryProblem problem, const QString &detail = {});
    bool Exec(QSqlQuery &query, bool opening);
    bool Exec(const QString &sql, bool opening, QSqlQuery *result = nullptr);
    bool Begin();
    void PruneStep();
    void SchedulePrune();

    HistoryStore *m_store;
    QString m_name;
    QString m_path;
    std::optional<QSqlQuery> m_insert;
    std::optional<QSqlQuery> m_link;
    std::optional<QSqlQuery> m_prune;
    // A single shot armed only when a step is due: the thread sleeps between the cycles instead
    // of waking to look.
    QTimer *m_pruneTimer = nullptr;
    // Set between BEGIN and COMMIT. Each task that begins a transaction commits it or fails, so it
    // does not stay open from one task to the next.
    bool m_inTransaction = false;
    // Set by the first failure and cleared only by Open; until then nothing more is written or
    // committed.
    bool m_failed = false;
    // Time of the last row inserted, and below it the one last announced through Committed. They
    // differ only when a commit brings a sample with a new time.
    qint64 m_lastTimeMs = 0;
    qint64 m_committedTimeMs = 0;
    kv9::RetentionPlanner m_retention;
};

void HistoryWriter::Fail(const QSqlError &error, bool opening)
{
    // The code may come without a number; it is then worked out from the message text.
    bool numeric = false;
    int code = error.nativeErrorCode().toInt(&numeric);
    if (!numeric)
        code = kv9::SqliteCodeFromMessage(error.databaseText().toStdString());
    Fail(kv9::HistoryProblemFromSqlite(code, opening), error.databaseText());
}

void HistoryWriter::Fail(kv9::HistoryProblem problem, const QString &detail)
{
    const QString text = QString::fromStdString(kv9::HistoryProblemText(
        problem, QDir::toNativeSeparators(m_path).toStdString(), detail.toStdString()));
    // Only the first failure is reported; those that follow from it stay silent.
    if (m_failed)
        return;
    // Closed once the queries of the step that failed are gone.
    m_failed = true;
    // Posted rather than called, because the caller may still be using m_insert, m_link or
    // m_prune, which Close destroys.
    QMetaObject::invokeMethod(this, [this] { Close(); }, Qt::QueuedConnection);
    HistoryStore *store = m_store;
    QMetaObject::invokeMethod(store, [store, text] { store->OnFailed(text); },
                              Qt::QueuedConnection);
}

bool HistoryWriter::Exec(QSqlQuery &query, bool opening)
{
    if (query.exec())
        return true;
    Fail(query.lastError(), opening);
    return false;
}

bool HistoryWriter::Exec(const QString &sql, bool opening, QSqlQuery *result)
{
    QSqlQuery query(Db());
    if (!query.exec(sql)) {
        Fail(query.lastError(), opening);
        return false;
    }
    if (result)
        *result = std::move(query);
    return true;
}

void HistoryWriter::Open(const QString &path, int retentionDays)
{
    // Runs while m_failed still belongs to the previous recording, so a transaction that failed
    // there is dropped and not committed. It also frees the connection name for addDatabase.
    Close();
    // Set before anything can fail, since Fail puts this path in its message.
    m_path = path;
    m_failed = false;
    m_retention = kv9::RetentionPlanner();
    m_retention.SetRetentionDays(retentionDays);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // Another writer holding the file gets a short wait, then the recording stops.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=250"));
        if (!db.open()) {
            // The error is copied first, then the handle is let go, because the connection must
            // not be in use when it is removed.
            const QSqlError error = db.lastError();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            Fail(error, true);
            return;
        }
    }
    // Nothing is written before the file is known to be ours or empty: a wrong file picked by
    // mistake stays exactly as it was.
    kv9::HistoryFileFacts facts;
    QSqlQuery q(Db());
    // Runs a statement that gives one number. No row at all counts as a failure, like an error.
    const auto readInt = [&](const QString &sql, std::int32_t *out) {
        if (!q.exec(sql) || !q.next()) {
            Fail(q.lastError(), true);
            return false;
        }
        *out = q.value(0).toInt();
        return true;
    };
    std::int32_t entries = 0;
    if (!readInt(QStringLiteral("PRAGMA application_id"), &facts.ApplicationId) ||
        !readInt(QStringLiteral("PRAGMA user_version"), &facts.UserVersion) ||
        !readInt(QStringLiteral("SELECT count(*) FROM sqlite_master"), &entries))
        return;
    facts.SchemaEntries = entries;
    const auto columns = [&](const QString &table, std::vector<std::string> *out) {
        if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
            Fail(q.lastError(), true);
            return false;
        }
        while (q.next())
            out->push_back(q.value(1).toString().toStdString());
        return true;
    };
    if (!columns(QStringLiteral("samples"), &facts.SampleColumns) ||
        !columns(QStringLiteral("link_events"), &facts.LinkColumns))
        return;
    // Ends the last statement, so that no read is still open when the journal mode is changed
    // below.
    q.finish();

    const kv9::HistorySchemaPlan plan = kv9::PlanHistorySchema(facts);
    if (plan.Verdict == kv9::HistorySchemaVerdict::OtherSchema)
        return Fail(kv9::HistoryProblem::OtherSchema);
    if (plan.Verdict == kv9::HistorySchemaVerdict::NewerSchema)
        return Fail(kv9::HistoryProblem::NewerSchema);

    // Write-ahead logging: a commit is an append to the log, a kill at any moment leaves the
    // last commit intact, and a reader (the export) never blocks the writer. NORMAL syncs at
    // checkpoints only, which is safe against a killed process.
    QSqlQuery mode(Db());
    // SQLite answers with the mode now in force and need not raise an error when it cannot switch.
    // The answer is therefore compared, and a mode other than WAL is reported as a read-only file.
    if (!mode.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !mode.next())
        return Fail(mode.lastError(), true);
    if (mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return Fail(kv9::HistoryProblem::ReadOnly);
    mode.finish();
    if (!Exec(QStringLiteral("PRAGMA synchronous=NORMAL"), true))
        return;

    // A new file's schema, or an earlier version's upgrade, all or nothing: a failure rolls it
    // back when the connection closes, and an old file stays as it was.
    if (!plan.Statements.empty()) {
        if (!Begin())
            return;
        for (const std::string &statement : plan.Statements) {
            if (!Exec(QString::fromStdString(statement), true))
                return;
        }
        Commit();
        // Commit returns nothing, so the flag is the only sign that it failed.
        if (m_failed)
            return;
    }

    // Each failure is reported with the error of the statement that failed.
    const auto prepare = [this](std::optional<QSqlQuery> &query, const std::string &sql) {
        query.emplace(Db());
        if (query->prepare(QString::fromStdString(sql)))
            return true;
        Fail(query->lastError(), true);
        return false;
    };
    // The prune statement picks its rows in a subselect because SQLite takes LIMIT directly on a
    // DELETE only when built with that option. Ordering by time makes each step remove the oldest
    // rows first.
    if (!prepare(m_insert, kv9::HistorySampleInsertSql()) ||
        !prepare(m_link, kv9::HistoryLinkInsertSql()) ||
        !prepare(m_prune, "DELETE FROM samples WHERE rowid IN (SELECT rowid FROM samples WHERE "
                          "time_ms < ? ORDER BY time_ms LIMIT ?)"))
        return;

    // Created here and not in the constructor, so that it belongs to the writer's thread and fires
    // there. Until it exists SchedulePrune does nothing.
    m_pruneTimer = new QTimer(this);
    m_pruneTimer->setSingleShot(true);
    connect(m_pruneTimer, &QTimer::timeout, this, [this] { PruneStep(); });

    HistoryStore *store = m_store;
    QMetaObject::invokeMethod(store, [store, path] { store->OnStarted(path); },
                              Qt::QueuedConnection);
    // Looks for old rows at once and also arms the timer for the next step.
    PruneStep();
}

bool HistoryWriter::Begin()
{
    if (m_failed)
        return false;
    if (m_inTransaction)
        return true;
    // BEGIN and COMMIT as statements, so that a failure carries SQLite's own result code
    // (QSqlDatabase::commit() reports none).
    if (!Exec(QStringLiteral("BEGIN"), !IsOpen()))
        return false;
    m_inTransaction = true;
    return true;
}

void HistoryWriter::Commit()
{
    if (!m_inTransaction || m_failed)
        return;
    // Cleared before the statement runs, so a COMMIT that fails is not tried again by Close.
    m_inTransaction = false;
    // A commit that brought no new sample time is not announced. After Committed(5000), a link
    // event at 5200 leaves m_lastTimeMs at 5000, so nothing is emitted; the same goes for a prune
    // step.
    if (!Exec(QStringLiteral("COMMIT"), !IsOpen()) || m_lastTimeMs == m_committedTimeMs)
        return;
    m_committedTimeMs = m_lastTimeMs;
    // Emitted from this thread: Qt queues it to those who listen. Posted to the window thread,
    // it woke that thread every cycle, and in the panel nobody listens.
    emit m_store->Committed(m_lastTimeMs);
}

void HistoryWriter::Append(const std::vector<kv9::HistoryRow> &rows)
{
    if (!IsOpen() || !Begin())
        return;
    QSqlQuery &q = *m_insert;
    for (const kv9::HistoryRow &row : rows) {
        // The order of the binds has to match the columns of HistorySampleInsertSql: time, block,
        // the values, running, alarm bits, address.
        int i = 0;
        q.bindValue(i++, qint64(row.TimeMs));
        q.bindValue(i++, int(row.Block));
        for (double v : row.Values)
            q.bindValue(i++, v);
        q.bindValue(i++, row.Running ? 1 : 0);
        q.bindValue(i++, int(row.AlarmBits));
        q.bindValue(i++, int(row.Address));
        // Leaves without a commit, so closing the connection rolls back the rows of this batch
        // that were already inserted.
        if (!Exec(q, false))
            return;
        m_lastTimeMs = row.TimeMs;
    }
    Commit();
}

void HistoryWriter::Link(std::int64_t timeMs, bool up, std::uint8_t address)
{
    if (!IsOpen() || !Begin())
        return;
    m_link->bindValue(0, qint64(timeMs));
    m_link->bindValue(1, up ? QStringLiteral("back") : QStringLiteral("lost"));
    m_link->bindValue(2, int(address));
    if (Exec(*m_link, false))
        Commit();
}

void HistoryWriter::SchedulePrune()
{
    if (!m_pruneTimer || !IsOpen())
        return;
    const std::int64_t wait = m_retention.NextDueMs() - QDateTime::currentMSecsSinceEpoch();
    // A step due in 800 ms waits 800, one already overdue waits 0. One further off than
    // RestIntervalMs waits only that long; PruneStep then finds nothing due and arms the timer
    // again. The bound also keeps the cast to int in range.
    m_pruneTimer->start(int(std::clamp<std::int64_t>(wait, 0, kv9::RetentionPlanner::RestIntervalMs)));
}

void HistoryWriter::PruneStep()
{
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    const auto step = m_retention.Due(now);
    // With nothing due, only the timer is armed. After a failed Begin, SchedulePrune returns at
    // once because IsOpen is false.
    if (!step || !Begin())
        return SchedulePrune();
    m_prune->bindValue(0, qint64(step->CutoffMs));
    m_prune->bindValue(1, step->MaxRows);
    if (!Exec(*m_prune, false))
        return;
    // Read before anything else runs, as the planner needs the number of samples removed to choose
    // its next step. The link events deleted below have no row limit and are not counted.
    const int deleted = m_prune->numRowsAffected();
    QSqlQuery links(Db());
    links.prepare(QStringLiteral("DELETE FROM link_events WHERE time_ms < ?"));
    links.bindValue(0, qint64(step->CutoffMs));
    if (!Exec(links, false))
        return;
    Commit();
    m_retention.StepDone(now, deleted);
    SchedulePrune();
}

void HistoryWriter::Close()
{
    delete m_pruneTimer;
    m_pruneTimer = nullptr;
    {
        QSqlDatabase db = Db();
        // After a failure there is no COMMIT: closing the connection makes SQLite roll back what
        // was open.
        if (db.isOpen() && m_inTransaction && !m_failed)
            QSqlQuery(QStringLiteral("COMMIT"), db);
        m_inTransaction = false;
        // The prepared queries go before the connection they belong to, and the block ends the
        // local handle before the name is removed.
        m_insert.reset();
        m_link.reset();
        m_prune.reset();
        db.close();
    }
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
}

// Both ends of the range are included, unlike in the export. Only rows of TrendSampleBlock are
// read, and a query that fails leaves its list empty without ending the recording.
std::pair<std::vector<kv9::TrendSample>, std::vector<kv9::TrendLinkEvent>>
HistoryWriter::Range(std::int64_t fromMs, std::int64_t toMs, std::uint8_t address)
{
    std::vector<kv9::TrendSample> samples;
    std::vector<kv9::TrendLinkEvent> links;
    if (!IsOpen())
        return {};
    QSqlQuery q(Db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT time_ms, pv_c, sv_c, output_pct, current_r_a, current_s_a, current_t_a, "
        "voltage_v, running, alarm_bits FROM samples WHERE time_ms >= ? AND time_ms <= ? "
        "AND block = ? AND address = ? ORDER BY time_ms"));
    q.bindValue(0, qint64(fromMs));
    q.bindValue(1, qint64(toMs));
    q.bindValue(2, int(kv9::TrendSampleBlock));
    q.bindValue(3, int(address));
    if (q.exec()) {
        while (q.next()) {
            kv9::TrendSample s;
            s.TimeMs = q.value(0).toLongLong();
            s.Pv = q.value(1).toDouble();
            s.Sv = q.value(2).toDouble();
            s.Output = q.value(3).toDouble();
            s.CurrentR = q.value(4).toDouble();
            s.CurrentS = q.value(5).toDouble();
            s.CurrentT = q.value(6).toDouble();
            s.Voltage = q.value(7).toDouble();
            s.Running = q.value(8).toInt() != 0;
            s.AlarmBits = std::uint16_t(q.value(9).toUInt());
            s.Address = address;
            samples.push_back(s);
        }
    }
    q.prepare(QStringLiteral(
        "SELECT time_ms, state FROM link_events WHERE time_ms >= ? AND time_ms <= ? "
        "AND address = ? ORDER BY time_ms"));
    q.bindValue(0, qint64(fromMs));
    q.bindValue(1, qint64(toMs));
    q.bindValue(2, int(address));
    if (q.exec()) {
        while (q.next())
            links.push_back({q.value(0).toLongLong(),
                             q.value(1).toString() == QLatin1String("back"), address});
    }
    return {std::move(samples), std::move(links)};
}

// The writer gets the store as a plain pointer and not as its QObject parent, because Qt does not
// move an object with a parent to another thread. It is deleted when its thread finishes.
HistoryStore::HistoryStore(QObject *parent)
    : QObject(parent), m_thread(new QThread(this)), m_writer(new HistoryWriter(this)),
      m_handOverDeadline(new QTimer(this))
{
    m_handOverDeadline->setSingleShot(true);
    m_handOverDeadline->setInterval(kHandOverAfterMs);
    connect(m_handOverDeadline, &QTimer::timeout, this, [this] { HandOver(); });
    m_thread->setObjectName(QStringLiteral("kv9-history"));
    m_writer->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_writer, &QObject::deleteLater);
    m_thread->start(QThread::LowPriority);
}

HistoryStore::~HistoryStore()
{
    // The file has to be closed while the thread still handles events, as Stop waits for a posted
    // call; after quit that wait would not end.
    Stop();
    m_thread->quit();
    m_thread->wait();
}

void HistoryStore::Start(const QString &path, int retentionDays)
{
    Stop();
    m_path = path;
    // Set at once, though the file is opened later: rows appended meanwhile are queued behind Open
    // and so are not lost. m_recording follows only when OnStarted arrives.
    m_active = true;
    HistoryWriter *w = m_writer;
    QMetaObject::invokeMethod(w, [w, path, retentionDays] { w->Open(path, retentionDays); },
                              Qt::QueuedConnection);
}

void HistoryStore::Stop()
{
    HandOver();
    HistoryWriter *w = m_writer;
    // Waits until the writer has worked through everything posted earlier, including the rows just
    // handed over. It must not be called from the writer's thread, which would then wait for
    // itself.
    QMetaObject::invokeMethod(w, [w] { w->Close(); }, Qt::BlockingQueuedConnection);
    const bool was = m_recording;
    m_recording = false;
    m_active = false;
    // Stopped is emitted only if the recording had been reported as started, so a Stop before that
    // or after a failure is silent.
    if (was)
        emit Stopped();
}

void HistoryStore::Append(const kv9::HistoryRow &row)
{
    if (!m_active)
        return;
    // Handed over a cycle at a time: one wake of the store's thread and one commit per cycle
    // instead of a wake per block.
    m_pending.push_back(row);
    // The block that ends a cycle sends it off. The deadline runs from the first waiting row and
    // is not pushed back by later ones: with rows at 0 and 1000 ms, the hand-over comes at 1900,
    // not 2900.
    if (row.Block == kv9::TrendSampleBlock)
        HandOver();
    else if (!m_handOverDeadline->isActive())
        m_handOverDeadline->start();
}

void HistoryStore::HandOver()
{
    m_handOverDeadline->stop();
    if (m_pending.empty())
        return;
    HistoryWriter *w = m_writer;
    // The exchange moves the rows into the call and leaves m_pending empty for the next cycle, so
    // the two threads share no list.
    QMetaObject::invokeMethod(w, [w, rows = std::exchange(m_pending, {})] { w->Append(rows); },
                              Qt::QueuedConnection);
}

void HistoryStore::Link(std::int64_t timeMs, bool up, std::uint8_t address)
{
    if (!m_active)
        return;
    HandOver(); // the rows before it go first
    HistoryWriter *w = m_writer;
    QMetaObject::invokeMethod(w, [w, timeMs, up, address] { w->Link(timeMs, up, address); },
                              Qt::QueuedConnection);
}

void HistoryStore::SetRetentionDays(int days)
{
    HistoryWriter *w = m_writer;
    QMetaObject::invokeMethod(w, [w, days] { w->SetRetentionDays(days); }, Qt::QueuedConnection);
}

namespace {

QString RetentionKey()
{
    return QStringLiteral("history/retentionDays");
}

} // namespace

int HistoryStore::SavedRetentionDays()
{
    return QSettings().value(RetentionKey(), kv9::RetentionPlanner::DefaultDays).toInt();
}

void HistoryStore::SaveRetentionDays(int days)
{
    QSettings().setValue(RetentionKey(), days);
}

void HistoryStore::LoadRange(std::int64_t fromMs, std::int64_t toMs, std::uint8_t address,
                             RangeCallback done)
{
    // Range runs behind the rows already handed over and therefore sees them; rows still in
    // m_pending are not in the result. The callback is posted to the store's thread, also when
    // both lists are empty, and is dropped if the store is gone by then.
    HistoryWriter *w = m_writer;
    QMetaObject::invokeMethod(
        w,
        [this, w, fromMs, toMs, address, done = std::move(done)] {
            auto range = w->Range(fromMs, toMs, address);
            QMetaObject::invokeMethod(
                this,
                [done, range = std::move(range)]() mutable {
                    done(std::move(range.first), std::move(range.second));
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void HistoryStore::Flush()
{
    HandOver();
    HistoryWriter *w = m_writer;
    // The wait is what counts here: rows handed over earlier have been committed by Append when
    // this returns, unless the recording failed.
    QMetaObject::invokeMethod(w, [w] { w->Commit(); }, Qt::BlockingQueuedConnection);
}

void HistoryStore::OnStarted(const QString &path)
{
    // This call was posted, so Stop or a Start with another path may have come in between; the
    // news of that older recording is then ignored.
    if (path != m_path || !m_active)
        return;
    m_recording = true;
    emit Started(path);
}

void HistoryStore::OnFailed(const QString &text)
{
    m_recording = false;
    m_active = false;
    // Rows still waiting are dropped, and with m_active false Append ignores new ones until the
    // next Start.
    m_pending.clear();
    m_handOverDeadline->stop();
    emit Failed(text);
}
