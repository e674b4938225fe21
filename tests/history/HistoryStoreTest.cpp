/*
 * Runs the history store and the CSV export against real SQLite files in a temporary directory
 * that each test has to itself. The store is started and fed through its own interface, while the
 * results are read back through a separate connection, which sees only what has been committed.
 * For that reason a test must call Flush or Stop, or wait with the event loop running, before it
 * reads. Foreign, damaged and first-version files are made by hand from SQL statements. Tests that
 * need a killed process or other privileges run the probe as a child and follow the lines it
 * prints; the export tests record a history, stop the store and parse the text that comes out.
 */
#include "Csv.h"
#include "Display.h"
#include "ExtrasCore.h"
#include "FakeExtrasHost.h"
#include "HistoryExport.h"
#include "HistoryRow.h"
#include "HistorySchema.h"
#include "HistoryStore.h"
#include "IsoTime.h"
#include "Retention.h"
#include "TrafficCounters.h"
#include "TrendBuffer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <random>

namespace {

using Registers = std::array<std::int32_t, 45>;

// Gives each seed its own image that still makes sense as one: r3 alternates between 0 and 1, and
// r13 stays within the nine alarm bits (seed 20 gives 740 % 512 = 228). The other registers wrap
// at 65536, so they fit 16 bits for any non-negative seed.
Registers Image(int seed)
{
    Registers r{};
    for (int k = 0; k < 45; ++k)
        r[std::size_t(k)] = (seed * 131 + k * 17) % 65536;
    r[3] = seed & 1;
    r[13] = seed * 37 % 512;
    return r;
}

// Reads the file with a connection of the test's own.
class Reader
{
public:
    // Qt keeps its connections in a registry under their names, and adding a name again replaces
    // the earlier connection. The counter lets several readers live at once.
    explicit Reader(const QString &path)
        : m_name(QStringLiteral("reader-%1").arg(++s_count))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        m_ok = db.open();
    }
    // Qt wants no handle or query left on a connection when it is removed. The handle fetched here
    // dies with its statement; queries made from Db() must be declared after the reader, so that
    // they are destroyed first.
    ~Reader()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase Db() const { return QSqlDatabase::database(m_name, false); }
    // A query that fails or finds no row gives an invalid QVariant, which reads as 0 or as an
    // empty string. Expecting anything else therefore also proves that the query ran.
    QVariant Scalar(const QString &sql) const
    {
        QSqlQuery q(Db());
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }

private:
    static inline int s_count = 0;
    QString m_name;
    bool m_ok = false;
};

// Taken before and after a run to show that a file was not written to. A file that cannot be read
// gives an empty array.
QByteArray FileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

class HistoryStoreTest : public testing::Test
{
protected:
    QString Path(const char *name = "h.sqlite") const { return dir.filePath(QLatin1String(name)); }

    // Starts the store and waits for the outcome; returns the failure text, empty on success.
    QString StartAndWait(HistoryStore &store, const QString &path, int days = 30)
    {
        // Both spies are attached before Start, so neither outcome can be missed however soon it
        // comes.
        QSignalSpy started(&store, &HistoryStore::Started);
        QSignalSpy failed(&store, &HistoryStore::Failed);
        store.Start(path, days);
        // Ends at whichever signal comes first. After ten seconds without either, the returned
        // text is empty as on success, but this expectation has already failed the test.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !started.isEmpty() || !failed.isEmpty(); }, 10000));
        return failed.isEmpty() ? QString() : failed.first().first().toString();
    }

    // Created anew for each test and deleted with the fixture, after the stores and readers that
    // are local to the test body are gone.
    QTemporaryDir dir;
};

TEST_F(HistoryStoreTest, EveryRowHoldsTheDisplayedValuesAndLinkEventsHaveTheirOwnRows)
{
    HistoryStore store;
    ASSERT_EQ(StartAndWait(store, Path()), QString());
    EXPECT_TRUE(store.Recording());

    // Two controllers on the line, cycles taking turns.
    std::vector<kv9::HistoryRow> rows;
    const std::int64_t t0 = 1'797'243'330'250;
    for (int n = 0; n < 12; ++n) {
        // Rows 4 to 7 form the second cycle and carry address 247, the others 3. That makes the
        // four rows the readable view is asked for below.
        rows.push_back(kv9::BuildHistoryRow(t0 + n * 500, std::uint8_t(n % 4),
                                            kv9::ComputeDisplay(Image(n)), n / 4 == 1 ? 247 : 3));
        store.Append(rows.back());
    }
    store.Link(t0 + 6100, false, 247);
    store.Link(t0 + 9000, true, 3);
    // Needed before the file is read: the reader has its own connection and sees nothing that is
    // still waiting for a commit.
    store.Flush();

    Reader r(Path());
    QSqlQuery q(r.Db());
    // SELECT * returns the columns in the order of the table, so the index constants of the schema
    // can be used on the result directly.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM samples ORDER BY time_ms"))) << q.lastError().text().toStdString();
    std::size_t i = 0;
    for (; q.next(); ++i) {
        ASSERT_LT(i, rows.size());
        const kv9::HistoryRow &row = rows[i];
        EXPECT_EQ(q.value(0).toLongLong(), row.TimeMs);
        EXPECT_EQ(q.value(1).toInt(), row.Block);
        // The doubles are compared exactly. SQLite stores a REAL as the same 8-byte number, so
        // nothing may be lost on the way.
        for (std::size_t v = 0; v < kv9::HvRealCount; ++v)
            EXPECT_EQ(q.value(int(kv9::HistoryFirstValueColumn + v)).toDouble(), row.Values[v])
                << kv9::HistoryColumns[kv9::HistoryFirstValueColumn + v].Name << " row " << i;
        EXPECT_EQ(q.value(int(kv9::HistoryRunningColumn)).toInt(), row.Running ? 1 : 0);
        EXPECT_EQ(q.value(int(kv9::HistoryAlarmColumn)).toInt(), row.AlarmBits);
        EXPECT_EQ(q.value(int(kv9::HistoryAddressColumn)).toInt(), row.Address) << "row " << i;
    }
    // The loop alone would pass on an empty table; this catches missing rows.
    EXPECT_EQ(i, rows.size());

    ASSERT_TRUE(q.exec(QStringLiteral("SELECT time_ms, state, address FROM link_events ORDER BY time_ms")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toLongLong(), t0 + 6100);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("lost"));
    EXPECT_EQ(q.value(2).toInt(), 247);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("back"));
    EXPECT_EQ(q.value(2).toInt(), 3);

    // A person's view of it: the units table, the readable view, the time index, WAL.
    EXPECT_EQ(r.Scalar(QStringLiteral("SELECT unit FROM columns WHERE name = 'pv_c'")).toString(),
              QStringLiteral("°C"));
    EXPECT_EQ(r.Scalar(QStringLiteral("SELECT count(*) FROM samples_local WHERE address = 247")).toInt(), 4);
    EXPECT_EQ(r.Scalar(QStringLiteral("SELECT count(*) FROM columns")).toInt(),
              int(kv9::HistoryColumns.size()));
    EXPECT_TRUE(r.Scalar(QStringLiteral("SELECT meaning FROM columns WHERE name = 'address'"))
                    .toString()
                    .contains(QStringLiteral("从站地址")));
    EXPECT_EQ(r.Scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' "
                                      "AND tbl_name = 'samples'")).toInt(), 1);
    // WAL is a lasting property of the file, so this other connection reports what the store has
    // set.
    EXPECT_EQ(r.Scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(r.Scalar(QStringLiteral("PRAGMA application_id")).toInt(), kv9::HistoryApplicationId);
}

