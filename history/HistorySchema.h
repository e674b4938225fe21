#pragma once

// The history file's schema as SQL text, and the rule that decides whether a file that already
// exists is a history this panel may append to, and what to run to bring a file of an earlier
// version up to date. The glue in the plugin runs the statements through Qt SQL; nothing here
// touches a database.

#include <cstdint>
#include <string>
#include <vector>

namespace kv9 {

// PRAGMA application_id ("KV9H") and PRAGMA user_version of a history file, so that a file of
// another program, or of a later panel, is told from ours without guessing from table names.
// Version 1 recorded one controller and kept no address; version 2 adds the slave address to
// every sample and link event.
inline constexpr std::int32_t HistoryApplicationId = 0x4B563948;
inline constexpr std::int32_t HistorySchemaVersion = 2;

// The address the rows of a version-1 file count as, in the upgraded file and when such a file
// is exported as it is: 1, the panel's built-in address, which every start of the panel began
// with unless another was typed. Those files held one controller, and the operator who kept the
// built-in address finds its history under it, in the trend and with --address 1.
inline constexpr std::uint8_t HistoryAddressBeforeVersion2 = 1;

// Statements that turn an empty database into a history: the samples and link_events tables
// with their time indexes, the columns table with the unit and meaning of every column, and the
// samples_local view with a readable local time. Run inside one transaction.
std::vector<std::string> HistorySchemaStatements();

// INSERT INTO samples (time_ms, block, ..., address) VALUES (?, ?, ...), one ? per column.
std::string HistorySampleInsertSql();
// INSERT INTO link_events (time_ms, state, address) VALUES (?, ?, ?), state 'lost' or 'back'.
std::string HistoryLinkInsertSql();

// What to select from a file of `version` (Append or Upgrade below) to read every samples
// column in HistoryColumns order, and time_ms, state, address from link_events: a file not yet
// upgraded gives HistoryAddressBeforeVersion2 as its address, so an export reads it without
// writing to it.
std::string HistorySampleSelectList(std::int32_t version);
std::string HistoryLinkSelectList(std::int32_t version);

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
    Upgrade,     // a history of an earlier version, as that version made it: upgrade, then append
    OtherSchema, // another program's database, or a history whose tables were changed
    NewerSchema, // a history written by a later version of the panel
};

HistorySchemaVerdict CheckHistorySchema(const HistoryFileFacts &facts);

// The verdict and what to run for it, in one transaction, before appending: the whole schema for
// CreateNew, the changes since the file's version for Upgrade (its rows stay as they are and
// count as HistoryAddressBeforeVersion2), nothing otherwise.
struct HistorySchemaPlan
{
    HistorySchemaVerdict Verdict = HistorySchemaVerdict::OtherSchema;
    std::vector<std::string> Statements;
};

HistorySchemaPlan PlanHistorySchema(const HistoryFileFacts &facts);

} // namespace kv9
