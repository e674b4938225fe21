#pragma once

#include <cstddef>
#include <cstdint>

namespace kv9 {

// CRC-16/MODBUS: poly 0x8005 reflected (0xA001), init 0xFFFF, refin/refout true, xorout 0x0000,
// check value 0x4B37 over "123456789". The low-order byte goes on the line first.
//
// Returns the CRC with its two bytes swapped: the high half is the byte to send first, the low
// half the byte to send second ("123456789" gives 0x374B). Callers write the high half first.
std::uint16_t ModbusCrc(const std::uint8_t *data, std::size_t length);

// Plain bit-at-a-time CRC-16/MODBUS (unswapped, 0x4B37 for the check string): the independent
// reference for tests and benchmarks.
std::uint16_t ModbusCrcBitwise(const std::uint8_t *data, std::size_t length);

} // namespace kv9