TEST_F(HistoryStoreTest, AStoppedFileIsAppendedToWhenStartedAgain)
{
    // The present time keeps both rows inside the 30 days of retention that StartAndWait asks for.
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    {
        HistoryStore store;
        ASSERT_EQ(StartAndWait(store, Path()), QString());
        store.Append(kv9::BuildHistoryRow(now, 3, kv9::ComputeDisplay(Image(1)), 1));
        store.Stop();
        EXPECT_FALSE(store.Recording());
    }
    // The first store has gone out of scope, so the file is opened afresh and must be recognised
    // as ours, not created again.
    HistoryStore store;
    ASSERT_EQ(StartAndWait(store, Path()), QString());
    store.Append(kv9::BuildHistoryRow(now + 2000, 3, kv9::ComputeDisplay(Image(2)), 1));
    store.Flush();
    EXPECT_EQ(Reader(Path()).Scalar(QStringLiteral("SELECT count(*) FROM samples")).toInt(), 2);
}

TEST_F(HistoryStoreTest, RowsWaitingForACommitAreCommittedWithinTwoSeconds)
{
    HistoryStore store;
    ASSERT_EQ(StartAndWait(store, Path()), QString());
    // Block 0 alone: no cycle ends, so only the timer commits it.
    store.Append(kv9::BuildHistoryRow(1000, 0, kv9::ComputeDisplay(Image(1)), 1));
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Each poll opens a connection of its own, so it sees the latest commit and holds no
            // read transaction open between polls.
            return Reader(Path()).Scalar(QStringLiteral("SELECT count(*) FROM samples")).toInt() ==
                   1;
        },
        5000));
    // The promised two seconds plus half a second for polling and a slow machine.
    EXPECT_LT(t.elapsed(), 2500);
}

// A cycle's rows are written together when its last block comes; a link event and a stop do not
// wait for it.
TEST_F(HistoryStoreTest, RowsOfACycleUnderWayGoWithALinkEventOrAStop)
{
    const auto count = [this](const char *table) {
        return Reader(Path()).Scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toInt();
    };
    HistoryStore store;
    ASSERT_EQ(StartAndWait(store, Path()), QString());
    store.Append(kv9::BuildHistoryRow(1000, 0, kv9::ComputeDisplay(Image(1)), 1));
    store.Append(kv9::BuildHistoryRow(1500, 1, kv9::ComputeDisplay(Image(2)), 1));
    // Neither row so far is the last block of its cycle. The event has to take both with it into
    // the file.
    store.Link(1700, false, 1);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return count("link_events") == 1; }, 5000));
    // Read without a further wait: once the link event is visible the two samples must be too,
    // which holds only if they were committed no later than the event.
    EXPECT_EQ(count("samples"), 2) << "committed with the link event";
    EXPECT_LT(t.elapsed(), 1500) << "not left for the stalled cycle's deadline";

    store.Append(kv9::BuildHistoryRow(4000, 0, kv9::ComputeDisplay(Image(3)), 1));
    store.Append(kv9::BuildHistoryRow(4500, 1, kv9::ComputeDisplay(Image(4)), 1));
    // Two rows of an unfinished cycle are waiting again. Stop must have written them by the time
    // it returns, as the count is read straight after.
    store.Stop();
    EXPECT_EQ(count("samples"), 4) << "kept by the stop";
}

TEST_F(HistoryStoreTest, RetentionPrunesOldRowsInSmallStepsAndKeepsRecentOnes)
{
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    // More than two batches of 500, so removing them takes three steps: 500, 500 and 100.
    const int oldRows = 1100;
    {
        // The file is filled under ten years of retention, so nothing is pruned before the second
        // store opens it with one day.
        HistoryStore store;
        ASSERT_EQ(StartAndWait(store, Path(), 3650), QString());
        for (int n = 0; n < oldRows; ++n)
            store.Append(kv9::BuildHistoryRow(now - 3 * 86'400'000LL + n, 0,
                                              kv9::ComputeDisplay(Image(n)), 1));
        store.Link(now - 3 * 86'400'000LL, false, 1);
        for (int n = 0; n < 10; ++n)
            store.Append(kv9::BuildHistoryRow(now - 3'600'000 + n, 0, kv9::ComputeDisplay(Image(n)), 1));
        store.Link(now - 3'600'000, true, 1);
        store.Stop();
    }
    HistoryStore store;
    ASSERT_EQ(StartAndWait(store, Path(), 1), QString());
    // Makes the first step's result visible to the reader. The next step is a second away, so the
    // count taken now shows that step alone.
    store.Flush();
    const auto count = [&] {
        return Reader(Path()).Scalar(QStringLiteral("SELECT count(*) FROM samples")).toInt();
    };
    // The first step took one batch, not everything.
    const int afterFirst = count();
    // 1110 rows less one batch leaves at least 610. The check after it demands that something was
    // removed at all.
    EXPECT_GE(afterFirst, oldRows + 10 - 500) << "a step removes at most its batch";
    EXPECT_LT(afterFirst, oldRows + 10);
    // The remaining steps come one second apart, so about two seconds are needed and ten are
    // allowed. Exactly the ten recent rows must survive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count() == 10; }, 10000));
    // Link events are pruned by the same age: the one three days old is gone, the one an hour old
    // stays.
    EXPECT_EQ(Reader(Path()).Scalar(QStringLiteral("SELECT count(*) FROM link_events")).toInt(), 1);
    EXPECT_EQ(Reader(Path()).Scalar(QStringLiteral("SELECT min(time_ms) FROM samples")).toLongLong(),
              now - 3'600'000);
}

struct BadFile
{
    const char *name;
    // Puts the file in place at the given path before the store is started.
    std::function<void(const QString &path)> make;
    // A part of the message that tells this problem from the others, as UTF-8.
    const char *messageHas;
};

void PrintTo(const BadFile &row, std::ostream *os)
{
    *os << row.name;
}

// The fixture is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class HistoryBadFile : public HistoryStoreTest, public testing::WithParamInterface<BadFile>
{
};

TEST_P(HistoryBadFile, StopsRecordingWithAMessageAndLeavesTheFileAlone)
{
    const QString path = Path();
    GetParam().make(path);
    // Taken after the file has been made and before the store sees it. The same hash at the end
    // shows that neither the refusal nor the late rows changed a byte.
    const QByteArray before = FileHash(path);

    HistoryStore store;
    const QString message = StartAndWait(store, path);
    EXPECT_TRUE(message.contains(QString::fromUtf8(GetParam().messageHas))) << message.toStdString();
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    EXPECT_FALSE(store.Recording());
    // Rows handed over afterwards go nowhere and break nothing.
    store.Append(kv9::BuildHistoryRow(1, 3, kv9::ComputeDisplay(Image(1)), 1));
    store.Flush();
    EXPECT_EQ(FileHash(path), before);
}

