#pragma once

// Replies as a controller puts them on the line, for every test that plays the controller.

#include "Crc.h"

#include <array>
#include <cstdint>
#include <vector>

// `frame` with its CRC appended, high half of ModbusCrc first as on the line.
inline std::vector<std::uint8_t> Sealed(std::vector<std::uint8_t> frame)
{
    const std::uint16_t crc = kv9::ModbusCrc(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return frame;
}

// `frame` with its last two bytes replaced by the CRC of the rest: a reply changed on purpose
// that still passes the CRC check.
inline std::vector<std::uint8_t> Resealed(std::vector<std::uint8_t> frame)
{
    // pop_back, not resize: the compiler cannot prove size() >= 2 and warns of a huge fill.
    frame.pop_back();
    frame.pop_back();
    return Sealed(std::move(frame));
}

// A 25-byte reply to a ten-register read carrying `values`, with a good CRC.
inline std::vector<std::uint8_t> GoodReply(const std::array<std::uint16_t, 10> &values = {},
                                           std::uint8_t address = 1)
{
    std::vector<std::uint8_t> reply{address, 0x03, 20};
    for (std::uint16_t v : values) {
        reply.push_back(static_cast<std::uint8_t>(v >> 8));
        reply.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return Sealed(std::move(reply));
}

// Ten distinct values tagged by block, so a value tells which reply it came from.
inline std::array<std::uint16_t, 10> TaggedValues(std::uint16_t tag)
{
    std::array<std::uint16_t, 10> v{};
    for (std::uint16_t k = 0; k < 10; ++k)
        v[k] = static_cast<std::uint16_t>(tag * 100 + k);
    return v;
}
