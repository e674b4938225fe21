#include "Faults.h"

#include <gtest/gtest.h>

namespace kv9::sim {
namespace {

struct ParseRow
{
    const char *Text;
    std::optional<FaultMode> Mode;
};

TEST(FaultModeTest, ParsesEveryModeAndRejectsTheRest)
{
    const ParseRow rows[] = {
        {"none", FaultMode{FaultKind::None, 0}},
        {"silent", FaultMode{FaultKind::Silent, 0}},
        {"crc:3", FaultMode{FaultKind::Crc, 3}},
        {"crc", FaultMode{FaultKind::Crc, 1}},
        {"delay:250", FaultMode{FaultKind::Delay, 250}},
        {"delay:0", FaultMode{FaultKind::Delay, 0}},
        {"split:150", FaultMode{FaultKind::Split, 150}},
        {"noise:4", FaultMode{FaultKind::Noise, 4}},
        {"drop-line:1000", FaultMode{FaultKind::DropLine, 1000}},
        {"drop-line", FaultMode{FaultKind::DropLine, 1000}},
        {"crc:0", std::nullopt},
        {"noise:0", std::nullopt},
        {"split:0", std::nullopt},
        {"crc:x", std::nullopt},
        {"crc:3x", std::nullopt},
        {"crc:", std::nullopt},
        {"delay:-1", std::nullopt},
        {"delay:60001", std::nullopt},
        {"silent:3", std::nullopt},
        {"none:1", std::nullopt},
        {"CRC:3", std::nullopt},
        {"", std::nullopt},
        {"bogus", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Text);
        EXPECT_EQ(ParseFaultMode(row.Text), row.Mode);
        if (row.Mode) {
            EXPECT_EQ(ParseFaultMode(FormatFaultMode(*row.Mode)), row.Mode);
        }
    }
}

TEST(ReplyFrameLengthTest, LengthComesFromTheFrameItself)
{
    struct Row
    {
        const char *Name;
        Bytes Head;
        std::size_t Length;
    };
    const Row rows[] = {
        {"nothing yet", {}, 0},
        {"address only", {0x01}, 0},
        {"read without byte count", {0x01, 0x03}, 0},
        {"read of ten registers", {0x01, 0x03, 0x14}, 25},
        {"read of one register", {0x01, 0x03, 0x02}, 7},
        {"write echo", {0x01, 0x06}, 8},
        {"exception", {0x01, 0x83}, 5},
        {"unknown function", {0x01, 0x2B}, UnknownLength},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ReplyFrameLength(row.Head), row.Length) << row.Name;
}

Bytes Reply()
{
    Bytes reply(25);
    for (std::size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<std::uint8_t>(i + 1);
    return reply;
}

TEST(FaultInjectorTest, CleanModePassesRepliesStraightThrough)
{
    FaultInjector faults(1, 1);
    const ReplyPlan plan = faults.OnReply(Reply());
    ASSERT_EQ(plan.Sends.size(), 1u);
    EXPECT_EQ(plan.Sends[0].After, Millis{0});
    EXPECT_EQ(plan.Sends[0].Data, Reply());
    EXPECT_FALSE(plan.DropLineAfter);
}

TEST(FaultInjectorTest, CrcFaultChangesOnlyTheLastByteOfEveryNthReply)
{
    FaultInjector faults(1, 1);
    faults.SetMode({FaultKind::Crc, 2});
    for (int n = 1; n <= 4; ++n) {
        const ReplyPlan plan = faults.OnReply(Reply());
        ASSERT_EQ(plan.Sends.size(), 1u);
        Bytes expected = Reply();
        if (n % 2 == 0)
            expected.back() = static_cast<std::uint8_t>(~expected.back());
        EXPECT_EQ(plan.Sends[0].Data, expected) << "reply " << n;
    }
}

TEST(FaultInjectorTest, SettingTheModeStartsTheCountAgain)
{
    FaultInjector faults(1, 1);
    faults.SetMode({FaultKind::Crc, 2});
    faults.OnReply(Reply());
    faults.SetMode({FaultKind::Crc, 2});
    EXPECT_EQ(faults.OnReply(Reply()).Sends[0].Data, Reply());
    EXPECT_NE(faults.OnReply(Reply()).Sends[0].Data, Reply());
}

TEST(FaultInjectorTest, SilentDropsEveryReply)
{
    FaultInjector faults(1, 1);
    faults.SetMode({FaultKind::Silent, 0});
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(faults.OnReply(Reply()).Sends.empty());
}

TEST(FaultInjectorTest, DelayHoldsTheWholeReply)
{
    FaultInjector faults(1, 1);
    faults.SetMode({FaultKind::Delay, 250});
    const ReplyPlan plan = faults.OnReply(Reply());
    ASSERT_EQ(plan.Sends.size(), 1u);
    EXPECT_EQ(plan.Sends[0].After, Millis{250});
    EXPECT_EQ(plan.Sends[0].Data, Reply());
}

TEST(FaultInjectorTest, SplitSendsTwoHalvesApart)
{
    FaultInjector faults(1, 1);
    faults.SetMode({FaultKind::Split, 180});
    const ReplyPlan plan = faults.OnReply(Reply());
    ASSERT_EQ(plan.Sends.size(), 2u);
    EXPECT_EQ(plan.Sends[0].After, Millis{0});
    EXPECT_EQ(plan.Sends[1].After, Millis{180});
    EXPECT_EQ(plan.Sends[0].Data.size(), 12u);
    Bytes joined = plan.Sends[0].Data;
    joined.insert(joined.end(), plan.Sends[1].Data.begin(), plan.Sends[1].Data.end());
    EXPECT_EQ(joined, Reply());
}

TEST(FaultInjectorTest, NoiseFollowsEveryNthReplyAfterASilence)
{
    FaultInjector faults(1, 1);
    faults.SetMode({FaultKind::Noise, 2});
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const ReplyPlan plan = faults.OnReply(Reply());
        ASSERT_EQ(plan.Sends.size(), n % 2 == 0 ? 2u : 1u);
        EXPECT_EQ(plan.Sends[0].Data, Reply());
        if (n % 2 == 0) {
            EXPECT_GT(plan.Sends[1].After, Millis{100});
            EXPECT_GE(plan.Sends[1].Data.size(), 3u);
            EXPECT_LE(plan.Sends[1].Data.size(), 9u);
        }
    }
}

TEST(FaultInjectorTest, DropLineHappensOnceAfterTheReply)
{
    FaultInjector faults(1, 1);
    faults.SetMode({FaultKind::DropLine, 700});
    const ReplyPlan first = faults.OnReply(Reply());
    ASSERT_EQ(first.Sends.size(), 1u);
    EXPECT_EQ(first.Sends[0].Data, Reply());
    ASSERT_TRUE(first.DropLineAfter);
    EXPECT_GT(*first.DropLineAfter, Millis{100});
    EXPECT_EQ(first.DropLineFor, Millis{700});
    EXPECT_EQ(faults.Mode(), FaultMode{});
    EXPECT_FALSE(faults.OnReply(Reply()).DropLineAfter);
}

} // namespace
} // namespace kv9::sim
