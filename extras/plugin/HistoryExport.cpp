/*
 * Writes a history database as CSV by merging two time-ordered queries, samples and link events,
 * into one stream of rows. The file is opened read-only and its schema is checked before anything
 * is written to the output. Rows collect in a buffer that goes out in large chunks, and write
 * errors are looked for once at the end. The connection has a name of its own and is removed on
 * each path after opening, which requires the queries and handles to be gone first.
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

// Connection names are shared by the whole process, so each export takes a fresh number; atomic,
// so that exports in different threads cannot get the same one.
std::atomic<int> g_exports{0};

// Takes the frame off at both ends when it is there and leaves other text as it is. The two
// literals must match the wording of HistoryProblemText: if that changes, the frame shows up in
// export messages again.
QString ProblemText(kv9::HistoryProblem problem, const QString &path, const QString &detail)
{
    // The history's wording without its "recording stopped" frame, which does not fit an export.
    std::string text = kv9::HistoryProblemText(problem, QDir::toNativeSeparators(path).toStdString(),
                                               detail.toStdString());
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
    return {1,
            ProblemText(kv9::HistoryProblemFromSqlite(error.nativeErrorCode().toInt(), true), path,
                        error.databaseText()),
            0};
}

// Collects records and passes them to the stream once 65,536 bytes are reached. The 4096 bytes
// reserved on top leave room for the record that crosses the limit, without a reallocation. The
// result of fwrite is not looked at here; a failure stays in the stream's error flag, which the
// export tests at the end.
class Output
{
public:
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

// The first column holds milliseconds in the database but formatted time in the CSV, so it is
// named here and the loop starts at 1. With the link column at the end, a record has one field
// more than HistoryColumns.
QStringList HistoryCsvHeader()
{
    QStringList header{QStringLiteral("time")};
    for (std::size_t i = 1; i < kv9::HistoryColumns.size(); ++i)
        header << QString::fromUtf8(kv9::HistoryColumns[i].Name.data(),
                                    qsizetype(kv9::HistoryColumns[i].Name.size()));
    header << QStringLiteral("link");
    return header;
}

// The lower bound is included and the upper one is not, so exports of adjoining ranges neither
// repeat nor miss a row.
CsvExportResult ExportHistoryCsv(const QString &path, std::optional<std::int64_t> fromMs,
                                 std::optional<std::int64_t> toMs, std::FILE *out,
                                 const kv9::TimeZoneRules &zone)
{
    if (!QFileInfo(path).isFile())
        return {1, QStringLiteral("无法导出：找不到文件 %1").arg(QDir::toNativeSeparators(path)), 0};

    const QString name = QStringLiteral("kv9-export-%1").arg(++g_exports);
    // The inner block ends the life of the database handle before removeDatabase() below, which Qt
    // requires.
    CsvExportResult result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        // Running the work in a lambda lets it return from any point and still reach close() and
        // removeDatabase(): its queries are destroyed on return, before the connection is closed.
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
            // table_info gives no rows for a table that does not exist, so a missing table shows
            // as an empty column list and is judged by the schema check. Field 1 of each row is
            // the column's name.
            for (const auto &[table, columns] :
                 {std::pair{QStringLiteral("samples"), &facts.SampleColumns},
                  std::pair{QStringLiteral("link_events"), &facts.LinkColumns}}) {
                if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
                    return Failure(q.lastError(), path);
                while (q.next())
                    columns->push_back(q.value(1).toString().toStdString());
            }
            switch (kv9::CheckHistorySchema(facts)) {
            case kv9::HistorySchemaVerdict::Append:
                break;
            case kv9::HistorySchemaVerdict::NewerSchema:
                return {1, ProblemText(kv9::HistoryProblem::NewerSchema, path, {}), 0};
            // This includes CreateNew: an empty database is fine to start a recording in, but has
            // nothing to export.
            default:
                return {1, ProblemText(kv9::HistoryProblem::OtherSchema, path, {}), 0};
            }

            const qint64 from = fromMs.value_or(std::numeric_limits<qint64>::min());
            const qint64 to = toMs.value_or(std::numeric_limits<qint64>::max());
            // The columns are selected in the order of HistoryColumns, which is what lets the loop
            // below use the same index for the query, the table and the CSV field.
            QString columns;
            for (const kv9::HistoryColumn &c : kv9::HistoryColumns)
                columns += (columns.isEmpty() ? QString() : QStringLiteral(", ")) +
                           QString::fromUtf8(c.Name.data(), qsizetype(c.Name.size()));
            // One read transaction for both tables, so they come from the same moment of a file
            // that is being recorded meanwhile.
            db.transaction();
            // Forward-only queries keep no cache of the rows passed, so a long history does not
            // fill memory. Going back in the result is not possible.
            QSqlQuery samples(db);
            samples.setForwardOnly(true);
            samples.prepare(QStringLiteral("SELECT %1 FROM samples WHERE time_ms >= ? AND time_ms < ? "
                                           "ORDER BY time_ms")
                                .arg(columns));
            samples.bindValue(0, from);
            samples.bindValue(1, to);
            QSqlQuery links(db);
            links.setForwardOnly(true);
            links.prepare(QStringLiteral("SELECT time_ms, state FROM link_events WHERE time_ms >= ? "
                                         "AND time_ms < ? ORDER BY time_ms"));
            links.bindValue(0, from);
            links.bindValue(1, to);
            if (!samples.exec())
                return Failure(samples.lastError(), path);
            if (!links.exec())
                return Failure(links.lastError(), path);

            // Starts after both queries have succeeded, so an unreadable file leaves `out` without
            // even a header.
            Output o(out);
            std::vector<std::string> fields;
            for (const QString &h : HistoryCsvHeader())
                fields.push_back(h.toStdString());
            kv9::AppendCsvRecord(o.Buffer(), fields);

            const int n = int(kv9::HistoryColumns.size());
            bool haveSample = samples.next();
            bool haveLink = links.next();
            std::int64_t rows = 0;
            // Merges the two results by always taking the earlier head. Samples at 1000 and 3000
            // with links at 1000 and 2000 come out as sample 1000, link 1000, link 2000, sample
            // 3000; on equal times the sample goes first. The 0 used for an exhausted side is not
            // compared, because the flags are tested before the times.
            while (haveSample || haveLink) {
                const qint64 ts = haveSample ? samples.value(0).toLongLong() : 0;
                const qint64 tl = haveLink ? links.value(0).toLongLong() : 0;
                // Empties the fields of the previous row, so a link row has blank values and a
                // sample row has a blank link.
                fields.assign(std::size_t(n) + 1, std::string());
                if (haveSample && (!haveLink || ts <= tl)) {
                    fields[0] = kv9::FormatIsoTime(ts, zone);
                    for (int i = 1; i < n; ++i) {
                        const QVariant v = samples.value(i);
                        // The columns before the first value column and from the running column on
                        // are whole numbers and are printed without a decimal part; those between
                        // go through CsvNumber.
                        fields[std::size_t(i)] =
                            (std::size_t(i) < kv9::HistoryFirstValueColumn ||
                             std::size_t(i) >= kv9::HistoryRunningColumn)
                                ? std::to_string(v.toLongLong())
                                : kv9::CsvNumber(v.toDouble());
                    }
                    haveSample = samples.next();
                } else {
                    fields[0] = kv9::FormatIsoTime(tl, zone);
                    fields[std::size_t(n)] = links.value(1).toString().toStdString();
                    haveLink = links.next();
                }
                kv9::AppendCsvRecord(o.Buffer(), fields);
                o.MaybeFlush();
                ++rows;
            }
            // Must come before the fflush below. Output's destructor would flush too late, after
            // the error check and the return value.
            o.Flush();
            db.commit();
            if (std::fflush(out) != 0 || std::ferror(out))
                return {1, QStringLiteral("无法导出：写入输出失败"), rows};
            return {0, {}, rows};
        }();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}
