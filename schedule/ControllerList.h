#pragma once

// The controllers of a line, as an operator writes them: "1-8,12".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv9 {

// Slave addresses a controller on the line may have; 0 is the broadcast and 248..255 are
// reserved on a Modbus line.
inline constexpr std::uint8_t FirstControllerAddress = 1;
inline constexpr std::uint8_t LastControllerAddress = 247;

struct ControllerListResult
{
    // Ascending, each address once.
    std::vector<std::uint8_t> Addresses;
    // Why the text was refused; empty when it was taken.
    std::string Problem;
};

// Numbers and ranges "a-b" (a <= b) separated by commas, spaces allowed around them; an empty
// text is an empty list.
ControllerListResult ParseControllerList(std::string_view text);

// The shortest text ParseControllerList reads back as `addresses`: "1-8,12".
std::string FormatControllerList(std::vector<std::uint8_t> addresses);

} // namespace kv9
