#pragma once

#include "Faults.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv9::sim {

// One line typed on the simulator's standard input.
struct ConsoleCommand
{
    enum class Kind
    {
        Empty,
        Fault, // fault [ADDRESS] MODE
        Set,   // set [ADDRESS] REGISTER VALUE
        Get,   // get [ADDRESS] REGISTER
        Quit,  // quit
        Line,  // line [ADDRESS]: the wire's account (with --wire-time)
        Help,  // help
        Invalid,
    };
    Kind What = Kind::Empty;
    // The controller named, 1 to 247. Without one, a fault mode is for every controller and a
    // register is the first controller's.
    std::optional<int> Address;
    FaultMode Mode;
    int Register = 0;
    std::uint16_t Value = 0;
    std::string Error;
};

// VALUE is 0 to 65535, or -32768 to -1 for the same word in two's complement.
ConsoleCommand ParseConsoleCommand(std::string_view line);

// A fault mode for the command line: "MODE" for every controller, "ADDRESS:MODE" for one.
struct FaultSetting
{
    std::optional<int> Address;
    FaultMode Mode;
};
std::optional<FaultSetting> ParseFaultSetting(std::string_view text);

inline constexpr std::string_view ConsoleHelp =
    "commands: fault [ADDRESS] none|silent|crc:N|delay:MS|split:MS|noise:N|drop-line:MS|addr:N"
    "|func:N|count:N|exception:read[:CODE]|exception:write[:CODE]|exception:both[:CODE]"
    " | set [ADDRESS] REGISTER VALUE | get [ADDRESS] REGISTER | line [ADDRESS] | quit"
    " (without ADDRESS: fault for every controller, set and get for the first)";

} // namespace kv9::sim