// Returns void because the ASSERT macros need that. They leave only this helper, so the calling
// test goes on after a failure here. Empty `bytes` give a file of length zero.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Runs the statements one by one on a new connection and closes it. The last connection to close
// brings a WAL file's changes into the database file itself, so a hash taken afterwards covers all
// that was written.
void MakeDatabase(const QString &path, const QStringList &statements)
{
    // One fixed name is enough, because the connection is removed again before the function
    // returns.
    const QString name = QStringLiteral("maker");
    {
        // The inner scope ends the handle and its queries before removeDatabase, which requires
        // that none is left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        for (const QString &s : statements) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(s)) << s.toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QStringList OurSchema(int version)
{
    QStringList s;
    for (const std::string &statement : kv9::HistorySchemaStatements())
        s << QString::fromStdString(statement);
    // Comes after the schema's own statements, so the file ends with the version asked for. This
    // is how a file of a later panel is made.
    s << QStringLiteral("PRAGMA user_version = %1").arg(version);
    return s;
}


// A history exactly as the first version wrote it, one controller and no address anywhere: its
// statements as that version ran them, frozen here so that the upgrade is tested against the
// real thing and not against today's code. Its rows are `rows` (their Address is not stored) and
// `links`.
const char *const kFirstVersionColumns =
    "time_ms, block, input, output_pct, temperature_c, pv_c, sv_c, al1_c, p, i, d, "
    "max_output_pct, min_output_pct, current_r_a, current_s_a, current_t_a, voltage_v, "
    "gauge_full_scale_v, running, alarm_bits";

QStringList FirstVersionSchema()
{
    // Literals throughout, the id and version included, so a change to today's constants cannot
    // change this file. The columns table gets a single row, enough to show later that an upgrade
    // keeps what was there.
    return {
        QStringLiteral("PRAGMA application_id = 1263941960"),
        QStringLiteral("PRAGMA user_version = 1"),
        QStringLiteral(
            "CREATE TABLE samples (time_ms INTEGER NOT NULL, block INTEGER NOT NULL, input REAL "
            "NOT NULL, output_pct REAL NOT NULL, temperature_c REAL NOT NULL, pv_c REAL NOT NULL, "
            "sv_c REAL NOT NULL, al1_c REAL NOT NULL, p REAL NOT NULL, i REAL NOT NULL, d REAL "
            "NOT NULL, max_output_pct REAL NOT NULL, min_output_pct REAL NOT NULL, current_r_a "
            "REAL NOT NULL, current_s_a REAL NOT NULL, current_t_a REAL NOT NULL, voltage_v REAL "
            "NOT NULL, gauge_full_scale_v REAL NOT NULL, running INTEGER NOT NULL, alarm_bits "
            "INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX samples_time ON samples (time_ms)"),
        QStringLiteral("CREATE TABLE link_events (time_ms INTEGER NOT NULL, state TEXT NOT NULL "
                       "CHECK (state IN ('lost', 'back')))"),
        QStringLiteral("CREATE INDEX link_events_time ON link_events (time_ms)"),
        QStringLiteral("CREATE TABLE columns (name TEXT PRIMARY KEY, unit TEXT NOT NULL, meaning "
                       "TEXT NOT NULL)"),
        QStringLiteral("CREATE VIEW samples_local AS SELECT strftime('%Y-%m-%d %H:%M:%f', "
                       "time_ms / 1000.0, 'unixepoch', 'localtime') AS local_time, ") +
            QLatin1String(kFirstVersionColumns) + QStringLiteral(" FROM samples"),
        QStringLiteral("INSERT INTO columns VALUES ('pv_c', '°C', 'PV (r35 / 10)')"),
        QStringLiteral("PRAGMA journal_mode=WAL"),
    };
}

QStringList FirstVersionRows(const std::vector<kv9::HistoryRow> &rows,
                             const std::vector<std::pair<std::int64_t, bool>> &links)
{
    QStringList s;
    for (const kv9::HistoryRow &row : rows) {
        QString values = QString::number(row.TimeMs) + QStringLiteral(", ") + QString::number(row.Block);
        // Seventeen significant digits give back every double exactly, so the upgraded file can be
        // compared with the rows without a tolerance. The values follow kFirstVersionColumns, so
        // the two orders must agree.
        for (double v : row.Values)
            values += QStringLiteral(", ") + QString::number(v, 'g', 17);
        values += QStringLiteral(", %1, %2").arg(row.Running ? 1 : 0).arg(row.AlarmBits);
        s << QStringLiteral("INSERT INTO samples (%1) VALUES (%2)")
                 .arg(QLatin1String(kFirstVersionColumns), values);
    }
    // The insert names no columns and relies on the table having the time first and the state
    // second.
    for (const auto &[t, up] : links)
        s << QStringLiteral("INSERT INTO link_events VALUES (%1, '%2')")
                 .arg(t)
                 .arg(up ? QStringLiteral("back") : QStringLiteral("lost"));
    return s;
}

// Each case names the words its message must contain. Between them they cover a file that is no
// database, one that belongs to another program, ones refused for their columns or version, and
// ones that pass the check but fail while being prepared.
INSTANTIATE_TEST_SUITE_P(
    Files, HistoryBadFile,
    testing::Values(
        BadFile{"NotSqlite",
                [](const QString &p) { WriteFile(p, QByteArray("time,pv\n1,25.3\n").repeated(200)); },
                "不是 SQLite"},
        BadFile{"AnotherProgramsDatabase",
                [](const QString &p) {
                    MakeDatabase(p, {QStringLiteral("CREATE TABLE customers (id INTEGER, name TEXT)"),
                                     QStringLiteral("INSERT INTO customers VALUES (1, 'x')")});
                },
                "不是本面板的历史记录"},
        BadFile{"HistoryWithAChangedTable",
                [](const QString &p) {
                    // The id, the version and the number of columns all stay right; only one name
                    // differs. The file must be refused on that alone.
                    QStringList s = OurSchema(kv9::HistorySchemaVersion);
                    s << QStringLiteral("ALTER TABLE samples RENAME COLUMN alarm_bits TO alarms");
                    MakeDatabase(p, s);
                },
                "不是本面板的历史记录"},
        BadFile{"HistoryOfALaterPanel",
                [](const QString &p) { MakeDatabase(p, OurSchema(kv9::HistorySchemaVersion + 1)); },
                "较新版本"},
        // An upgrade is all or nothing: the first version's file without its columns table
        // fails at the upgrade's third statement, and the two before it are rolled back.
        BadFile{"FirstVersionThatCannotBeUpgraded",
                [](const QString &p) {
                    MakeDatabase(p, FirstVersionSchema() + QStringList{QStringLiteral("DROP TABLE columns")});
                },
                "columns"},
        // The schema check passes (the view has the table's columns), and the insert into the
        // samples prepares; the link events' insert does not, and its own error is the one told.
        BadFile{"HistoryWhoseLinkTableIsAView",
                [](const QString &p) {
                    QStringList s = OurSchema(kv9::HistorySchemaVersion);
                    // SQLite cannot insert into a view, though it lists the view's columns like a
                    // table's. The journal mode is kept in the file's header, so with WAL set here
                    // a store that asks for WAL finds nothing to change and the hash can stay the
                    // same.
                    s << QStringLiteral("DROP TABLE link_events")
                      << QStringLiteral("CREATE VIEW link_events AS SELECT 0 AS time_ms, "
                                        "'back' AS state, 1 AS address")
                      << QStringLiteral("PRAGMA journal_mode=WAL");
                    MakeDatabase(p, s);
                },
                "link_events"}),
    [](const testing::TestParamInfo<BadFile> &info) { return info.param.name; });

// A history of the first version opens, keeps every row and link event as they were and gains the
// address: its rows count as address 1, the panel's built-in one, in the file, its readable view
// and the trend; rows recorded from now on carry their own.
TEST_F(HistoryStoreTest, AFirstVersionHistoryIsUpgradedWithEveryRowKept)
{
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000;
    // Ten minutes ago, well inside the retention, so a missing row cannot be put down to pruning.
    const std::int64_t t0 = now - 600'000;
    std::vector<kv9::HistoryRow> old;
    // Two whole cycles. The address 0 given here goes nowhere, as the first version's insert
    // leaves it out.
    for (int n = 0; n < 8; ++n)
        old.push_back(kv9::BuildHistoryRow(t0 + n * 500, std::uint8_t(n % 4),
                                           kv9::ComputeDisplay(Image(n)), 0));
    MakeDatabase(Path(), FirstVersionSchema() +
                             FirstVersionRows(old, {{t0 + 2100, false}, {t0 + 3100, true}}));

    HistoryStore store;
    ASSERT_EQ(StartAndWait(store, Path()), QString());
    // Recorded in the block that the trend reads, so that this one row also turns up in the trend
    // of controller 9.
    const kv9::HistoryRow fresh =
        kv9::BuildHistoryRow(now - 1000, kv9::TrendSampleBlock, kv9::ComputeDisplay(Image(20)), 9);
    store.Append(fresh);
    store.Link(now - 900, false, 9);
    store.Flush();

    {
        // The scope closes the reader before the store is used again.
        Reader r(Path());
        EXPECT_EQ(r.Scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        EXPECT_EQ(r.Scalar(QStringLiteral("PRAGMA user_version")).toInt(), kv9::HistorySchemaVersion);
        QSqlQuery q(r.Db());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM samples ORDER BY time_ms")));
        std::size_t i = 0;
        for (; q.next(); ++i) {
            ASSERT_LT(i, old.size() + 1);
            // The new row has the latest time, so it comes after all eight old ones.
            const kv9::HistoryRow &row = i < old.size() ? old[i] : fresh;
            EXPECT_EQ(q.value(0).toLongLong(), row.TimeMs);
            EXPECT_EQ(q.value(1).toInt(), row.Block);
            for (std::size_t v = 0; v < kv9::HvRealCount; ++v)
                EXPECT_EQ(q.value(int(kv9::HistoryFirstValueColumn + v)).toDouble(), row.Values[v]);
            EXPECT_EQ(q.value(int(kv9::HistoryAlarmColumn)).toInt(), row.AlarmBits);
            // The old rows were stored without an address and must read as 1, the default the
            // upgrade gives the new column. The new row keeps its own 9.
            EXPECT_EQ(q.value(int(kv9::HistoryAddressColumn)).toInt(), i < old.size() ? 1 : 9)
                << "row " << i;
        }
        EXPECT_EQ(i, old.size() + 1);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT state, address FROM link_events ORDER BY time_ms")));
        QStringList links;
        // State and address are joined into one word, so a single comparison covers order, state
        // and address: "lost1" is a loss at address 1.
        while (q.next())
            links << q.value(0).toString() + QString::number(q.value(1).toInt());
        EXPECT_EQ(links, (QStringList{QStringLiteral("lost1"), QStringLiteral("back1"),
                                      QStringLiteral("lost9")}));
        EXPECT_EQ(r.Scalar(QStringLiteral("SELECT count(*) FROM samples_local WHERE address = 1")).toInt(), 8);
        EXPECT_EQ(r.Scalar(QStringLiteral("SELECT unit FROM columns WHERE name = 'pv_c'")).toString(),
                  QStringLiteral("°C")) << "the old rows of the columns table are kept";
        EXPECT_TRUE(r.Scalar(QStringLiteral("SELECT meaning FROM columns WHERE name = 'address'"))
                        .toString()
                        .contains(QStringLiteral("从站地址")));
    }

    // The trend of controller 1 is the old file's; that of controller 9 the new row alone.
    const auto load = [&](std::uint8_t address) {
        // The optional tells an answer with no rows from an answer that has not come yet.
        std::optional<std::pair<std::vector<kv9::TrendSample>, std::vector<kv9::TrendLinkEvent>>> got;
        // The answer may come later, through the event loop, and is written into a local variable.
        // The wait below must therefore end before the lambda returns.
        store.LoadRange(t0 - 1, now, address,
                        [&](std::vector<kv9::TrendSample> samples, std::vector<kv9::TrendLinkEvent> links) {
                            got.emplace(std::move(samples), std::move(links));
                        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 5000));
        return got.value_or(decltype(got)::value_type{});
    };
    const auto [samples1, links1] = load(1);
    // The trend takes only one block from each cycle. Of the eight rows these are numbers 3 and 7,
    // at t0 + 1500 and t0 + 3500.
    ASSERT_EQ(samples1.size(), 2u) << "the old file's two ends of a cycle";
    EXPECT_EQ(samples1[0].TimeMs, old[3].TimeMs);
    EXPECT_EQ(samples1[1].Pv, old[7].Values[kv9::HvPv]);
    EXPECT_EQ(links1.size(), 2u);
    const auto [samples9, links9] = load(9);
    ASSERT_EQ(samples9.size(), 1u);
    EXPECT_EQ(samples9[0].TimeMs, fresh.TimeMs);
    EXPECT_EQ(samples9[0].Address, 9);
    ASSERT_EQ(links9.size(), 1u);
    EXPECT_FALSE(links9[0].Up);
    EXPECT_EQ(links9[0].Address, 9);
    // Closes the file before the second store opens it. Its success shows that the upgraded file
    // now passes as one of the present version.
    store.Stop();

    // Opened again, it is appended to as a file of this version.
    HistoryStore again;
    EXPECT_EQ(StartAndWait(again, Path()), QString());
}

// A history started as --history starts it keeps the retention last chosen in the trend window
// (remembered across runs, the planner's default until one is chosen), and its outcome comes on
// the status line.
TEST_F(HistoryStoreTest, AStartedHistoryKeepsTheRetentionLastChosen)
{
    // The chosen days outlive the process, so they are cleared first to see the default and again
    // at the end, so that no other test finds them.
    QSettings().clear();
    EXPECT_EQ(HistoryStore::SavedRetentionDays(), kv9::RetentionPlanner::DefaultDays);

    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    {
        HistoryStore store;
        // With the longest retention the row three days old is still there when this store stops;
        // only the later start may remove it.
        ASSERT_EQ(StartAndWait(store, Path(), kv9::RetentionPlanner::MaxDays), QString());
        store.Append(kv9::BuildHistoryRow(now - 3 * 86'400'000LL, 3, kv9::ComputeDisplay(Image(1)), 1));
        store.Append(kv9::BuildHistoryRow(now - 3'600'000, 3, kv9::ComputeDisplay(Image(2)), 1));
        store.Stop();
    }
    HistoryStore::SaveRetentionDays(2);
    EXPECT_EQ(HistoryStore::SavedRetentionDays(), 2);

    // The host is declared before the core, so it outlives the core that points to it.
    FakeExtrasHost host;
    ExtrasCore core;
    core.Attach(&host);
    // No number of days is passed here, so the 2 saved above must be picked up. It removes the row
    // of three days ago and keeps the one an hour old, which brings the count to 1.
    core.StartHistory(Path());
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.status.contains(QStringLiteral("正在记录历史")); }))
        << host.status.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return Reader(Path()).Scalar(QStringLiteral("SELECT count(*) FROM samples")).toInt() == 1;
    })) << "the row three days old is kept";
    core.StopHistory();
    QSettings().clear();
}

