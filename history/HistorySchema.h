#pragma once

// The history file's schema as SQL text, and the rule that decides whether a file that already
// exists is a history this panel may append to. The glue in the plugin runs the statements
// through Qt SQL; nothing here touches a database.

#include <cstdint>
#include <string>
#include <vector>

namespace kv9 {

// PRAGMA application_id ("KV9H") and PRAGMA user_version of a history file, so that a file of
// another program, or of a later panel, is told from ours without guessing from table names.
inline constexpr std::int32_t HistoryApplicationId = 0x4B563948;
inline constexpr std::int32_t HistorySchemaVersion = 1;

// Statements that turn an empty database into a history: the samples and link_events tables
// with their time indexes, the columns table (unit and meaning of every column) and the
// samples_local view with a readable local time. Run inside one transaction.
std::vector<std::string> HistorySchemaStatements();

// INSERT INTO columns (name, unit, meaning) VALUES (?, ?, ?): one row per samples column.
std::string HistoryColumnsInsertSql();
// INSERT INTO samples (time_ms, block, ..., alarm_bits) VALUES (?, ?, ...), one ? per column.
std::string HistorySampleInsertSql();
// INSERT INTO link_events (time_ms, state) VALUES (?, ?), state 'lost' or 'back'.
std::string HistoryLinkInsertSql();

// What a file holds, as read with PRAGMA application_id, PRAGMA user_version, the number of
// entries in sqlite_schema and PRAGMA table_info(samples) / (link_events).
struct HistoryFileFacts
{
    std::int32_t ApplicationId = 0;
    std::int32_t UserVersion = 0;
    int SchemaEntries = 0;
    std::vector<std::string> SampleColumns;
    std::vector<std::string> LinkColumns;
};

enum class HistorySchemaVerdict {
    CreateNew,   // an empty database: create the schema
    Append,      // a history of this version: append to it
    OtherSchema, // another program's database, or a history whose tables were changed
    NewerSchema, // a history written by a later version of the panel
};

HistorySchemaVerdict CheckHistorySchema(const HistoryFileFacts &facts);

} // namespace kv9
