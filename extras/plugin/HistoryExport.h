#pragma once

// The history file as CSV: a header row, then every sample and link event in time order, times
// in ISO 8601 local time with their offset, numbers with '.' whatever the locale; the layout is
// kv9::HistoryCsvHeader's (history/Csv.h). A file of an earlier version is read as it is, never
// written to: its rows count as kv9::HistoryAddressBeforeVersion2.

#include <QString>

#include <cstdint>
#include <cstdio>
#include <optional>

namespace kv9 {
class TimeZoneRules;
}

struct CsvExportResult
{
    int ExitCode = 0;  // 0 done, 1 the file could not be read
    QString Error;     // why not, in Chinese
    std::int64_t Rows = 0;
};

// Rows with `fromMs` <= time < `toMs`, either bound optional; with `address`, only the samples
// and link events of the controller at that slave address.
CsvExportResult ExportHistoryCsv(const QString &path, std::optional<std::int64_t> fromMs,
                                 std::optional<std::int64_t> toMs,
                                 std::optional<std::uint8_t> address, std::FILE *out,
                                 const kv9::TimeZoneRules &zone);
