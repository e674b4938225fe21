#pragma once

// The line's name and the topics under kv9/<line>/:
//   kv9/<line>/status              "online" / "offline" (the client's last will), retained
//   kv9/<line>/<a>/state           the controller's state JSON, retained
//   kv9/<line>/<a>/availability    "online" / "offline", retained
//   kv9/<line>/<a>/set/<name>      commands to the controller at address <a>
//   kv9/<line>/<a>/result          each command's outcome
// <a> is the slave address in decimal, without leading zeros.

#include "Checked.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv9::mqtt {

inline constexpr std::string_view Online = "online";
inline constexpr std::string_view Offline = "offline";

// The name of a line the operator did not name: the host's name and the port's name joined by
// "_", each character a topic level cannot hold ("/", "+", "#", control characters, bytes that
// are not UTF-8) and each space replaced by "_". "plant-pc" and "/dev/ttyUSB0" give
// "plant-pc__dev_ttyUSB0".
std::string DefaultLineName(std::string_view hostName, std::string_view portName);

// A line name the operator gave (--line-name): refused, with the reason, when empty or when it
// holds a character DefaultLineName would replace.
Checked<std::string> CheckLineName(std::string_view name);

std::string StatusTopic(std::string_view line);
std::string StateTopic(std::string_view line, std::uint8_t address);
std::string AvailabilityTopic(std::string_view line, std::uint8_t address);
std::string SetTopic(std::string_view line, std::uint8_t address, std::string_view name);
std::string ResultTopic(std::string_view line, std::uint8_t address);
// What to subscribe to for the commands of one name to every controller: kv9/<line>/+/set/<name>.
std::string SetTopicFilter(std::string_view line, std::string_view name);

struct SetTopicParts
{
    std::uint8_t Address = 0;
    std::string Name;
};
// The address (1..255, as SetTopic writes it) and the name of a command topic of this line;
// none for any other topic.
std::optional<SetTopicParts> ParseSetTopic(std::string_view line, std::string_view topic);

// Whether the text is UTF-8 without control characters (C0, DEL, C1), surrogates or
// noncharacters: what a broker takes in a topic, a user name or a string.
bool IsCleanUtf8(std::string_view text);

} // namespace kv9::mqtt
