#pragma once

#include "Faults.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kv9::sim {

// One line typed on the simulator's standard input.
struct ConsoleCommand
{
    enum class Kind
    {
        Empty,
        Fault, // fault MODE
        Set,   // set REGISTER VALUE
        Get,   // get REGISTER
        Quit,  // quit
        Help,  // help
        Invalid,
    };
    Kind What = Kind::Empty;
    FaultMode Mode;
    int Register = 0;
    std::uint16_t Value = 0;
    std::string Error;
};

// VALUE is 0 to 65535, or -32768 to -1 for the same word in two's complement.
ConsoleCommand ParseConsoleCommand(std::string_view line);

inline constexpr std::string_view ConsoleHelp =
    "commands: fault none|silent|crc:N|delay:MS|split:MS|noise:N|drop-line:MS|addr:N|func:N"
    "|count:N|exception:read[:CODE]|exception:write[:CODE]|exception:both[:CODE]"
    " | set REGISTER VALUE | get REGISTER | quit";

} // namespace kv9::sim
