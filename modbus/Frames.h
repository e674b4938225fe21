#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kv9 {

using Frame = std::array<std::uint8_t, 8>;

// Address byte from the text of the address box: the low 8 bits of its leading number. Any text
// is accepted; address 0 is sent like any other.
std::uint8_t SlaveAddressFromText(std::string_view text);

// Function 03, read holding registers: address, 03, 00, start, 00, count, CRC (first, second).
Frame BuildReadRequest(std::uint8_t address, std::uint8_t start, std::uint8_t count);

// Function 06, write single register: address, 06, 00, reg, value hi, value lo, CRC.
Frame BuildWriteRequest(std::uint8_t address, std::uint8_t reg, std::uint8_t valueHi,
                        std::uint8_t valueLo);

} // namespace kv9