TEST_F(HistoryStoreTest, AHistoryThatCannotStartSaysWhyOnTheStatusLine)
{
    FakeExtrasHost host;
    ExtrasCore core;
    core.Attach(&host);
    // The path is a directory, so SQLite cannot open it. The reason has to reach the host's status
    // line and not just the store's signal.
    core.StartHistory(dir.path());
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.status.contains(QStringLiteral("无法打开")); }))
        << host.status.toStdString();
    EXPECT_FALSE(core.HistoryRecording());
}

TEST_F(HistoryStoreTest, AFolderInsteadOfAFileCannotBeOpened)
{
    // The same directory handed to the store itself, with no core between, so a failure here
    // points at the store's own handling.
    HistoryStore store;
    const QString message = StartAndWait(store, dir.path());
    EXPECT_TRUE(message.contains(QStringLiteral("无法打开"))) << message.toStdString();
    EXPECT_FALSE(store.Recording());
}

// The probe, run as an unprivileged user: tests run as root, which no permission stops.
class HistoryProbeRun : public HistoryStoreTest
{
protected:
    // With `cycles` 0 the probe writes until it fails or is killed.
    void Run(const QString &path, int cycles, bool unprivileged)
    {
        probe.setProgram(QStringLiteral(KV9_HISTORY_PROBE));
        probe.setArguments({path, QString::number(cycles)});
        if (unprivileged) {
            // Runs in the child between fork and exec. The group has to change first, because
            // after setuid the process may no longer have the right to change it. _exit leaves
            // without running exit handlers copied from the parent.
            probe.setChildProcessModifier([] {
                if (setgid(65534) != 0 || setuid(65534) != 0)
                    _exit(99);
            });
        }
        probe.start();
        ASSERT_TRUE(probe.waitForStarted(5000));
    }
    // Returns the next whole line without its line break, or an empty string when `ms` have passed
    // or the probe has ended with no whole line left.
    QString NextLine(int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!probe.canReadLine()) {
            // Waits in slices of 200 ms, so the deadline is looked at even when nothing arrives. A
            // slice that passes without output is not an error as long as the probe runs and time
            // is left.
            if (t.elapsed() > ms || !probe.waitForReadyRead(200)) {
                if (probe.state() == QProcess::NotRunning && !probe.canReadLine())
                    return {};
                if (t.elapsed() > ms)
                    return {};
            }
        }
        return QString::fromUtf8(probe.readLine()).trimmed();
    }
    // A probe without end, or one left behind by a failed assertion, would otherwise go on writing
    // into the directory while it is being deleted.
    void TearDown() override
    {
        if (probe.state() != QProcess::NotRunning) {
            probe.kill();
            probe.waitForFinished(3000);
        }
    }
    QProcess probe;
};

