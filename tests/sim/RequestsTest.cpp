/*
 * Feeds raw Modbus RTU bytes to RequestRouter and checks which frames go on to the engine and
 * which are refused with an exception answer. Receive stores bytes, Route cuts them into frames
 * and applies the fault mode, and TakeAnswers hands out the answers that are due. EngineReplied
 * tells the router that the engine has dealt with one request, which can release an answer queued
 * behind it. Time is passed in as an argument, so the tests reach every deadline without sleeping.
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
// 86 is function 06 with its top bit set, the Modbus mark of an exception; 02 is the exception
// code, and the CRC follows with its low byte first.
constexpr const char *WriteRefused = "01 86 02 C3 A1";

const TimePoint Start{};

// The parsed mode is dereferenced unchecked, so pass only spellings that ParseFaultMode accepts.
FaultInjector Faults(const char *mode)
{
    FaultInjector faults(1, 1);
    faults.SetMode(*ParseFaultMode(mode));
    return faults;
}

// ToEngine and Answers are compared as text with what ToHex prints, so they need upper-case pairs
// with single spaces between them.
struct RouteRow
{
    const char *Name;
    const char *Mode;
    std::string Line;     // what arrives in one piece
    std::string ToEngine; // what libmodbus gets
    std::vector<std::string> Answers;
};

// Failures name the row, not its bytes.
void PrintTo(const RouteRow &row, std::ostream *os)
{
    *os << row.Name;
}

class RouteTest : public ::testing::TestWithParam<RouteRow>
{
};

TEST_P(RouteTest, EachFrameGoesToTheEngineOrIsAnsweredHere)
{
    const RouteRow &row = GetParam();
    RequestRouter router(1);
    router.Receive(Start, FromHex(row.Line));
    const RequestRouter::Routed routed = router.Route(Start, Faults(row.Mode));
    EXPECT_EQ(ToHex(routed.ToEngine), row.ToEngine);
    std::vector<std::string> answers;
    // Answers are collected at the very instant the bytes came in, so a row can only expect
    // answers with no forwarded request ahead of them.
    for (const Bytes &answer : router.TakeAnswers(Start))
        answers.push_back(ToHex(answer));
    EXPECT_EQ(answers, row.Answers);
    EXPECT_EQ(routed.Refused.size(), row.Answers.size());
}

const std::string ReadThenWrite = std::string(Read) + " " + Write;
const std::string WriteThenRead = std::string(Write) + " " + Read;

// Only intact frames for address 1 with a function the mode covers are refused; the bad CRC row
// differs from a good write in its last byte alone. Function 2B must pass in the same call,
// without waiting for silence. The multiple write has byte count 04, so it is 7 + 4 + 2 = 13 bytes
// long, and the read right after it must still be found.
INSTANTIATE_TEST_SUITE_P(
    Frames, RouteTest,
    ::testing::Values(
        RouteRow{"NoFaultPassesEverything", "none", ReadThenWrite, ReadThenWrite, {}},
        RouteRow{"RefusedWriteNeverReachesTheEngine", "exception:write", Write, "", {WriteRefused}},
        RouteRow{"RefusedWriteBeforeARead", "exception:write", WriteThenRead, Read, {WriteRefused}},
        RouteRow{
            "BothRefused", "exception:both", WriteThenRead, "", {WriteRefused, "01 83 02 C0 F1"}},
        RouteRow{"OtherAddressPasses",
                 "exception:both",
                 ToHex(test::WriteRequest(2, 3, 1)),
                 ToHex(test::WriteRequest(2, 3, 1)),
                 {}},
        RouteRow{"BadCrcPasses",
                 "exception:both",
                 "01 06 00 03 00 01 B8 0B",
                 "01 06 00 03 00 01 B8 0B",
                 {}},
        RouteRow{"UnknownFunctionPassesAtOnce",
                 "exception:both",
                 "01 2B 0E 01 00 70 77",
                 "01 2B 0E 01 00 70 77",
                 {}},
        RouteRow{"MultipleWriteCutByItsByteCount",
                 "exception:write",
                 ToHex(test::WithCrc({0x01, 0x10, 0x00, 0x03, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00,
                                      0x02})) +
                     " " + Read,
                 Read,
                 {"01 90 02 CD C1"}}),
    [](const auto &info) { return std::string(info.param.Name); });

// Replies must leave in the order of the requests. The refused write sits between two reads, so
// its answer waits for the first reply but not for the second.
TEST(RequestRouterTest, AnAnswerWaitsForTheRepliesToEarlierRequests)
{
    RequestRouter router(1);
    const FaultInjector faults = Faults("exception:write");
    router.Receive(Start, FromHex(std::string(Read) + " " + Write + " " + Read));
    EXPECT_EQ(ToHex(router.Route(Start, faults).ToEngine), std::string(Read) + " " + Read);
    EXPECT_TRUE(router.TakeAnswers(Start).empty()) << "the first read is not answered yet";

    router.EngineReplied(Start + Millis{5});
    const auto answers = router.TakeAnswers(Start + Millis{5});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(ToHex(answers[0]), WriteRefused);

    // This reply belongs to the second read; after it nothing is queued and no deadline remains.
    router.EngineReplied(Start + Millis{6});
    EXPECT_TRUE(router.TakeAnswers(Start + Millis{6}).empty());
    EXPECT_FALSE(router.NextDeadline());
}

TEST(RequestRouterTest, AnAnswerStopsWaitingForAnEngineThatNeverReplies)
{
    RequestRouter router(1);
    router.Receive(Start, FromHex(std::string(Read) + " " + Write));
    router.Route(Start, Faults("exception:write"));
    // The wait ends exactly at the deadline: one millisecond earlier nothing is handed out, at
    // EngineGiveUp itself the answer is.
    ASSERT_EQ(router.NextDeadline(), Start + RequestRouter::EngineGiveUp);
    EXPECT_TRUE(router.TakeAnswers(Start + RequestRouter::EngineGiveUp - Millis{1}).empty());
    const auto answers = router.TakeAnswers(Start + RequestRouter::EngineGiveUp);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(ToHex(answers[0]), WriteRefused);
}

TEST(RequestRouterTest, APartFrameWaitsForItsRestOrForTheLineToGoQuiet)
{
    const FaultInjector faults = Faults("exception:write");
    const Bytes write = FromHex(Write);
    RequestRouter router(1);

    // Five of the write's eight bytes: too few to judge, so they are held until the rest arrives
    // or PartQuiet runs out.
    router.Receive(Start, std::span(write).first(5));
    EXPECT_TRUE(router.Route(Start + Millis{1}, faults).ToEngine.empty());
    EXPECT_EQ(router.NextDeadline(), Start + RequestRouter::PartQuiet);
    router.Receive(Start + Millis{10}, std::span(write).subspan(5));
    const RequestRouter::Routed whole = router.Route(Start + Millis{10}, faults);
    EXPECT_TRUE(whole.ToEngine.empty());
    ASSERT_EQ(whole.Refused.size(), 1u) << "the two parts are one write";
    // Refused holds the request as it came in, not the answer to it.
    EXPECT_EQ(whole.Refused[0], write);

    // This time the rest never comes. The part is still held after 19 ms and goes to the engine
    // unchanged after 20 ms, so unfinished bytes are passed on and not dropped.
    router.Receive(Start + Millis{50}, std::span(write).first(3));
    EXPECT_TRUE(router.Route(Start + Millis{69}, faults).ToEngine.empty());
    EXPECT_EQ(ToHex(router.Route(Start + Millis{70}, faults).ToEngine), "01 06 00");
    EXPECT_FALSE(router.NextDeadline());
}

TEST(RequestRouterTest, ClearForgetsWhatCameInAndTheAnswersWaiting)
{
    RequestRouter router(1);
    const FaultInjector faults = Faults("exception:write");
    router.Receive(Start, FromHex(std::string(Read) + " " + Write));
    router.Route(Start, faults);
    // Leaves both kinds of state in the router before Clear: an answer queued behind the read and
    // a part frame not yet routed.
    router.Receive(Start, FromHex("01 06"));
    router.Clear();
    EXPECT_FALSE(router.NextDeadline());
    // Both checks use times at which leftovers would have shown: the answer would be due at
    // EngineGiveUp, and the part would have been passed on well before 100 ms.
    EXPECT_TRUE(router.TakeAnswers(Start + RequestRouter::EngineGiveUp).empty());
    EXPECT_TRUE(router.Route(Start + Millis{100}, faults).ToEngine.empty());
}

} // namespace
} // namespace kv9::sim
