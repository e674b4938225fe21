#pragma once

// CSV as spreadsheets read it (RFC 4180): fields separated by commas, a field quoted when it
// holds a comma, a quote, a line break or blanks at either end, quotes inside doubled, records
// ended by "\n". Numbers always with '.', whatever the locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv9 {

struct HistoryRow;
class TimeZoneRules;

// The field as written: quoted when needed.
std::string CsvField(std::string_view text);

// The shortest text that reads back as the same double, with '.' as the decimal point and no
// exponent for the magnitudes a register gives; an empty field for NaN or infinity.
std::string CsvNumber(double value);

// Appends the fields, quoted as needed, separated by commas, and ends the record.
void AppendCsvRecord(std::string &out, const std::vector<std::string> &fields);

// Reads CSV back into records of fields; accepts "\n" and "\r\n" endings. Empty with `error`
// set on a quote inside an unquoted field, text after a closing quote, or an unterminated
// quoted field.
std::optional<std::vector<std::vector<std::string>>> ParseCsv(std::string_view text,
                                                              std::string *error = nullptr);

// A number field as CsvNumber writes it; empty for anything else (blanks, a comma as the
// decimal point, trailing text).
std::optional<double> ParseCsvNumber(std::string_view field);

// The history as CSV: the samples' columns in table order (HistoryColumns), the first, time_ms,
// as "time" in ISO 8601 with its offset, then "link". A sample fills every column but the last;
// a link event has its time, its address and "lost" or "back" under link, and nothing else.
std::vector<std::string> HistoryCsvHeader();
std::vector<std::string> HistoryCsvSample(const HistoryRow &row, const TimeZoneRules &zone);
std::vector<std::string> HistoryCsvLink(std::int64_t timeMs, std::uint8_t address, bool up,
                                        const TimeZoneRules &zone);

} // namespace kv9
