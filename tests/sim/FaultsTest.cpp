/*
 * Checks how fault modes are parsed and what they do to traffic, from the text of a mode to the
 * moment a reply leaves the line. ParseFaultMode turns text into a FaultMode, SetMode puts it into
 * a FaultInjector, OnRequest may answer a request with an exception, and OnReply turns a finished
 * reply into a plan of timed sends. LineQueue then takes those sends and keeps them in order. Time
 * is passed in as plain values, so the tests never wait.
 */
#include "Faults.h"

#include "SimHarness.h"

#include <gtest/gtest.h>

namespace kv9::sim {
namespace {

struct ParseRow
{
    const char *Text;
    std::optional<FaultMode> Mode;
};

// Covers the default and the limits of the modes' numbers, then checks that an accepted mode
// survives being formatted and parsed again.
TEST(FaultModeTest, ParsesEveryModeAndRejectsTheRest)
{
    // A mode without its number gets a default: "crc" means crc:1 and "exception:read" means code
    // 2. A colon with nothing after it is refused instead of falling back to that default, and
    // modes that take no number, such as silent, refuse one.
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
        {"addr:2", FaultMode{FaultKind::Address, 2}},
        {"addr:0", FaultMode{FaultKind::Address, 0}},
        {"addr:255", FaultMode{FaultKind::Address, 255}},
        {"addr", FaultMode{FaultKind::Address, NextAddress}},
        {"func:4", FaultMode{FaultKind::Function, 4}},
        {"func", FaultMode{FaultKind::Function, 4}},
        {"count:0", FaultMode{FaultKind::ByteCount, 0}},
        {"count:250", FaultMode{FaultKind::ByteCount, 250}},
        {"count", FaultMode{FaultKind::ByteCount, 18}},
        {"exception:read", FaultMode{FaultKind::ExceptionRead, 2}},
        {"exception:write:4", FaultMode{FaultKind::ExceptionWrite, 4}},
        {"exception:both", FaultMode{FaultKind::ExceptionBoth, 2}},
        {"exception:both:255", FaultMode{FaultKind::ExceptionBoth, 255}},
        {"addr:256", std::nullopt},
        {"addr:-1", std::nullopt},
        {"func:256", std::nullopt},
        {"count:251", std::nullopt},
        {"exception", std::nullopt},
        {"exception:", std::nullopt},
        {"exception:2", std::nullopt},
        {"exception:read:", std::nullopt},
        {"exception:read:0", std::nullopt},
        {"exception:sideways", std::nullopt},
        {"exception:write:2:3", std::nullopt},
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
            // The formatted text may differ from the row's, since "crc" and "crc:1" give the same
            // mode, so the modes are compared and not the strings.
            EXPECT_EQ(ParseFaultMode(FormatFaultMode(*row.Mode)), row.Mode);
        }
    }
}

// A length of 0 means that more bytes are needed before the length can be told, while
// UnknownLength means that the function code gives no way to tell it.
TEST(RequestFrameLengthTest, LengthComesFromTheFunctionCode)
{
    struct Row
    {
        const char *Name;
        Bytes Head;
        std::size_t Length;
    };
    // Where a byte count is part of the request, the length is the bytes up to and including the
    // count, plus the counted data, plus two for the CRC. Two registers give 7 + 4 + 2 = 13, and a
    // combined read and write of one register gives 11 + 2 + 2 = 15.
    const Row rows[] = {
        {"nothing yet", {}, 0},
        {"address only", {0x01}, 0},
        {"read", {0x01, 0x03}, 8},
        {"read of input registers", {0x01, 0x04}, 8},
        {"single write", {0x01, 0x06}, 8},
        {"multiple write without byte count", {0x01, 0x10, 0x00, 0x03, 0x00, 0x02}, 0},
        {"multiple write of two registers", {0x01, 0x10, 0x00, 0x03, 0x00, 0x02, 0x04}, 13},
        {"multiple coils of one byte", {0x01, 0x0F, 0x00, 0x00, 0x00, 0x08, 0x01}, 10},
        {"report slave id", {0x01, 0x11}, 4},
        {"mask write", {0x01, 0x16}, 10},
        {"read and write without byte count", {0x01, 0x17, 0, 0, 0, 1, 0, 2, 0, 1}, 0},
        {"read and write of one register", {0x01, 0x17, 0, 0, 0, 1, 0, 2, 0, 1, 0x02}, 15},
        {"unknown function", {0x01, 0x2B}, UnknownLength},
    };
    for (const auto &row : rows)
        EXPECT_EQ(RequestFrameLength(row.Head), row.Length) << row.Name;
}

