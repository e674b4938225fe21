/*
 * Builds a controller's state as single-line JSON by plain string concatenation. StateJson and
 * LinkJson both start with Head, which leaves the object open, and append what follows up to the
 * closing brace. Names and texts go through JsonString, whose escaping of line breaks keeps the
 * result on one line.
 */
#include "StateJson.h"

#include "Csv.h"

#include <cstdio>

namespace kv9 {

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                // UTF-8 passes as it is: JSON text is UTF-8.
                out += c;
            }
        }
    }
    return out + '"';
}

namespace {

std::string Head(std::string_view isoTime, std::uint8_t address, std::string_view link)
{
    return "{\"time\":" + JsonString(isoTime) + ",\"address\":" + std::to_string(address) +
           ",\"link\":" + JsonString(link);
}

} // namespace

std::string StateJson(std::string_view isoTime, std::uint8_t address, const HistoryRow &row)
{
    std::string out = Head(isoTime, address, "ok") + ",\"values\":{";
    for (std::size_t v = 0; v < HvRealCount; ++v) {
        // A value the display cannot show as a number (none today) is null rather than text.
        const std::string number = CsvNumber(row.Values[v]);
        // The trailing comma is right even after the last value, since the running column follows.
        out += JsonString(HistoryColumns[HistoryFirstValueColumn + v].Name) + ":" +
               (number.empty() ? std::string("null") : number) + ",";
    }
    out += JsonString(HistoryColumns[HistoryRunningColumn].Name) + ":" +
           (row.Running ? "1" : "0") + ",";
    out += JsonString(HistoryColumns[HistoryAlarmColumn].Name) + ":" +
           std::to_string(row.AlarmBits) + "},\"alarms\":[";
    bool first = true;
    for (std::size_t lamp = 0; lamp < AlarmLampNames.size(); ++lamp) {
        // Bit 0 is the first name: AlarmBits 5 lists PWER and S.
        if (!(row.AlarmBits & (1u << lamp)))
            continue;
        // Two appends: GCC 12 at -O3 warns falsely on a char pointer + std::string&& here.
        if (!first)
            out += ',';
        out += JsonString(AlarmLampNames[lamp]);
        first = false;
    }
    return out + "]}";
}

std::string LinkJson(std::string_view isoTime, std::uint8_t address, bool up)
{
    return Head(isoTime, address, up ? "ok" : "lost") + "}";
}

} // namespace kv9