TEST_F(HistoryProbeRun, AReadOnlyFolderStopsRecordingWithAMessage)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    QDir(dir.path()).mkdir(QStringLiteral("ro"));
    const QString folder = dir.filePath(QStringLiteral("ro"));
    // The temporary directory is open to its owner alone. Without read and search rights for
    // others the probe would fail on the way to the folder and not at the folder itself.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                      QFile::ExeOther);
    Run(folder + QStringLiteral("/h.sqlite"), 5, true);
    // The very first line must be the failure: the probe prints "started" only once the store is
    // open.
    const QString line = NextLine();
    EXPECT_TRUE(line.startsWith(QStringLiteral("failed: "))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("只读或没有权限"))) << line.toStdString();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/h.sqlite")));
}

TEST_F(HistoryProbeRun, AReadOnlyHistoryStopsRecordingWithAMessage)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    // The file is made with full rights before the permissions are narrowed. Its schema is a valid
    // one, so the only thing that can stop the store is that it may not write.
    MakeDatabase(Path(), OurSchema(kv9::HistorySchemaVersion));
    const QByteArray before = FileHash(Path());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(Path(), QFile::ReadOwner | QFile::ReadOther);
    Run(Path(), 5, true);
    const QString line = NextLine();
    EXPECT_TRUE(line.startsWith(QStringLiteral("failed: "))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("只读"))) << line.toStdString();
    EXPECT_EQ(FileHash(Path()), before);
}

