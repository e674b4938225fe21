#pragma once

// A controller's state as one JSON object on one line: what `kv9-line --json` prints for each
// completed poll cycle, and what goes to the plant network. Values are named by the history's
// columns and hold what the display shows.

#include "HistoryRow.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv9 {

// The alarm lamps' names, lamp 1 (bit 0 of r13) first, as their captions on the panel read.
inline constexpr std::array<std::string_view, 9> AlarmLampNames{
    "PWER", "R", "S", "T", "TEMP MAX", "TEMP LOA", "CUUR MAX", "CUUR PLO", "CUUR SHO"};

// The object for a controller whose link is up, from the row of its last stored block:
// {"time":…,"address":…,"link":"ok","values":{…},"alarms":[…]}. `isoTime` is the time as
// ISO 8601 with the zone offset.
std::string StateJson(std::string_view isoTime, std::uint8_t address, const HistoryRow &row);
// The object for the moment a controller's link is lost ("link":"lost") or back ("link":"ok"):
// time, address and link alone, no values.
std::string LinkJson(std::string_view isoTime, std::uint8_t address, bool up);

// Text as a JSON string, quotes included.
std::string JsonString(std::string_view text);

} // namespace kv9
