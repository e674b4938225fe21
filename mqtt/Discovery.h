#pragma once

// Home Assistant's MQTT discovery (--mqtt-discovery PREFIX): one device per controller, with a
// sensor for PV, SV, the output, the three phase currents and the voltage, and a binary sensor
// for the alarms. Each reads the controller's state topic (its "values" by the history's column
// names) and is available while both kv9/<line>/<a>/availability and the line's status say
// "online".
//
// Config topics are PREFIX/<component>/<node>/<key>/config with <node> = DiscoveryNodeId(line,
// address) and <key> the value's column name ("alarm_bits" for the binary sensor); each entity's
// unique_id is <node>_<key>, so the same line and address keep their entities across restarts.

#include "Checked.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv9::mqtt {

struct MqttMessage
{
    std::string Topic;
    std::string Payload;
};

// The prefix as given: refused, with the reason, when empty, when a level is empty (a leading,
// trailing or doubled "/"), or when it holds "+", "#" or a control character.
Checked<std::string> CheckDiscoveryPrefix(std::string_view prefix);

// Where Home Assistant says "online" when it starts: the configs go out again then.
std::string DiscoveryStatusTopic(std::string_view prefix);

// "kv9_<line>_<address>", the line's name kept only in the letters, digits and "_" Home
// Assistant takes in an id; every other byte is written "-" and two hex digits ("." is "-2e",
// "-" itself "-2d"), so that two lines never share an id.
std::string DiscoveryNodeId(std::string_view line, std::uint8_t address);

// The retained config messages for the controller at `address` on the line.
std::vector<MqttMessage> DiscoveryMessages(std::string_view prefix, std::string_view line,
                                           std::uint8_t address);

} // namespace kv9::mqtt