TEST_F(HistoryProbeRun, AFullDiskStopsRecordingWithAMessage)
{
    QDir(dir.path()).mkdir(QStringLiteral("small"));
    const QString folder = dir.filePath(QStringLiteral("small"));
    // Mounting needs a privilege that even root may lack inside a container, so a refusal skips
    // the test and does not fail it.
    if (mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0, "size=192k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    Run(folder + QStringLiteral("/h.sqlite"), 0, false);
    QString line;
    // Passes over the start and each successful commit. The first other line is the failure, or an
    // empty one if the probe falls silent for 20 seconds.
    do {
        line = NextLine(20000);
    } while (line.startsWith(QStringLiteral("committed")) || line.startsWith(QStringLiteral("started")));
    // The probe should be gone before its file system is taken away, and the exit code below is
    // known only after it has ended.
    probe.waitForFinished(5000);
    // A detached unmount succeeds even if something still holds the file system, so the temporary
    // directory can be deleted.
    umount2(folder.toLocal8Bit().constData(), MNT_DETACH);
    EXPECT_TRUE(line.contains(QStringLiteral("磁盘已满"))) << line.toStdString();
    EXPECT_EQ(probe.exitCode(), 1) << "the probe ends when the store reports the failure";
}

TEST_F(HistoryProbeRun, AKillWhileWritingKeepsEveryCommittedCycleAndAnIntactFile)
{
    // The kill points are random so that runs cover many of them; a failing run is replayed with
    // the seed it printed: KV9_HISTORY_KILL_SEED=N.
    bool replay = false;
    // `replay` becomes false when the variable is unset or not a number, and a fresh seed is drawn
    // instead.
    const unsigned seed = qEnvironmentVariable("KV9_HISTORY_KILL_SEED").toUInt(&replay);
    const unsigned used = replay ? seed : std::random_device{}();
    std::printf("kill points from seed %u (replay with KV9_HISTORY_KILL_SEED=%u)\n", used, used);
    std::fflush(stdout);
    RecordProperty("kill_seed", std::to_string(used));
    // Adds the seed to each failure reported from here on, so it can be read off without searching
    // the output.
    SCOPED_TRACE(testing::Message() << "KV9_HISTORY_KILL_SEED=" << used);
    std::mt19937 random(used);
    for (int round = 0; round < 3; ++round) {
        const QString path = dir.filePath(QStringLiteral("k%1.sqlite").arg(round));
        Run(path, 0, false);
        const QString first = NextLine();
        ASSERT_TRUE(first.startsWith(QStringLiteral("started "))) << first.toStdString();
        const qint64 t0 = first.mid(8).toLongLong();
        // Turns a row's time into its cycle: block 3 of cycle 2 is at t0 + 5500, and 5500 / 2000 =
        // 2.
        const auto cycleOf = [t0](qint64 timeMs) { return int((timeMs - t0) / 2000); };

        // The probe writes a cycle every 10 ms, so the kill falls roughly between 0.1 and 0.6
        // seconds after the start.
        const int killAfter = std::uniform_int_distribution<int>(10, 60)(random);
        // Zero lies so far before t0 that cycleOf gives a large negative cycle, still within an
        // int, and the loop below reads at least one line.
        qint64 committed = 0;
        const auto take = [&](const QString &line) {
            ASSERT_TRUE(line.startsWith(QStringLiteral("committed "))) << line.toStdString();
            committed = line.mid(10).toLongLong();
            // Commits come at the end of a cycle: its last block is in each one.
            EXPECT_EQ((committed - t0) % 2000, 1500) << "a commit in the middle of a cycle";
        };
        // Counts cycles reported as committed, not time passed, so a slow machine still gets as
        // far as the chosen point.
        while (cycleOf(committed) < killAfter)
            take(NextLine());
        // Killed while it goes on writing: the next cycles are under way.
        ::kill(pid_t(probe.processId()), SIGKILL);
        probe.waitForFinished(5000);
        // Lines printed before the kill may still be in the pipe. They are promises too, so they
        // are read before the file is judged.
        while (probe.canReadLine())
            take(QString::fromUtf8(probe.readLine()).trimmed());

        // Opening the file after the kill is itself part of the test: SQLite recovers from the WAL
        // that the dead process left behind.
        Reader r(path);
        EXPECT_EQ(r.Scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        // Every cycle reported committed is there with its four blocks, and no cycle is there
        // in part: only whole cycles are ever committed.
        QSqlQuery q(r.Db());
        // Integer division puts the four blocks of a cycle into one group. The probe counts from
        // 1, so the groups must be 1, 2, 3 and so on without a gap.
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT (time_ms - %1) / 2000 AS n, count(*) FROM samples "
                                          "GROUP BY n ORDER BY n").arg(t0)));
        int cycles = 0;
        while (q.next()) {
            ++cycles;
            EXPECT_EQ(q.value(0).toInt(), cycles);
            EXPECT_EQ(q.value(1).toInt(), 4) << "cycle " << cycles;
        }
        // There may be more cycles than were reported, as the kill can fall between a commit and
        // the printing of its line. There must never be fewer.
        EXPECT_GE(cycles, cycleOf(committed));
    }
}

class CsvExportTest : public HistoryStoreTest
{
protected:
    // Records `rows` and link events into a fresh history.
    void Record(const std::vector<kv9::HistoryRow> &rows,
                const std::vector<kv9::TrendLinkEvent> &links)
    {
        HistoryStore store;
        ASSERT_EQ(StartAndWait(store, Path()), QString());
        // All samples go in first and the link events after them, whatever their times. The order
        // in the export must therefore come from the times and not from the order of writing.
        for (const kv9::HistoryRow &row : rows)
            store.Append(row);
        for (const kv9::TrendLinkEvent &e : links)
            store.Link(e.TimeMs, e.Up, e.Address);
        // Commits what is left and ends the recording, so the export finds a complete file.
        store.Stop();
    }

    // Runs the export into a string.
    CsvExportResult Export(const QString &path, std::optional<std::int64_t> from,
                           std::optional<std::int64_t> to, std::string *csv,
                           const kv9::TimeZoneRules &zone,
                           std::optional<std::uint8_t> address = std::nullopt)
    {
        char *buffer = nullptr;
        std::size_t size = 0;
        // The stream writes into memory that it allocates itself. `buffer` and `size` are sure to
        // be right only after fclose, and the memory is then the caller's to free.
        std::FILE *out = open_memstream(&buffer, &size);
        const CsvExportResult result = ExportHistoryCsv(path, from, to, address, out, zone);
        std::fclose(out);
        *csv = std::string(buffer, size);
        std::free(buffer);
        return result;
    }
};

TEST_F(CsvExportTest, RoundTripGivesBackTimesValuesAndLinkEventsInOrder)
{
    // Decimal commas in the locale must change nothing.
    const QLocale saved;
    // German writes 25,3 for 25.3. A comma like that would split a CSV field in two and could not
    // be read back as the same number.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    const std::int64_t t0 = 1'797'243'330'250;
    std::vector<kv9::HistoryRow> rows;
    for (int n = 0; n < 8; ++n)
        rows.push_back(kv9::BuildHistoryRow(t0 + n * 500, std::uint8_t(n % 4),
                                            kv9::ComputeDisplay(Image(n + 3)), n < 4 ? 12 : 200));
    // The events fall between samples: 1200 between those at 1000 and 1500, 2600 between those at
    // 2500 and 3000.
    Record(rows, {{t0 + 1200, false, 12}, {t0 + 2600, true, 12}});

    std::string csv;
    const kv9::FixedOffsetZone zone(480);
    const CsvExportResult result = Export(Path(), std::nullopt, std::nullopt, &csv, zone);
    // Restored before the first assertion that could leave the test, so the German locale cannot
    // carry over into other tests.
    QLocale::setDefault(saved);
    ASSERT_EQ(result.ExitCode, 0) << result.Error.toStdString();
    // Eight samples and two link events. The header is not counted here, but it is among the
    // eleven records below.
    EXPECT_EQ(result.Rows, 10);

    std::string error;
    const auto records = kv9::ParseCsv(csv, &error);
    ASSERT_TRUE(records) << error;
    ASSERT_EQ(records->size(), 11u);
    const std::vector<std::string> &header = (*records)[0];
    // The file's columns plus one for the link state at the end. The other fields keep their
    // places, so the schema's index constants work on the records too.
    ASSERT_EQ(header.size(), kv9::HistoryColumns.size() + 1);
    EXPECT_EQ(header[0], "time");
    EXPECT_EQ(header[5], "pv_c");
    EXPECT_EQ(header[kv9::HistoryAddressColumn], "address");
    EXPECT_EQ(header.back(), "link");
    // The offset is 480 minutes, so 10:15:30.250 UTC is printed as 18:15:30.250+08:00.
    EXPECT_EQ((*records)[1][0], "2026-12-14T18:15:30.250+08:00");

    std::size_t sample = 0;
    std::vector<std::string> linkStates;
    std::int64_t last = 0;
    for (std::size_t i = 1; i < records->size(); ++i) {
        const std::vector<std::string> &f = (*records)[i];
        ASSERT_EQ(f.size(), header.size());
        // The zone passed here is UTC, while the text carries +08:00. The times agree with the
        // rows only if the offset in the text is the one that counts.
        const auto t = kv9::ParseIsoTime(f[0], kv9::FixedOffsetZone(0));
        ASSERT_TRUE(t) << f[0];
        EXPECT_GE(*t, last) << "rows in time order";
        last = *t;
        // The last field tells the two kinds of record apart: it is empty for a sample and "lost"
        // or "back" for a link event.
        if (!f.back().empty()) {
            linkStates.push_back(f.back());
            EXPECT_EQ(f[5], "") << "a link row carries no values";
            EXPECT_EQ(f[kv9::HistoryAddressColumn], "12");
            continue;
        }
        ASSERT_LT(sample, rows.size());
        const kv9::HistoryRow &row = rows[sample++];
        EXPECT_EQ(*t, row.TimeMs);
        EXPECT_EQ(f[1], std::to_string(row.Block));
        for (std::size_t v = 0; v < kv9::HvRealCount; ++v) {
            const std::string &field = f[kv9::HistoryFirstValueColumn + v];
            EXPECT_EQ(field.find(','), std::string::npos);
            // Exact equality again, so the printed text must hold enough digits to give back the
            // same double.
            EXPECT_EQ(kv9::ParseCsvNumber(field), row.Values[v]) << field;
        }
        EXPECT_EQ(f[kv9::HistoryRunningColumn], row.Running ? "1" : "0");
        EXPECT_EQ(f[kv9::HistoryAlarmColumn], std::to_string(row.AlarmBits));
        EXPECT_EQ(f[kv9::HistoryAddressColumn], std::to_string(row.Address));
    }
    EXPECT_EQ(sample, rows.size());
    EXPECT_EQ(linkStates, (std::vector<std::string>{"lost", "back"}));
}

