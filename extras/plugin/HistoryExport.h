#pragma once

// The history file as CSV: a header row, then every sample and link event in time order, times
// in ISO 8601 local time with their offset, numbers with '.' whatever the locale.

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

// Rows with `fromMs` <= time < `toMs`, either bound optional.
CsvExportResult ExportHistoryCsv(const QString &path, std::optional<std::int64_t> fromMs,
                                 std::optional<std::int64_t> toMs, std::FILE *out,
                                 const kv9::TimeZoneRules &zone);

// The header row's fields, in order.
QStringList HistoryCsvHeader();
