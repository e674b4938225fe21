#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv9 {

using Frame = std::array<std::uint8_t, 8>;

// Slave address from the text of the address box: its leading number when that is 1 to 255.
// Anything else (0, which every slave takes as a broadcast, a negative number, 256 and above, an
// empty box) is no address at all: nothing may go on the line for it.
std::optional<std::uint8_t> SlaveAddressFromText(std::string_view text);

// Function 03, read holding registers: address, 03, 00, start, 00, count, CRC (first, second).
Frame BuildReadRequest(std::uint8_t address, std::uint8_t start, std::uint8_t count);

// Function 06, write single register: address, 06, 00, reg, value hi, value lo, CRC.
Frame BuildWriteRequest(std::uint8_t address, std::uint8_t reg, std::uint8_t valueHi,
                        std::uint8_t valueLo);

// Whether bytes n and n+1 carry the CRC of the n bytes before them, first-sent byte first.
bool CrcMatches(const std::uint8_t *frame, std::size_t n);

} // namespace kv9
