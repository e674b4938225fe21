/*
 * Builds the SQL text for a history file and judges whether an existing file can take more rows.
 * The table, the sample insert, the view and the check all draw their column names from
 * HistoryColumns, so they stay in step when it changes. A caller gathers the file's facts, asks
 * CheckHistorySchema, and runs the schema statements only on CreateNew.
 */
#include "HistorySchema.h"

#include "HistoryRow.h"

namespace kv9 {
namespace {

std::string SqlType(std::size_t column)
{
    // Columns 0 and 1 (time and block) and the last two (run state and alarm bits) are whole
    // numbers; columns 2 to 17 between them are the scaled values.
    if (column < HistoryFirstValueColumn || column >= HistoryRunningColumn)
        return "INTEGER NOT NULL";
    return "REAL NOT NULL";
}

std::string Placeholders(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += i ? ", ?" : "?";
    return s;
}

std::string ColumnList()
{
    std::string s;
    for (const HistoryColumn &c : HistoryColumns) {
        if (!s.empty())
            s += ", ";
        s += c.Name;
    }
    return s;
}

} // namespace

// In the view, the division by 1000.0 keeps the fraction that %f prints: 1500 ms becomes 1.5 s,
// where an integer division would give 1.
std::vector<std::string> HistorySchemaStatements()
{
    std::string samples = "CREATE TABLE samples (";
    for (std::size_t i = 0; i < HistoryColumns.size(); ++i) {
        samples += i ? ", " : "";
        samples += std::string(HistoryColumns[i].Name) + " " + SqlType(i);
    }
    samples += ")";

    // The view spells the time out in local time with milliseconds, so that a person can read
    // a query's result without converting epoch milliseconds.
    std::string view = "CREATE VIEW samples_local AS SELECT strftime('%Y-%m-%d %H:%M:%f', "
                       "time_ms / 1000.0, 'unixepoch', 'localtime') AS local_time, ";
    view += ColumnList();
    view += " FROM samples";

    // Order matters: SQLite refuses an index on a table that does not exist yet. The columns table
    // is created empty; its rows come through HistoryColumnsInsertSql.
    return {
        "PRAGMA application_id = " + std::to_string(HistoryApplicationId),
        "PRAGMA user_version = " + std::to_string(HistorySchemaVersion),
        samples,
        "CREATE INDEX samples_time ON samples (time_ms)",
        "CREATE TABLE link_events (time_ms INTEGER NOT NULL, "
        "state TEXT NOT NULL CHECK (state IN ('lost', 'back')))",
        "CREATE INDEX link_events_time ON link_events (time_ms)",
        "CREATE TABLE columns (name TEXT PRIMARY KEY, unit TEXT NOT NULL, meaning TEXT NOT NULL)",
        view,
    };
}

std::string HistoryColumnsInsertSql()
{
    return "INSERT INTO columns (name, unit, meaning) VALUES (?, ?, ?)";
}

std::string HistorySampleInsertSql()
{
    return "INSERT INTO samples (" + ColumnList() + ") VALUES (" +
           Placeholders(HistoryColumns.size()) + ")";
}

std::string HistoryLinkInsertSql()
{
    return "INSERT INTO link_events (time_ms, state) VALUES (?, ?)";
}

HistorySchemaVerdict CheckHistorySchema(const HistoryFileFacts &facts)
{
    // All three must be zero. A database with tables but no application id is somebody's data and
    // falls through to OtherSchema.
    if (facts.ApplicationId == 0 && facts.UserVersion == 0 && facts.SchemaEntries == 0)
        return HistorySchemaVerdict::CreateNew;
    if (facts.ApplicationId != HistoryApplicationId)
        return HistorySchemaVerdict::OtherSchema;
    // Tested before the inequality below, so that a higher version gets its own verdict and only
    // lower ones end as OtherSchema.
    if (facts.UserVersion > HistorySchemaVersion)
        return HistorySchemaVerdict::NewerSchema;
    if (facts.UserVersion != HistorySchemaVersion)
        return HistorySchemaVerdict::OtherSchema;
    if (facts.SampleColumns.size() != HistoryColumns.size())
        return HistorySchemaVerdict::OtherSchema;
    // Names are compared position by position, so changing HistoryColumns without raising the
    // version makes existing files fail here.
    for (std::size_t i = 0; i < HistoryColumns.size(); ++i) {
        if (facts.SampleColumns[i] != HistoryColumns[i].Name)
            return HistorySchemaVerdict::OtherSchema;
    }
    if (facts.LinkColumns != std::vector<std::string>{"time_ms", "state"})
        return HistorySchemaVerdict::OtherSchema;
    return HistorySchemaVerdict::Append;
}

} // namespace kv9
