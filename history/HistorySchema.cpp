#include "HistorySchema.h"

#include "HistoryRow.h"

#include <string_view>

namespace kv9 {
namespace {

constexpr std::int32_t kFirstVersion = 1;

std::string SqlType(std::size_t column)
{
    // Columns 0 and 1 (time and block) and the last two (run state and alarm bits) are whole
    // numbers; columns 2 to 17 between them are the scaled values.
    if (column < HistoryFirstValueColumn || column >= HistoryRunningColumn)
        return "INTEGER NOT NULL";
    return "REAL NOT NULL";
}

// A text as an SQL string literal.
std::string SqlText(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

std::string Placeholders(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += i ? ", ?" : "?";
    return s;
}

std::string Joined(const std::vector<std::string> &names)
{
    std::string s;
    for (const std::string &name : names) {
        if (!s.empty())
            s += ", ";
        s += name;
    }
    return s;
}

// The samples' columns as a file of `version` has them, in table order.
std::vector<std::string> SampleColumnsOf(std::int32_t version)
{
    std::vector<std::string> names;
    for (const HistoryColumn &c : HistoryColumns) {
        if (version > kFirstVersion || c.Name != HistoryColumns[HistoryAddressColumn].Name)
            names.emplace_back(c.Name);
    }
    return names;
}

std::vector<std::string> LinkColumnsOf(std::int32_t version)
{
    if (version > kFirstVersion)
        return {"time_ms", "state", "address"};
    return {"time_ms", "state"};
}

std::string ColumnsRow(const HistoryColumn &c)
{
    return "INSERT OR REPLACE INTO columns (name, unit, meaning) VALUES (" + SqlText(c.Name) +
           ", " + SqlText(c.Unit) + ", " + SqlText(c.Meaning) + ")";
}

// The view spells the time out in local time with milliseconds, so that a person can read a
// query's result without converting epoch milliseconds; the address comes next, since it says
// whose values the row holds.
std::string LocalView()
{
    std::string view = "CREATE VIEW samples_local AS SELECT strftime('%Y-%m-%d %H:%M:%f', "
                       "time_ms / 1000.0, 'unixepoch', 'localtime') AS local_time, address";
    for (const HistoryColumn &c : HistoryColumns) {
        if (c.Name != HistoryColumns[HistoryAddressColumn].Name)
            view += ", " + std::string(c.Name);
    }
    return view + " FROM samples";
}

std::string VersionPragma()
{
    return "PRAGMA user_version = " + std::to_string(HistorySchemaVersion);
}

// From version 1: the address column on both tables, its row in columns, the view again. The
// old rows take the column's default: ADD COLUMN with a default rewrites no row, so a month of
// history is upgraded at once.
std::vector<std::string> UpgradeFromVersion1()
{
    const std::string column = "address INTEGER NOT NULL DEFAULT " +
                               std::to_string(int(HistoryAddressBeforeVersion2));
    return {
        "ALTER TABLE samples ADD COLUMN " + column,
        "ALTER TABLE link_events ADD COLUMN " + column,
        ColumnsRow(HistoryColumns[HistoryAddressColumn]),
        "DROP VIEW IF EXISTS samples_local",
        LocalView(),
        VersionPragma(),
    };
}

} // namespace

std::vector<std::string> HistorySchemaStatements()
{
    std::string samples = "CREATE TABLE samples (";
    for (std::size_t i = 0; i < HistoryColumns.size(); ++i) {
        samples += i ? ", " : "";
        samples += std::string(HistoryColumns[i].Name) + " " + SqlType(i);
    }
    samples += ")";

    std::vector<std::string> statements{
        "PRAGMA application_id = " + std::to_string(HistoryApplicationId),
        VersionPragma(),
        samples,
        "CREATE INDEX samples_time ON samples (time_ms)",
        "CREATE TABLE link_events (time_ms INTEGER NOT NULL, "
        "state TEXT NOT NULL CHECK (state IN ('lost', 'back')), address INTEGER NOT NULL)",
        "CREATE INDEX link_events_time ON link_events (time_ms)",
        "CREATE TABLE columns (name TEXT PRIMARY KEY, unit TEXT NOT NULL, meaning TEXT NOT NULL)",
        LocalView(),
    };
    for (const HistoryColumn &c : HistoryColumns)
        statements.push_back(ColumnsRow(c));
    return statements;
}

std::string HistorySampleInsertSql()
{
    return "INSERT INTO samples (" + Joined(SampleColumnsOf(HistorySchemaVersion)) +
           ") VALUES (" + Placeholders(HistoryColumns.size()) + ")";
}

std::string HistoryLinkInsertSql()
{
    return "INSERT INTO link_events (" + Joined(LinkColumnsOf(HistorySchemaVersion)) +
           ") VALUES (?, ?, ?)";
}

std::string HistorySampleSelectList(std::int32_t version)
{
    std::vector<std::string> names = SampleColumnsOf(HistorySchemaVersion);
    if (version <= kFirstVersion)
        names[HistoryAddressColumn] =
            std::to_string(int(HistoryAddressBeforeVersion2)) + " AS address";
    return Joined(names);
}

std::string HistoryLinkSelectList(std::int32_t version)
{
    if (version <= kFirstVersion)
        return "time_ms, state, " + std::to_string(int(HistoryAddressBeforeVersion2)) +
               " AS address";
    return Joined(LinkColumnsOf(HistorySchemaVersion));
}

HistorySchemaVerdict CheckHistorySchema(const HistoryFileFacts &facts)
{
    if (facts.ApplicationId == 0 && facts.UserVersion == 0 && facts.SchemaEntries == 0)
        return HistorySchemaVerdict::CreateNew;
    if (facts.ApplicationId != HistoryApplicationId)
        return HistorySchemaVerdict::OtherSchema;
    if (facts.UserVersion > HistorySchemaVersion)
        return HistorySchemaVerdict::NewerSchema;
    if (facts.UserVersion < kFirstVersion)
        return HistorySchemaVerdict::OtherSchema;
    // A file of an earlier version is upgraded only as that version made it: anything else
    // about it is not known to be a history.
    if (facts.SampleColumns != SampleColumnsOf(facts.UserVersion) ||
        facts.LinkColumns != LinkColumnsOf(facts.UserVersion))
        return HistorySchemaVerdict::OtherSchema;
    return facts.UserVersion == HistorySchemaVersion ? HistorySchemaVerdict::Append
                                                     : HistorySchemaVerdict::Upgrade;
}

HistorySchemaPlan PlanHistorySchema(const HistoryFileFacts &facts)
{
    HistorySchemaPlan plan;
    plan.Verdict = CheckHistorySchema(facts);
    if (plan.Verdict == HistorySchemaVerdict::CreateNew)
        plan.Statements = HistorySchemaStatements();
    else if (plan.Verdict == HistorySchemaVerdict::Upgrade)
        plan.Statements = UpgradeFromVersion1();
    return plan;
}

} // namespace kv9
