/*
 * Checks two CRC routines against known values and each other; ModbusCrc returns the two bytes of
 * ModbusCrcBitwise swapped, so its high byte goes first in a frame.
 */
#include "Crc.h"
#include "Frames.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(ModbusCrc, CheckStringGivesSwappedCheckValue)
{
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(kv9::ModbusCrc(digits, sizeof digits), 0x374B);
    EXPECT_EQ(kv9::ModbusCrcBitwise(digits, sizeof digits), 0x4B37);
}

TEST(ModbusCrc, ReadRequestHeaderGivesFrameBytesInLineOrder)
{
    const std::uint8_t header[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
    EXPECT_EQ(kv9::ModbusCrc(header, sizeof header), 0xC5CD);
}

TEST(ModbusCrc, EmptyInputIsTheInitialValue)
{
    // Both bytes are 0xFF, so the swap does not show here.
    EXPECT_EQ(kv9::ModbusCrc(nullptr, 0), 0xFFFF);
}

// The table-driven form against the bit-at-a-time reference over many random buffers,
// including lengths that span the whole table index range.
TEST(ModbusCrc, TableFormAgreesWithBitwiseReference)
{
    // The fixed seed repeats the same buffers on each run, so a failure can be reproduced.
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> len(0, 300);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(len(rng)));
        for (auto &b : data)
            b = static_cast<std::uint8_t>(byte(rng));
        const std::uint16_t reference = kv9::ModbusCrcBitwise(data.data(), data.size());
        // For example, 0x4B37 becomes 0x374B; the cast drops the bits that the shift moves above
        // 16.
        const std::uint16_t swapped = static_cast<std::uint16_t>(reference << 8 | reference >> 8);
        ASSERT_EQ(kv9::ModbusCrc(data.data(), data.size()), swapped) << "length " << data.size();
    }
}

} // namespace
