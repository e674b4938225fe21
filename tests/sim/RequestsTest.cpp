/*
 * Checks how RequestFramer cuts a stream of received bytes into request frames. Receive adds bytes
 * with their arrival time, TakeFrames returns the frames that are complete by a given time, and
 * NextDeadline tells when a leftover part will be given up. A frame ends either at the length its
 * function code implies or, failing that, once the line has been quiet for PartQuiet. Times are
 * computed from a fixed start, so the tests never sleep.
 */
#include "Requests.h"

#include "SimHarness.h"

#include <gtest/gtest.h>

namespace kv9::sim {
namespace {

using test::FromHex;
using test::ToHex;

// Requests written out by hand, all to address 1: a read of block 0 and a write of register 3.
constexpr const char *Read = "01 03 00 00 00 0A C5 CD";
constexpr const char *Write = "01 06 00 03 00 01 B8 0A";

const TimePoint Start{};

// Keeps only the bytes of the frames, so that a mismatch prints as readable hex; frame.End has to
// be checked separately.
std::vector<std::string> Hex(const std::vector<RequestFramer::Frame> &frames)
{
    std::vector<std::string> hex;
    for (const auto &frame : frames)
        hex.push_back(ToHex(frame.Data));
    return hex;
}

struct FrameRow
{
    const char *Name;
    std::string Line;                // what arrives in one piece
    std::vector<std::string> AtOnce; // the frames taken at once
    std::vector<std::string> Later;  // the frames taken once the line has been quiet
};

// Failures name the row, not its bytes.
void PrintTo(const FrameRow &row, std::ostream *os)
{
    *os << row.Name;
}

class FrameTest : public ::testing::TestWithParam<FrameRow>
{
};

// Feeds the whole line in one piece, then looks at three moments: at once, 1 ms before the quiet
// is over, and exactly when it is over. Afterwards nothing may be left, so there is no deadline
// either.
TEST_P(FrameTest, FramesAreCutByTheirLengthOrByTheQuietAfterThem)
{
    const FrameRow &row = GetParam();
    RequestFramer framer;
    framer.Receive(Start, FromHex(row.Line));
    const auto atOnce = framer.TakeFrames(Start);
    EXPECT_EQ(Hex(atOnce), row.AtOnce);
    for (const auto &frame : atOnce)
        EXPECT_EQ(frame.End, Start);
    EXPECT_EQ(Hex(framer.TakeFrames(Start + RequestFramer::PartQuiet - Millis{1})),
              std::vector<std::string>{});
    EXPECT_EQ(Hex(framer.TakeFrames(Start + RequestFramer::PartQuiet)), row.Later);
    EXPECT_FALSE(framer.NextDeadline());
}

// Four data bytes give a frame of 7 + 4 + 2 = 13 bytes, and only its byte count tells where the
// next request starts.
const std::string WriteMultiple =
    ToHex(test::WithCrc({0x01, 0x10, 0x00, 0x03, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02}));

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTest,
    ::testing::Values(
        FrameRow{"OneRead", Read, {Read}, {}},
        FrameRow{"ReadThenWriteInOnePiece", std::string(Read) + " " + Write, {Read, Write}, {}},
        FrameRow{"MultipleWriteCutByItsByteCount",
                 WriteMultiple + " " + Read,
                 {WriteMultiple, Read},
                 {}},
        FrameRow{"ReadThenPartOfAWrite", std::string(Read) + " 01 06 00", {Read}, {"01 06 00"}},
        // A function whose length is not known here ends where the line goes quiet.
        FrameRow{
            "UnknownFunctionEndsAtTheQuiet", "01 2B 0E 01 00 70 77", {}, {"01 2B 0E 01 00 70 77"}},
        FrameRow{"ReadThenUnknownFunction",
                 std::string(Read) + " 01 2B 0E 01 00 70 77",
                 {Read},
                 {"01 2B 0E 01 00 70 77"}}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(RequestFramerTest, APartFrameWaitsForItsRestOrForTheLineToGoQuiet)
{
    const Bytes write = FromHex(Write);
    RequestFramer framer;

    // Five of the write's eight bytes: the function code already gives the length, so the framer
    // knows that three are still to come.
    framer.Receive(Start, std::span(write).first(5));
    EXPECT_TRUE(framer.TakeFrames(Start + Millis{1}).empty());
    EXPECT_EQ(framer.NextDeadline(), Start + RequestFramer::PartQuiet);
    framer.Receive(Start + Millis{10}, std::span(write).subspan(5));
    EXPECT_EQ(framer.NextDeadline(), Start + Millis{10} + RequestFramer::PartQuiet)
        << "the quiet is counted from the last byte";
    const auto whole = framer.TakeFrames(Start + Millis{10});
    ASSERT_EQ(whole.size(), 1u) << "the two parts are one write";
    EXPECT_EQ(whole[0].Data, write);
    EXPECT_EQ(whole[0].End, Start + Millis{10}) << "a frame ends with its last byte";

    // Three bytes arrive at 50 ms and are given up at 70, not at 69. These fixed times hold only
    // for a PartQuiet of 20 ms and must change along with it.
    framer.Receive(Start + Millis{50}, std::span(write).first(3));
    EXPECT_TRUE(framer.TakeFrames(Start + Millis{69}).empty());
    EXPECT_EQ(Hex(framer.TakeFrames(Start + Millis{70})), std::vector<std::string>{"01 06 00"});
    EXPECT_FALSE(framer.NextDeadline());
}

// After Clear the two bytes must not come back as a part frame, however long the line stays quiet.
TEST(RequestFramerTest, ClearForgetsWhatCameIn)
{
    RequestFramer framer;
    framer.Receive(Start, FromHex("01 06"));
    framer.Clear();
    EXPECT_FALSE(framer.NextDeadline());
    EXPECT_TRUE(framer.TakeFrames(Start + Millis{100}).empty());
}

} // namespace
} // namespace kv9::sim