// Builds 25 bytes numbered 1 to 25, the length of a reply with ten registers: 3 in front, 20 of
// values and 2 at the end. The last two are not a real CRC, so this suits only tests that look at
// bytes and timing.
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
    // Stops the test if the count is wrong, since the lines below index into Sends.
    ASSERT_EQ(plan.Sends.size(), 1u);
    EXPECT_EQ(plan.Sends[0].After, Millis{0});
    EXPECT_EQ(plan.Sends[0].Data, Reply());
    EXPECT_FALSE(plan.DropLineAfter);
}

// With a parameter of 2, replies 1 and 3 pass unchanged while 2 and 4 have their last byte
// inverted.
TEST(FaultInjectorTest, CrcFaultChangesOnlyTheLastByteOfEveryNthReply)
{
    FaultInjector faults(1, 1);
    faults.SetMode({FaultKind::Crc, 2});
    for (int n = 1; n <= 4; ++n) {
        const ReplyPlan plan = faults.OnReply(Reply());
        ASSERT_EQ(plan.Sends.size(), 1u);
        Bytes expected = Reply();
        // The last byte is 25, or 0x19, and inverted it is 0xE6. The cast is needed because ~
        // works on an int and would otherwise yield a negative number.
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
    // Setting even the same mode resets the count. Had it run on, the next reply would be the
    // second and come out damaged; instead it is the first again and passes.
    faults.SetMode({FaultKind::Crc, 2});
    EXPECT_EQ(faults.OnReply(Reply()).Sends[0].Data, Reply());
    EXPECT_NE(faults.OnReply(Reply()).Sends[0].Data, Reply());
}

TEST(FaultInjectorTest, SilentDropsEveryReply)
{
    FaultInjector faults(1, 1);
    faults.SetMode({FaultKind::Silent, 0});
    // A dropped reply is a plan without sends, not a send with empty data.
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

// The 25 bytes are cut at 25 / 2 = 12, leaving 13 for the second part. Joining both parts shows
// that no byte is lost or repeated at the cut.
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

// The reply itself stays intact; the noise is a second send of its own, planned more than 100 ms
// later. Its length is checked as a range, 3 to 9 bytes, and its content not at all.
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

// The reply still goes out whole and the drop is planned for more than 100 ms after it. The
// injector then falls back to the default mode by itself, so the next reply plans no drop.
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

// Ten register values, all bytes different, so that a byte moved or lost is seen.
constexpr const char *Values = "11 01 22 02 33 03 44 04 55 05 66 06 77 07 88 08 99 09 AA 0A";

// One reply, the mode applied to it and the frame that should leave. Both frames are written
// without a CRC, which the test adds.
struct ReplyRow
{
    const char *Name;
    const char *Mode;
    // The injector's own address, from which "addr" without a number works out the next one.
    std::uint8_t Slave;
    std::string Reply;    // without its CRC
    std::string Expected; // without its CRC; the CRC must be good again
};

// Failures name the row, not its bytes.
void PrintTo(const ReplyRow &row, std::ostream *os)
{
    *os << row.Name;
}

class ReplyFaultTest : public ::testing::TestWithParam<ReplyRow>
{
};

// These faults alter the header or the length and then need a fresh CRC, so that the receiver has
// to notice the wrong content itself and not just a checksum error.
TEST_P(ReplyFaultTest, ChangesTheFrameAndKeepsItsCrcGood)
{
    const ReplyRow &row = GetParam();
    FaultInjector faults(1, row.Slave);
    // The parsed mode is dereferenced unchecked, so the Mode of a row must be text that
    // ParseFaultMode accepts.
    faults.SetMode(*ParseFaultMode(row.Mode));
    const ReplyPlan plan = faults.OnReply(test::WithCrc(test::FromHex(row.Reply)));
    ASSERT_EQ(plan.Sends.size(), 1u);
    EXPECT_EQ(plan.Sends[0].After, Millis{0});
    const Bytes &sent = plan.Sends[0].Data;
    // Compared as hex text so that a failure prints readable bytes.
    EXPECT_EQ(test::ToHex(sent), test::ToHex(test::WithCrc(test::FromHex(row.Expected))));
    EXPECT_TRUE(test::HasGoodCrc(sent)) << test::ToHex(sent);
}

// A complete read reply: 0x14 is the byte count, 20 bytes for the ten registers in Values.
const std::string ReadReply = std::string("01 03 14 ") + Values;
// The reply to a write of one register repeats the request, so it has no byte count; its third
// byte is part of the register number.
const std::string Echo = "01 06 00 03 00 01";

// A byte count cuts or pads the data to match. 18 (0x12) drops the last register, 22 (0x16) adds
// two zero bytes, and 0 leaves only the header. The default address is the slave's plus one, and
// 247 wraps round to 1. An echo has no byte count to alter, so count leaves it as it is.
INSTANTIATE_TEST_SUITE_P(
    Modes, ReplyFaultTest,
    ::testing::Values(
        ReplyRow{"AddressGiven", "addr:9", 1, ReadReply, std::string("09 03 14 ") + Values},
        ReplyRow{"AddressByDefaultTheNextOne", "addr", 1, ReadReply,
                 std::string("02 03 14 ") + Values},
        ReplyRow{"AddressAfter247Is1", "addr", 247, std::string("F7 03 14 ") + Values,
                 std::string("01 03 14 ") + Values},
        ReplyRow{"AddressOnAnEcho", "addr:0", 1, Echo, "00 06 00 03 00 01"},
        ReplyRow{"FunctionByDefault4", "func", 1, ReadReply, std::string("01 04 14 ") + Values},
        ReplyRow{"FunctionOnAnEcho", "func:3", 1, Echo, "01 03 00 03 00 01"},
        ReplyRow{"ByteCountByDefault18", "count", 1, ReadReply,
                 "01 03 12 11 01 22 02 33 03 44 04 55 05 66 06 77 07 88 08 99 09"},
        ReplyRow{"ByteCountZero", "count:0", 1, ReadReply, "01 03 00"},
        ReplyRow{"ByteCountLongerThanTheValues", "count:22", 1, ReadReply,
                 std::string("01 03 16 ") + Values + " 00 00"},
        ReplyRow{"ByteCountLeavesAnEchoAlone", "count:4", 1, Echo, Echo},
        ReplyRow{"ExceptionModesLetRepliesPass", "exception:both", 1, ReadReply, ReadReply}),
    [](const auto &info) { return std::string(info.param.Name); });

// One request, the mode in force and the answer expected from the injector. Unlike in ReplyRow,
// the frames carry their CRC here, so a row can also hold a bad one.
struct RequestRow
{
    const char *Name;
    const char *Mode;
    std::uint8_t Slave;
    std::string Request;               // with its CRC, as on the line
    std::optional<std::string> Answer; // nothing: the request goes on to the engine
};

void PrintTo(const RequestRow &row, std::ostream *os)
{
    *os << row.Name;
}

class RequestFaultTest : public ::testing::TestWithParam<RequestRow>
{
};

// An answer from OnRequest is the whole exception frame with its CRC. No answer means that the
// mode does not apply to this request.
TEST_P(RequestFaultTest, RefusesWhatTheModeNamesAndNothingElse)
{
    const RequestRow &row = GetParam();
    FaultInjector faults(1, row.Slave);
    faults.SetMode(*ParseFaultMode(row.Mode));
    const auto answer = faults.OnRequest(test::FromHex(row.Request));
    ASSERT_EQ(answer.has_value(), row.Answer.has_value());
    if (answer) {
        EXPECT_EQ(test::ToHex(*answer), *row.Answer);
        EXPECT_TRUE(test::HasGoodCrc(*answer));
    }
}

// Requests written out by hand: read of block 0, write of register 3 = 1, both at address 1.
constexpr const char *Read = "01 03 00 00 00 0A C5 CD";
constexpr const char *Write = "01 06 00 03 00 01 B8 0A";

// An exception repeats the function code with its top bit set, followed by the code: 0x06 becomes
// 0x86 and 0x10 becomes 0x90. A read is function 3 or 4. Requests to another address, broadcasts
// to address 0 and frames with a bad CRC get no exception, whatever the mode.
INSTANTIATE_TEST_SUITE_P(
    Modes, RequestFaultTest,
    ::testing::Values(
        RequestRow{"WriteRefused", "exception:write", 1, Write, "01 86 02 C3 A1"},
        RequestRow{"WriteRefusedWithItsCode", "exception:write:4", 1, Write, "01 86 04 43 A3"},
        RequestRow{"ReadPassesWhenWritesAreRefused", "exception:write", 1, Read, std::nullopt},
        RequestRow{"ReadRefused", "exception:read", 1, Read, "01 83 02 C0 F1"},
        RequestRow{"InputRegisterReadRefused", "exception:read", 1,
                   test::ToHex(test::WithCrc({0x01, 0x04, 0x00, 0x00, 0x00, 0x0A})),
                   "01 84 02 C2 C1"},
        RequestRow{"WritePassesWhenReadsAreRefused", "exception:read", 1, Write, std::nullopt},
        RequestRow{"BothRefuseAWrite", "exception:both", 1, Write, "01 86 02 C3 A1"},
        RequestRow{"BothRefuseARead", "exception:both:3", 1, Read, "01 83 03 01 31"},
        RequestRow{
            "MultipleWriteRefused", "exception:write", 1,
            test::ToHex(test::WithCrc({0x01, 0x10, 0x00, 0x03, 0x00, 0x01, 0x02, 0x00, 0x01})),
            "01 90 02 CD C1"},
        RequestRow{"OwnAddressOnly", "exception:read", 7, test::ToHex(test::ReadRequest(7, 0)),
                   "07 83 02 20 F0"},
        RequestRow{"OtherAddressPasses", "exception:both", 2, Read, std::nullopt},
        RequestRow{"BroadcastPasses", "exception:both", 1, test::ToHex(test::WriteRequest(0, 3, 1)),
                   std::nullopt},
        RequestRow{"BadCrcPasses", "exception:both", 1, "01 06 00 03 00 01 B8 0B", std::nullopt},
        RequestRow{"NoneRefusesNothing", "none", 1, Write, std::nullopt},
        RequestRow{"DelayRefusesNothing", "delay:100", 1, Read, std::nullopt}),
    [](const auto &info) { return std::string(info.param.Name); });

// Replies are tagged by their first byte; what leaves the line is listed as (ms, tag), one entry
// per part sent.
struct OrderStep
{
    // Milliseconds since the start of the run. Steps must be listed in rising order, because the
    // queue is drained up to each one before its reply is added.
    int At;
    const char *Mode; // set before the reply, if any
    std::uint8_t Tag;
};
// A run of replies, possibly with mode changes between them, and the list of parts that should
// leave, in order.
struct OrderRow
{
    const char *Name;
    std::vector<OrderStep> Steps;
    std::vector<std::pair<int, int>> Sent;
};

void PrintTo(const OrderRow &row, std::ostream *os)
{
    *os << row.Name;
}

class ReplyOrderTest : public ::testing::TestWithParam<OrderRow>
{
};

// Plays the steps against a simulated time: drain what is due, change the mode, then add the
// reply. A later reply must not overtake an earlier one, even if its own delay is shorter.
TEST_P(ReplyOrderTest, RepliesLeaveInTheOrderTheyWereMade)
{
    const OrderRow &row = GetParam();
    const TimePoint start{};
    FaultInjector faults(1, 1);
    LineQueue line;
    std::vector<std::pair<int, int>> sent;
    // Moves from one due time to the next instead of jumping straight to the limit, so each part
    // is recorded with the time it was due and not with the time of the step that drained it.
    const auto drainUntil = [&](TimePoint until) {
        while (const auto next = line.NextAt()) {
            if (*next > until)
                return;
            for (const Bytes &data : line.TakeDue(*next))
                sent.emplace_back(static_cast<int>((*next - start) / Millis{1}), data.front());
        }
    };
    for (const OrderStep &step : row.Steps) {
        const TimePoint now = start + Millis{step.At};
        drainUntil(now);
        if (step.Mode)
            faults.SetMode(*ParseFaultMode(step.Mode));
        // All four bytes hold the tag, so both halves of a split reply still start with it, and a
        // fault that changes the function byte leaves it readable in front.
        line.Add(now, faults.OnReply(Bytes(4, step.Tag)).Sends);
    }
    // No more replies follow, so an unlimited time empties the queue.
    drainUntil(TimePoint::max());
    EXPECT_EQ(sent, row.Sent);
}

// A reply leaves at its own time or with the last part queued before it, whichever is later. In
// the first row reply 2 is due at 500 + 1200 = 1700. Reply 3, made at 1000 without delay, has to
// wait until 1700 too, while reply 5 at 2500 finds the line free. A silenced reply adds nothing to
// the queue and holds nobody up.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ReplyOrderTest,
    ::testing::Values(OrderRow{"DelayLoweredToZeroMidStream",
                               {{0, "delay:1200", 1},
                                {500, nullptr, 2},
                                {1000, "delay:0", 3},
                                {1500, nullptr, 4},
                                {2500, nullptr, 5}},
                               {{1200, 1}, {1700, 2}, {1700, 3}, {1700, 4}, {2500, 5}}},
                      OrderRow{"DelayLoweredButNotToZero",
                               {{0, "delay:800", 1}, {500, "delay:100", 2}, {1000, nullptr, 3}},
                               {{800, 1}, {800, 2}, {1100, 3}}},
                      OrderRow{"DelayRaised",
                               {{0, "none", 1}, {100, "delay:300", 2}, {500, nullptr, 3}},
                               {{0, 1}, {400, 2}, {800, 3}}},
                      OrderRow{"ReplyWaitsForTheSecondHalfOfASplitOne",
                               {{0, "split:200", 1}, {50, "none", 2}},
                               {{0, 1}, {200, 1}, {200, 2}}},
                      OrderRow{"SilenceInBetweenKeepsTheOrder",
                               {{0, "delay:1000", 1}, {100, "silent", 2}, {200, "none", 3}},
                               {{1000, 1}, {1000, 3}}},
                      OrderRow{"HeaderFaultsAfterADelay",
                               {{0, "delay:600", 1}, {100, "func", 2}, {200, "exception:write", 3}},
                               {{600, 1}, {600, 2}, {600, 3}}}),
    [](const auto &info) { return std::string(info.param.Name); });

// Add returns the time at which the last part of that reply goes.
TEST(LineQueueTest, SaysWhenTheLastPartGoesAndForgetsLostRepliesOnClear)
{
    const TimePoint start{};
    LineQueue line;
    EXPECT_EQ(line.Add(start, {{Millis{1200}, Bytes{1}}}), start + Millis{1200});
    // A line drop planned after the next reply must wait for that reply to leave.
    EXPECT_EQ(line.Add(start + Millis{500}, {{Millis{0}, Bytes{2}}}), start + Millis{1200});
    // With nothing to send, Add returns the time passed in, 600, even though parts are still
    // queued for 1200.
    EXPECT_EQ(line.Add(start + Millis{600}, {}), start + Millis{600});
    line.Clear();
    EXPECT_FALSE(line.NextAt());
    // Clear also drops the time that later replies had to wait for. Otherwise this one would be
    // held until 1200.
    EXPECT_EQ(line.Add(start + Millis{700}, {{Millis{0}, Bytes{3}}}), start + Millis{700});
    // A part is not due 1 ms early, but it is due at exactly its time.
    EXPECT_TRUE(line.TakeDue(start + Millis{699}).empty());
    EXPECT_EQ(line.TakeDue(start + Millis{700}), std::vector<Bytes>{Bytes{3}});
}

} // namespace
} // namespace kv9::sim
