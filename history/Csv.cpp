/*
 * Turns history samples and link events into CSV fields, and reads CSV text back. The header,
 * sample and link builders return records of equal width, ready for AppendCsvRecord, which quotes
 * each field through CsvField. ParseCsv undoes that quoting and yields plain strings, from which
 * ParseCsvNumber recovers doubles. The functions share no state; the column order comes from
 * HistoryColumns.
 */
#include "Csv.h"

#include "HistoryRow.h"
#include "IsoTime.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kv9 {

std::string CsvField(std::string_view text)
{
    // Some readers trim outer blanks, so these are quoted even where no separator occurs.
    const bool blankEnds =
        !text.empty() && (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' ||
                          text.back() == '\t');
    if (!blankEnds && text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string CsvNumber(double value)
{
    if (!std::isfinite(value))
        return {};
    // to_chars ignores the locale; the shortest round-trip form of 25.3 is "25.3". Fixed notation
    // up to 1e15 keeps spreadsheets from seeing exponents; beyond that general form is exact.
    char text[64];
    const std::chars_format format =
        std::fabs(value) < 1e15 ? std::chars_format::fixed : std::chars_format::general;
    // A tiny value such as 1e-300 needs about 300 characters in fixed notation and overflows the
    // 64 bytes; the retry without a format picks the shorter exponent form, which fits.
    std::to_chars_result r = std::to_chars(text, text + sizeof text, value, format);
    if (r.ec != std::errc())
        r = std::to_chars(text, text + sizeof text, value);
    std::string s(text, r.ptr);
    // Negative zero prints as "-0"; dropping the sign makes it read as plain zero.
    if (s == "-0")
        s = "0";
    return s;
}

void AppendCsvRecord(std::string &out, const std::vector<std::string> &fields)
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        out += CsvField(fields[i]);
    }
    out += '\n';
}

// Each pass of the loop reads one field and then its separator, so i stands at a field's start
// whenever a pass begins. A failure discards the records read so far and reports the byte offset.
// An empty line gives a record with one empty field.
std::optional<std::vector<std::vector<std::string>>> ParseCsv(std::string_view text,
                                                              std::string *error)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    const auto fail = [&](std::string what, std::size_t at) {
        if (error)
            *error = what + " at byte " + std::to_string(at);
        return std::nullopt;
    };

    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // At the start of a field.
        if (text[i] == '"') {
            ++i;
            for (;;) {
                if (i >= n)
                    return fail("unterminated quoted field", i);
                if (text[i] == '"') {
                    // A doubled quote stands for one literal quote; a single one closes the field.
                    if (i + 1 < n && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
            if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
                return fail("text after a closing quote", i);
        } else {
            while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                if (text[i] == '"')
                    return fail("quote inside an unquoted field", i);
                field += text[i++];
            }
        }
        record.push_back(std::move(field));
        // A moved-from string has no specified content, so it is cleared before the next field is
        // collected.
        field.clear();
        if (i >= n)
            break;
        if (text[i] == ',') {
            ++i;
            // A comma as the last byte ends the loop before the empty field after it is read, so
            // it is added here: "a," gives two fields.
            if (i >= n)
                record.emplace_back();
            continue;
        }
        if (text[i] == '\r') {
            if (i + 1 >= n || text[i + 1] != '\n')
                return fail("carriage return without line feed", i);
            ++i;
        }
        ++i; // '\n'
        records.push_back(std::move(record));
        record.clear();
    }
    // Text without a final line end still yields its last record; after a line end the record is
    // empty and nothing is added.
    if (!record.empty())
        records.push_back(std::move(record));
    return records;
}

std::optional<double> ParseCsvNumber(std::string_view field)
{
    if (field.empty())
        return std::nullopt;
    double value = 0;
    // from_chars stops at the first character it cannot use, so the end pointer is checked too:
    // "25,3" stops after 25 and is refused.
    const auto r = std::from_chars(field.data(), field.data() + field.size(), value);
    if (r.ec != std::errc() || r.ptr != field.data() + field.size())
        return std::nullopt;
    return value;
}

std::vector<std::string> HistoryCsvHeader()
{
    // The first column is renamed, so the loop starts at 1; 20 table names plus "time" and "link"
    // make 22 fields.
    std::vector<std::string> header{"time"};
    for (std::size_t i = 1; i < HistoryColumns.size(); ++i)
        header.emplace_back(HistoryColumns[i].Name);
    header.emplace_back("link");
    return header;
}

// The fields below go in this order.
static_assert(HistoryRunningColumn == HistoryFirstValueColumn + HvRealCount &&
              HistoryAddressColumn + 1 == HistoryColumns.size());

// The order of the pushes is the column order, so a column added to the table needs its push at
// the same position.
std::vector<std::string> HistoryCsvSample(const HistoryRow &row, const TimeZoneRules &zone)
{
    std::vector<std::string> fields;
    fields.reserve(HistoryColumns.size() + 1);
    fields.push_back(FormatIsoTime(row.TimeMs, zone));
    fields.push_back(std::to_string(int(row.Block)));
    for (double v : row.Values)
        fields.push_back(CsvNumber(v));
    fields.emplace_back(row.Running ? "1" : "0");
    fields.push_back(std::to_string(row.AlarmBits));
    fields.push_back(std::to_string(int(row.Address)));
    // The empty link field keeps the record as wide as the header.
    fields.emplace_back();
    return fields;
}

std::vector<std::string> HistoryCsvLink(std::int64_t timeMs, std::uint8_t address, bool up,
                                        const TimeZoneRules &zone)
{
    // Starts with 22 empty fields, so the measurements stay blank instead of reading as zero; the
    // address goes to index 20 and the link state to 21.
    std::vector<std::string> fields(HistoryColumns.size() + 1);
    fields.front() = FormatIsoTime(timeMs, zone);
    fields[HistoryAddressColumn] = std::to_string(int(address));
    fields.back() = up ? "back" : "lost";
    return fields;
}

} // namespace kv9
