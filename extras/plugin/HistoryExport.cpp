/*
 * Reads a history file through a read-only SQLite connection of its own and writes it as CSV to
 * the stream it is given. The file's identity and column names are checked first. Then two queries
 * in time order, one for samples and one for link events, are merged row by row into a buffer that
 * is written out in chunks. The failures it checks for become a result with exit code 1 and a
 * Chinese message built from the history's own wording.
 */
#include "HistoryExport.h"

#include "Csv.h"
#include "HistoryProblems.h"
#include "HistoryRow.h"
#include "HistorySchema.h"
#include "IsoTime.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <limits>
#include <string>
#include <vector>

namespace {

// Numbers the connection names, so that two exports running at once do not share a connection.
std::atomic<int> g_exports{0};

QString ProblemText(kv9::HistoryProblem problem, const QString &path, const QString &detail)
{
    // The history's wording without its "recording stopped" frame, which does not fit an export.
    std::string text = kv9::HistoryProblemText(problem, QDir::toNativeSeparators(path).toStdString(),
                                               detail.toStdString());
    // Prefix and suffix are each cut only where they are found, so a message without them passes
    // whole. With both, "历史记录已停止：X通讯照常进行。" comes out as "无法导出：X".
    const std::string prefix = "历史记录已停止：";
    if (text.rfind(prefix, 0) == 0)
        text.erase(0, prefix.size());
    const std::string suffix = "通讯照常进行。";
    if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
        text.erase(text.size() - suffix.size());
    return QStringLiteral("无法导出：") + QString::fromStdString(text);
}

CsvExportResult Failure(const QSqlError &error, const QString &path)
{
    // The true classes the error as one met while opening, even when a later query raised it.
    return {1,
            ProblemText(kv9::HistoryProblemFromSqlite(error.nativeErrorCode().toInt(), true), path,
                        error.databaseText()),
            0};
}

class Output
{
public:
    // Before a record is added the buffer holds fewer than 65536 bytes, so with 4096 to spare it
    // need not grow for a record of up to that length.
    explicit Output(std::FILE *out) : m_out(out) { m_buffer.reserve(kChunk + 4096); }
    ~Output() { Flush(); }
    std::string &Buffer() { return m_buffer; }
    void MaybeFlush()
    {
        if (m_buffer.size() >= kChunk)
            Flush();
    }
    void Flush()
    {
        // The result of fwrite is not looked at here: a stream keeps its error mark, and the
        // export tests it with ferror after the last flush.
        if (!m_buffer.empty())
            std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_out);
        m_buffer.clear();
    }

private:
    static constexpr std::size_t kChunk = 1 << 16;
    std::FILE *m_out;
    std::string m_buffer;
};

} // namespace