TEST_F(CsvExportTest, TimeRangeIncludesFromAndExcludesTo)
{
    // Recent times: the store's retention would prune rows of long ago.
    const std::int64_t t0 = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000 - 60'000;
    std::vector<kv9::HistoryRow> rows;
    for (int n = 0; n < 10; ++n)
        rows.push_back(kv9::BuildHistoryRow(t0 + 1000 * n, 3, kv9::ComputeDisplay(Image(n)), 1));
    // The second event lies exactly on the end of the range, as does the sample at 7000, so the
    // limit is tested for both tables.
    Record(rows, {{t0 + 2500, false, 1}, {t0 + 7000, true, 1}});
    std::string csv;
    ASSERT_EQ(Export(Path(), t0 + 2000, t0 + 7000, &csv, kv9::FixedOffsetZone(0)).ExitCode, 0);
    const auto records = kv9::ParseCsv(csv);
    ASSERT_TRUE(records);
    std::vector<std::int64_t> times;
    for (std::size_t i = 1; i < records->size(); ++i)
        times.push_back(*kv9::ParseIsoTime((*records)[i][0], kv9::FixedOffsetZone(0)) - t0);
    // 2000 is in and 7000 is out, which lets ranges that follow one another share a limit without
    // printing a row twice.
    EXPECT_EQ(times, (std::vector<std::int64_t>{2000, 2500, 3000, 4000, 5000, 6000}));
}

// Several controllers in one file: --address prints one controller's samples and link events,
// in time order, and nothing of the others.
TEST_F(CsvExportTest, AnAddressPrintsThatControllersRowsAlone)
{
    const std::int64_t t0 = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000 - 60'000;
    const std::uint8_t addresses[] = {1, 2, 247};
    std::vector<kv9::HistoryRow> rows;
    // Three addresses against four blocks, so no address is bound to one block. Address 2 has rows
    // 1, 4, 7 and 10, at 500, 2000, 3500 and 5000 ms.
    for (int n = 0; n < 12; ++n)
        rows.push_back(kv9::BuildHistoryRow(t0 + 500 * n, std::uint8_t(n % 4),
                                            kv9::ComputeDisplay(Image(n)), addresses[n % 3]));
    Record(rows, {{t0 + 1100, false, 2}, {t0 + 1200, false, 247}, {t0 + 3100, true, 2}});
    struct Asked
    {
        std::optional<std::uint8_t> address;
        std::vector<std::string> times; // ms after t0, with "lost"/"back" for link events
    };
    // Address 9 has no rows, which must give a bare header and exit code 0, not an error. Without
    // an address all fifteen records come out in one order of time.
    for (const Asked &asked :
         {Asked{2, {"500", "1100 lost", "2000", "3100 back", "3500", "5000"}},
          Asked{247, {"1000", "1200 lost", "2500", "4000", "5500"}},
          Asked{1, {"0", "1500", "3000", "4500"}}, Asked{9, {}},
          Asked{std::nullopt, {"0", "500", "1000", "1100 lost", "1200 lost", "1500", "2000", "2500",
                               "3000", "3100 back", "3500", "4000", "4500", "5000", "5500"}}}) {
        std::string csv;
        ASSERT_EQ(Export(Path(), std::nullopt, std::nullopt, &csv, kv9::FixedOffsetZone(0),
                         asked.address).ExitCode, 0);
        const auto records = kv9::ParseCsv(csv);
        ASSERT_TRUE(records);
        std::vector<std::string> got;
        for (std::size_t i = 1; i < records->size(); ++i) {
            const std::vector<std::string> &f = (*records)[i];
            if (asked.address) {
                EXPECT_EQ(f[kv9::HistoryAddressColumn], std::to_string(*asked.address));
            }
            std::string t = std::to_string(*kv9::ParseIsoTime(f[0], kv9::FixedOffsetZone(0)) - t0);
            got.push_back(f.back().empty() ? t : t + " " + f.back());
        }
        EXPECT_EQ(got, asked.times) << "address " << (asked.address ? int(*asked.address) : 0);
    }
}

// A file of the first version, exported as it is (the export never writes): every row is there,
// under the address such rows count as.
TEST_F(CsvExportTest, AFirstVersionHistoryIsExportedAsItIsUnderAddressOne)
{
    const std::int64_t t0 = 1'797'243'330'000;
    std::vector<kv9::HistoryRow> rows;
    for (int n = 0; n < 4; ++n)
        rows.push_back(kv9::BuildHistoryRow(t0 + 500 * n, std::uint8_t(n), kv9::ComputeDisplay(Image(n)), 0));
    // The file is written directly and no store ever opens it, so it is neither upgraded nor
    // pruned, and the fixed date does no harm.
    MakeDatabase(Path(), FirstVersionSchema() + FirstVersionRows(rows, {{t0 + 700, false}}));
    const QByteArray before = FileHash(Path());
    // Asking for no address and asking for address 1 must give the same records, as all rows of
    // such a file count as 1.
    for (const std::optional<std::uint8_t> address : {std::optional<std::uint8_t>(), std::optional<std::uint8_t>(1)}) {
        std::string csv;
        const CsvExportResult result =
            Export(Path(), std::nullopt, std::nullopt, &csv, kv9::FixedOffsetZone(0), address);
        ASSERT_EQ(result.ExitCode, 0) << result.Error.toStdString();
        const auto records = kv9::ParseCsv(csv);
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), 6u) << csv;
        // The header is today's, address included, although the table itself has no such column.
        EXPECT_EQ((*records)[0], kv9::HistoryCsvHeader());
        for (std::size_t i = 1; i < records->size(); ++i)
            EXPECT_EQ((*records)[i][kv9::HistoryAddressColumn], "1") << "record " << i;
        // Record 0 is the header and record 1 the sample at 0 ms, so record 2 is rows[1]. The
        // event at 700 ms follows it as record 3, ahead of the sample at 1000.
        EXPECT_EQ((*records)[2][kv9::HistoryFirstValueColumn + kv9::HvPv],
                  kv9::CsvNumber(rows[1].Values[kv9::HvPv]));
        EXPECT_EQ((*records)[3].back(), "lost");
    }
    std::string csv;
    ASSERT_EQ(Export(Path(), std::nullopt, std::nullopt, &csv, kv9::FixedOffsetZone(0), 2).ExitCode, 0);
    EXPECT_EQ(kv9::ParseCsv(csv)->size(), 1u) << "the header alone";
    EXPECT_EQ(FileHash(Path()), before);
}

