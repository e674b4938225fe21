/*
 * Checks the arithmetic and framing of a serial line. One test turns baud rate, bits per character
 * and byte counts into whole milliseconds for a request and its reply. The table test asks how
 * many leading bytes of a buffer form a complete frame, using sealed frames that small helpers
 * extend, shorten or damage.
 */
#include "LineTiming.h"

#include "ReplyBuilder.h"

#include <gtest/gtest.h>

namespace {

TEST(LineTiming, WireTimeAndReplyWindowFollowTheLine)
{
    const kv9::LineTiming fast{19200, 11, 40};
    // 8 characters of 11 bits at 19200 baud: 4.58 ms, rounded up.
    EXPECT_EQ(kv9::WireTime(fast, 8), 5);
    EXPECT_EQ(kv9::WireTime(fast, 25), 15);
    EXPECT_EQ(kv9::ReplyWindow(fast, 8, 25), 5 + 15 + 40);
    // At 1200 baud 25 characters take 229.17 ms and 8 take 73.33 ms; each is rounded up on its own
    // before the sum.
    const kv9::LineTiming slow{1200, 11, 40};
    EXPECT_EQ(kv9::WireTime(slow, 25), 230);
    EXPECT_EQ(kv9::ReplyWindow(slow, 8, 25), 74 + 230 + 40);
    // The start bit counts too: 1 + 8 + 2 without parity and 1 + 8 + 1 + 1 with it both give 11.
    EXPECT_EQ(kv9::CharBitsOf(8, false, 2), 11);
    EXPECT_EQ(kv9::CharBitsOf(8, true, 1), 11);
    EXPECT_EQ(kv9::CharBitsOf(8, false, 1), 10);
    EXPECT_EQ(kv9::WireTime(kv9::LineTiming{0, 11, 40}, 25), 0);
}

struct FrameCase
{
    const char *name;
    std::vector<std::uint8_t> bytes;
    // Length of the frame that starts the buffer, 0 when none is complete and valid.
    std::size_t whole;
};

void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<std::uint8_t> Plus(std::vector<std::uint8_t> a, const std::vector<std::uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> a, std::size_t n)
{
    a.resize(n);
    return a;
}

std::vector<std::uint8_t> Flipped(std::vector<std::uint8_t> a, std::size_t at)
{
    // One changed bit makes the CRC disagree; the index must lie inside the frame.
    a[at] ^= 0x01;
    return a;
}

class WholeFrames : public testing::TestWithParam<FrameCase>
{
};

TEST_P(WholeFrames, AreFoundByFunctionCodeByteCountAndCrc)
{
    const FrameCase &c = GetParam();
    EXPECT_EQ(kv9::WholeFrameLength(c.bytes.data(), c.bytes.size()), c.whole);
}

// Address, function, byte count, 20 data bytes and 2 CRC bytes make 25.
const std::vector<std::uint8_t> kReply = GoodReply(TaggedValues(3), 7);
const std::vector<std::uint8_t> kEcho = Sealed({7, 0x06, 0, 36, 0x05, 0xDC});
const std::vector<std::uint8_t> kException = Sealed({7, 0x83, 0x02});

INSTANTIATE_TEST_SUITE_P(
    Frames, WholeFrames,
    testing::Values(FrameCase{"ReadReply", kReply, 25},
                    FrameCase{"ReadReplyFollowedByMore", Plus(kReply, {7, 3}), 25},
                    FrameCase{"ReadReplyOneShort", Cut(kReply, 24), 0},
                    FrameCase{"ReadReplyBadCrc", Flipped(kReply, 10), 0},
                    FrameCase{"ShortReadReply", Sealed({7, 0x03, 2, 0x12, 0x34}), 7},
                    FrameCase{"Echo", kEcho, 8},
                    FrameCase{"Exception", kException, 5},
                    FrameCase{"ExceptionBadCrc", Flipped(kException, 2), 0},
                    FrameCase{"UnknownFunction", Sealed({7, 0x10, 0, 1}), 0},
                    FrameCase{"OneByte", {7}, 0}, FrameCase{"AddressAndRead", {7, 3}, 0},
                    FrameCase{"Nothing", {}, 0}),
    [](const testing::TestParamInfo<FrameCase> &info) { return std::string(info.param.name); });

} // namespace
