#pragma once

// CSV as spreadsheets read it (RFC 4180): fields separated by commas, a field quoted when it
// holds a comma, a quote, a line break or blanks at either end, quotes inside doubled, records
// ended by "\n". Numbers always with '.', whatever the locale.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv9 {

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

} // namespace kv9
