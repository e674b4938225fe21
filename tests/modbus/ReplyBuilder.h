#pragma once

#include "Crc.h"

#include <array>
#include <cstdint>
#include <vector>

// A 25-byte reply to a ten-register read carrying `values`, with a good CRC.
inline std::vector<std::uint8_t> GoodReply(const std::array<std::uint16_t, 10> &values,
                                           std::uint8_t address = 1)
{
    std::vector<std::uint8_t> reply{address, 0x03, 20};
    for (std::uint16_t v : values) {
        reply.push_back(static_cast<std::uint8_t>(v >> 8));
        reply.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    const std::uint16_t crc = kv9::ModbusCrc(reply.data(), reply.size());
    reply.push_back(static_cast<std::uint8_t>(crc >> 8));
    reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return reply;
}

// Ten distinct values tagged by block, so a value tells which reply it came from.
inline std::array<std::uint16_t, 10> TaggedValues(std::uint16_t tag)
{
    std::array<std::uint16_t, 10> v{};
    for (std::uint16_t k = 0; k < 10; ++k)
        v[k] = static_cast<std::uint16_t>(tag * 100 + k);
    return v;
}