CsvExportResult ExportHistoryCsv(const QString &path, std::optional<std::int64_t> fromMs,
                                 std::optional<std::int64_t> toMs,
                                 std::optional<std::uint8_t> address, std::FILE *out,
                                 const kv9::TimeZoneRules &zone)
{
    // Returns before a connection exists, so there is nothing to remove; a directory is turned
    // away here too.
    if (!QFileInfo(path).isFile())
        return {1, QStringLiteral("无法导出：找不到文件 %1").arg(QDir::toNativeSeparators(path)), 0};

    const QString name = QStringLiteral("kv9-export-%1").arg(++g_exports);
    CsvExportResult result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        // The work sits in a lambda so that each early return destroys its queries before the
        // connection is closed and removed below.
        result = [&]() -> CsvExportResult {
            if (!db.open())
                return Failure(db.lastError(), path);
            kv9::HistoryFileFacts facts;
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA application_id")) || !q.next())
                return Failure(q.lastError(), path);
            facts.ApplicationId = q.value(0).toInt();
            if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
                return Failure(q.lastError(), path);
            facts.UserVersion = q.value(0).toInt();
            if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next())
                return Failure(q.lastError(), path);
            facts.SchemaEntries = q.value(0).toInt();
            // The second column of table_info is the column's name. A table that does not exist
            // gives no rows, so its list stays empty and the schema check decides what that means.
            for (const auto &[table, columns] :
                 {std::pair{QStringLiteral("samples"), &facts.SampleColumns},
                  std::pair{QStringLiteral("link_events"), &facts.LinkColumns}}) {
                if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
                    return Failure(q.lastError(), path);
                while (q.next())
                    columns->push_back(q.value(1).toString().toStdString());
            }
            // Upgrade is accepted without upgrading: the select lists further down are chosen by
            // the file's own UserVersion.
            switch (kv9::CheckHistorySchema(facts)) {
            case kv9::HistorySchemaVerdict::Append:
            case kv9::HistorySchemaVerdict::Upgrade:
                break;
            case kv9::HistorySchemaVerdict::NewerSchema:
                return {1, ProblemText(kv9::HistoryProblem::NewerSchema, path, {}), 0};
            default:
                return {1, ProblemText(kv9::HistoryProblem::OtherSchema, path, {}), 0};
            }

            // A missing bound becomes the smallest or largest qint64, so one statement serves all
            // cases. The range is half open: from 1000 to 2000 takes rows at 1000 and 1999 but not
            // at 2000.
            const qint64 from = fromMs.value_or(std::numeric_limits<qint64>::min());
            const qint64 to = toMs.value_or(std::numeric_limits<qint64>::max());
            // A file not yet upgraded gives its old address as a constant, so the one condition
            // selects a controller in files of either version.
            const QString only = address ? QStringLiteral(" AND address = ?") : QString();
            // One read transaction for both tables, so they come from the same moment of a file
            // that is being recorded meanwhile.
            db.transaction();
            QSqlQuery samples(db);
            samples.setForwardOnly(true);
            samples.prepare(QStringLiteral("SELECT * FROM (SELECT %1 FROM samples) WHERE time_ms >= ? "
                                           "AND time_ms < ?%2 ORDER BY time_ms")
                                .arg(QString::fromStdString(kv9::HistorySampleSelectList(facts.UserVersion)),
                                     only));
            QSqlQuery links(db);
            links.setForwardOnly(true);
            links.prepare(QStringLiteral("SELECT * FROM (SELECT %1 FROM link_events) WHERE time_ms >= ? "
                                         "AND time_ms < ?%2 ORDER BY time_ms")
                              .arg(QString::fromStdString(kv9::HistoryLinkSelectList(facts.UserVersion)),
                                   only));
            // Both statements have their placeholders in the same order; the third exists only
            // when an address was given, so it is bound only then.
            for (QSqlQuery *q : {&samples, &links}) {
                q->bindValue(0, from);
                q->bindValue(1, to);
                if (address)
                    q->bindValue(2, int(*address));
            }
            // Both queries run before the header is written, so a failure here leaves the output
            // stream untouched.
            if (!samples.exec())
                return Failure(samples.lastError(), path);
            if (!links.exec())
                return Failure(links.lastError(), path);

            Output o(out);
            kv9::AppendCsvRecord(o.Buffer(), kv9::HistoryCsvHeader());

            bool haveSample = samples.next();
            bool haveLink = links.next();
            std::int64_t rows = 0;
            while (haveSample || haveLink) {
                const qint64 ts = haveSample ? samples.value(0).toLongLong() : 0;
                const qint64 tl = haveLink ? links.value(0).toLongLong() : 0;
                // Merges two sorted lists, a sample going before a link event of the same time.
                // Samples at 1000 and 2000 with links at 1000 and 1500 come out as sample 1000,
                // link 1000, link 1500, sample 2000. The zero standing in for an exhausted list is
                // never compared, as the have flags are tested first.
                if (haveSample && (!haveLink || ts <= tl)) {
                    kv9::HistoryRow row;
                    row.TimeMs = ts;
                    row.Block = std::uint8_t(samples.value(1).toUInt());
                    for (std::size_t v = 0; v < kv9::HvRealCount; ++v)
                        row.Values[v] =
                            samples.value(int(kv9::HistoryFirstValueColumn + v)).toDouble();
                    row.Running = samples.value(int(kv9::HistoryRunningColumn)).toInt() != 0;
                    row.AlarmBits =
                        std::uint16_t(samples.value(int(kv9::HistoryAlarmColumn)).toUInt());
                    row.Address =
                        std::uint8_t(samples.value(int(kv9::HistoryAddressColumn)).toUInt());
                    kv9::AppendCsvRecord(o.Buffer(), kv9::HistoryCsvSample(row, zone));
                    haveSample = samples.next();
                } else {
                    kv9::AppendCsvRecord(
                        o.Buffer(),
                        kv9::HistoryCsvLink(tl, std::uint8_t(links.value(2).toUInt()),
                                            links.value(1).toString() == QLatin1String("back"),
                                            zone));
                    haveLink = links.next();
                }
                o.MaybeFlush();
                ++rows;
            }
            // Has to come before the stream is checked: left to the destructor, the last chunk
            // would be written after the result was decided.
            o.Flush();
            db.commit();
            if (std::fflush(out) != 0 || std::ferror(out))
                return {1, QStringLiteral("无法导出：写入输出失败"), rows};
            return {0, {}, rows};
        }();
        db.close();
    }
    // Qt wants no handle or query left on a connection when it is removed, hence the block that
    // ends just above.
    QSqlDatabase::removeDatabase(name);
    return result;
}