struct ExportFailure
{
    const char *name;
    std::function<void(const QString &)> make;
    const char *messageHas;
};

void PrintTo(const ExportFailure &row, std::ostream *os)
{
    *os << row.name;
}

// Built on the export fixture for its Export helper, with the parameter added in the same way as
// for the store's bad files.
class CsvExportBadFile : public CsvExportTest, public testing::WithParamInterface<ExportFailure>
{
};

TEST_P(CsvExportBadFile, FailsWithAMessageAndPrintsNothing)
{
    GetParam().make(Path());
    std::string csv;
    const CsvExportResult result = Export(Path(), std::nullopt, std::nullopt, &csv, kv9::FixedOffsetZone(0));
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_TRUE(result.Error.contains(QString::fromUtf8(GetParam().messageHas))) << result.Error.toStdString();
    // Not even the header may appear: the file has to be checked before the first byte is printed.
    EXPECT_EQ(csv, "");
}

// A file of length zero is a valid empty database to SQLite, so it opens and is refused only for
// lacking our tables. The store's rules would create a new history in such a file; the export has
// nothing to read from it.
INSTANTIATE_TEST_SUITE_P(
    Files, CsvExportBadFile,
    testing::Values(ExportFailure{"Missing", [](const QString &) {}, "找不到文件"},
                    ExportFailure{"NotSqlite",
                                  [](const QString &p) { WriteFile(p, QByteArray(5000, 'x')); },
                                  "不是 SQLite"},
                    ExportFailure{"EmptyFile", [](const QString &p) { WriteFile(p, {}); },
                                  "不是本面板的历史记录"},
                    ExportFailure{"AnotherProgramsDatabase",
                                  [](const QString &p) {
                                      MakeDatabase(p, {QStringLiteral("CREATE TABLE t (x)")});
                                  },
                                  "不是本面板的历史记录"}),
    [](const testing::TestParamInfo<ExportFailure> &info) { return info.param.name; });

// kv9-panel itself, as a person runs it without a display: the plugin is found beside it.
TEST_F(CsvExportTest, TheCommandLinePrintsTheHistoryWithoutADisplay)
{
    const std::int64_t t0 = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000 - 60'000;
    std::vector<kv9::HistoryRow> rows;
    for (int n = 0; n < 6; ++n)
        rows.push_back(kv9::BuildHistoryRow(t0 + 500 * n, std::uint8_t(n % 4), kv9::ComputeDisplay(Image(n)),
                                            n % 2 ? 3 : 1));
    Record(rows, {});
    QProcess panel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variables are removed from a copy of the environment, so the child cannot find a display
    // or a platform plugin preset for the test run.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Makes the child's local time UTC, so the times it prints can be compared with text formatted
    // here at offset 0.
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    panel.setProcessEnvironment(env);
    // The one QProcess is used for each run in turn, so a run's output has to be read before the
    // next one starts.
    const auto run = [&](const QStringList &args) {
        panel.start(QStringLiteral(KV9_PANEL_BINARY), args);
        EXPECT_TRUE(panel.waitForFinished(20000));
        return panel.exitCode();
    };
    // The time of the second row. The start of the range is included, so five of the six rows
    // remain.
    const QString from = QString::fromStdString(kv9::FormatIsoTime(t0 + 500, kv9::FixedOffsetZone(0)));
    ASSERT_EQ(run({QStringLiteral("--export-csv"), Path(), QStringLiteral("--from"), from}), 0)
        << panel.readAllStandardError().toStdString();
    const auto records = kv9::ParseCsv(panel.readAllStandardOutput().toStdString());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 6u) << "the header and the five rows from --from on";
    EXPECT_EQ((*records)[1][0], from.toStdString());

    // The rows with an odd number carry address 3: numbers 1, 3 and 5.
    ASSERT_EQ(run({QStringLiteral("--export-csv"), Path(), QStringLiteral("--address"), QStringLiteral("3")}), 0)
        << panel.readAllStandardError().toStdString();
    const auto three = kv9::ParseCsv(panel.readAllStandardOutput().toStdString());
    ASSERT_TRUE(three);
    ASSERT_EQ(three->size(), 4u) << "the header and controller 3's three rows";
    for (std::size_t i = 1; i < three->size(); ++i)
        EXPECT_EQ((*three)[i][kv9::HistoryAddressColumn], "3");
    // Exit code 2 stands for an argument that cannot be understood, 1 for a file that cannot be
    // exported. The message goes to standard error, as standard output is for the CSV alone.
    EXPECT_EQ(run({QStringLiteral("--export-csv"), Path(), QStringLiteral("--address"), QStringLiteral("248x")}), 2);
    EXPECT_TRUE(QString::fromUtf8(panel.readAllStandardError()).contains(QStringLiteral("248x")));
    EXPECT_TRUE(panel.readAllStandardOutput().isEmpty());

    EXPECT_EQ(run({QStringLiteral("--export-csv"), Path(), QStringLiteral("--to"), QStringLiteral("noon")}), 2);
    EXPECT_TRUE(QString::fromUtf8(panel.readAllStandardError()).contains(QStringLiteral("--to")));
    EXPECT_TRUE(panel.readAllStandardOutput().isEmpty());
    EXPECT_EQ(run({QStringLiteral("--export-csv"), dir.filePath(QStringLiteral("none.sqlite"))}), 1);
    EXPECT_TRUE(QString::fromUtf8(panel.readAllStandardError()).contains(QStringLiteral("找不到文件")));
}

TEST(ExtrasExport, BadTimesAreRefusedWithExitCodeTwo)
{
    ExtrasCore core;
    QString error;
    // February has no 30th. The file does not exist either, and a missing file alone would give 1,
    // so the 2 shows that the times are checked before the file is opened.
    EXPECT_EQ(core.ExportCsv(QStringLiteral("/nonexistent"), QStringLiteral("2026-02-30"), {},
                             std::nullopt, stdout, &error),
              2);
    EXPECT_TRUE(error.contains(QStringLiteral("--from"))) << error.toStdString();
    EXPECT_EQ(core.ExportCsv(QStringLiteral("/nonexistent"), {}, QStringLiteral("tomorrow"),
                             std::nullopt, stdout, &error),
              2);
    EXPECT_TRUE(error.contains(QStringLiteral("--to"))) << error.toStdString();
}

} // namespace
