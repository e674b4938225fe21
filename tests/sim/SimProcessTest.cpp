#include "SimHarness.h"

#include "RegisterMap.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace kv9::sim::test {
namespace {

// A simulator with the model frozen, so every read returns the fixture until something writes.
class SimLineTest : public ::testing::Test
{
protected:
    void Start(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args{"--static", "--seed", "7"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_sim.emplace(args);
        ASSERT_FALSE(m_sim->Port().empty()) << "no 'port: PATH' line from kv9-sim";
        m_line.emplace(m_sim->Port());
        ASSERT_TRUE(m_line->IsOpen()) << m_sim->Port();
    }

    static void ExpectFixturePayload(const Bytes &reply, int start)
    {
        ASSERT_EQ(reply.size(), 25u) << ToHex(reply);
        EXPECT_EQ(ToHex({reply.begin(), reply.begin() + 3}), "01 03 14");
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(ReplyRegister(reply, k), DefaultRegisters[start + k])
                << "register " << start + k;
    }

    static void ExpectFixtureReply(const Bytes &reply, int start)
    {
        ExpectFixturePayload(reply, start);
        EXPECT_TRUE(HasGoodCrc(reply)) << ToHex(reply);
    }

    void SetFault(const std::string &mode)
    {
        ASSERT_EQ(m_sim->Command("fault " + mode), "fault: " + mode);
    }

    // Declared in this order so that the line is closed before the simulator is killed.
    std::optional<SimProcess> m_sim;
    std::optional<SerialLine> m_line;
};

TEST_F(SimLineTest, TheFourPollRequestsAreAnsweredWithTheFixture)
{
    struct Row
    {
        const char *Request;
        std::uint8_t Start;
    };
    // The panel's poll frames as they appear on the line, written out by hand.
    const Row rows[] = {
        {"01 03 00 00 00 0A C5 CD", 0},
        {"01 03 00 0A 00 0A E5 CF", 10},
        {"01 03 00 14 00 0A 85 C9", 20},
        {"01 03 00 23 00 0A 34 07", 35},
    };
    Start();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Request);
        ASSERT_EQ(ToHex(ReadRequest(1, row.Start)), row.Request);
        ExpectFixtureReply(m_line->Transact(FromHex(row.Request), 25), row.Start);
    }
}

TEST_F(SimLineTest, WritesAreEchoedAndTakeEffect)
{
    struct Row
    {
        std::uint8_t Register;
        std::uint16_t Value;
        Bytes Request;
    };
    const Row rows[] = {
        {3, 0, FromHex("01 06 00 03 00 00 79 CA")}, // stop: the fixture is running
        {3, 1, FromHex("01 06 00 03 00 01 B8 0A")}, {0, 9000, WriteRequest(1, 0, 9000)},
        {36, 700, WriteRequest(1, 36, 700)},        {42, 65531, WriteRequest(1, 42, 65531)},
    };
    Start();
    for (const auto &row : rows) {
        SCOPED_TRACE(ToHex(row.Request));
        EXPECT_EQ(m_line->Transact(row.Request, 8), row.Request);

        const std::uint8_t start = row.Register < 10   ? 0
                                   : row.Register < 20 ? 10
                                   : row.Register < 35 ? 20
                                                       : 35;
        const Bytes reply = m_line->Transact(ReadRequest(1, start), 25);
        ASSERT_EQ(reply.size(), 25u);
        EXPECT_EQ(ReplyRegister(reply, row.Register - start), row.Value);
        EXPECT_EQ(m_sim->Command("get " + std::to_string(row.Register)),
                  "r" + std::to_string(row.Register) + ": " + std::to_string(row.Value));
    }
}

TEST_F(SimLineTest, ConsoleSetIsSeenOnTheLine)
{
    Start();
    ASSERT_EQ(m_sim->Command("set 12 75"), "r12: 75");
    const Bytes reply = m_line->Transact(ReadRequest(1, 10), 25);
    ASSERT_EQ(reply.size(), 25u);
    EXPECT_EQ(ReplyRegister(reply, 2), 75);
}

// As on a multi-drop line: a request for another address goes unanswered, and the frame that
// follows it is that other controller's reply, which libmodbus lets pass too.
TEST_F(SimLineTest, OnlyItsOwnSlaveAddressIsAnswered)
{
    Start({"--slave", "7"});
    m_line->Write(ReadRequest(1, 0));
    EXPECT_TRUE(m_line->Read(1, 300ms).empty());
    Bytes otherReply{0x01, 0x03, 0x14};
    otherReply.resize(23);
    m_line->Write(WithCrc(otherReply));
    EXPECT_TRUE(m_line->Read(1, 300ms).empty());

    const Bytes reply = m_line->Transact(ReadRequest(7, 0), 25);
    ASSERT_EQ(reply.size(), 25u);
    EXPECT_EQ(reply[0], 7);
    EXPECT_TRUE(HasGoodCrc(reply));
}

TEST_F(SimLineTest, CrcFaultCorruptsEveryNthReplyOnly)
{
    struct Row
    {
        const char *Mode;
        std::vector<bool> GoodCrc;
    };
    const Row rows[] = {
        {"crc:1", {false, false, false}},
        {"crc:3", {true, true, false, true, true, false}},
    };
    Start();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Mode);
        SetFault(row.Mode);
        for (bool good : row.GoodCrc) {
            const Bytes reply = m_line->Transact(ReadRequest(1, 0), 25);
            ExpectFixturePayload(reply, 0);
            EXPECT_EQ(HasGoodCrc(reply), good) << ToHex(reply);
        }
    }
}

TEST_F(SimLineTest, SilentControllerAnswersNothingUntilTheFaultIsCleared)
{
    Start({"--fault", "silent"});
    m_line->Write(ReadRequest(1, 0));
    EXPECT_TRUE(m_line->Read(1, 300ms).empty());
    SetFault("none");
    ExpectFixtureReply(m_line->Transact(ReadRequest(1, 0), 25), 0);
}

TEST_F(SimLineTest, DelayedReplyArrivesWholeButLate)
{
    Start();
    SetFault("delay:300");
    const auto sent = Clock::now();
    m_line->Write(ReadRequest(1, 0));
    const auto chunks = m_line->ReadChunks(25, 3s);
    ASSERT_FALSE(chunks.empty());
    EXPECT_GT(chunks.front().At - sent, 150ms);
    ExpectFixtureReply(Join(chunks), 0);
}

TEST_F(SimLineTest, SplitReplyComesInTwoPartsWithAGapOverTheSilenceLimit)
{
    Start();
    SetFault("split:300");
    m_line->Write(ReadRequest(1, 35));
    const auto chunks = m_line->ReadChunks(25, 3s);
    ExpectFixtureReply(Join(chunks), 35);

    std::size_t before = 0;
    std::size_t beforeWidestGap = 0;
    Clock::duration widestGap{};
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        before += chunks[i - 1].Data.size();
        if (chunks[i].At - chunks[i - 1].At > widestGap) {
            widestGap = chunks[i].At - chunks[i - 1].At;
            beforeWidestGap = before;
        }
    }
    EXPECT_GT(widestGap, 100ms);
    EXPECT_GT(beforeWidestGap, 0u);
    EXPECT_LT(beforeWidestGap, 25u);
}

TEST_F(SimLineTest, NoiseBurstFollowsTheReplyAfterASilence)
{
    Start();
    SetFault("noise:1");
    m_line->Write(ReadRequest(1, 0));
    const auto reply = m_line->ReadChunks(25, 2s);
    ExpectFixtureReply(Join(reply), 0);
    ASSERT_FALSE(reply.empty());

    const auto noise = m_line->ReadChunks(64, 1s, 100ms);
    ASSERT_FALSE(noise.empty());
    EXPECT_GT(noise.front().At - reply.back().At, 100ms);
    const Bytes burst = Join(noise);
    EXPECT_GE(burst.size(), 3u);
    EXPECT_LE(burst.size(), 9u);
}

TEST_F(SimLineTest, DroppedLineGoesAwayAndComesBackAtTheSamePath)
{
    TempDir dir;
    const std::string link = dir / "kv9";
    Start({"--link", link});
    ASSERT_EQ(m_sim->Port(), link);
    SetFault("drop-line:600");

    ExpectFixtureReply(m_line->Transact(ReadRequest(1, 0), 25), 0);
    ASSERT_EQ(m_sim->ReadLine(), "line: down");
    EXPECT_TRUE(m_line->HungUp(2s));
    struct stat st = {};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link stays while the line is down";

    ASSERT_EQ(m_sim->ReadLine(), "port: " + link);
    m_line.emplace(link);
    ASSERT_TRUE(m_line->IsOpen());
    ExpectFixtureReply(m_line->Transact(ReadRequest(1, 0), 25), 0);
    EXPECT_EQ(m_sim->ReadLine(300ms), std::nullopt) << "the line goes away only once";
}

TEST(SimDynamicTest, RunningControllerFollowsAWrittenInputUpToTheMaximumLimit)
{
    SimProcess sim({"--seed", "3"});
    ASSERT_FALSE(sim.Port().empty());
    SerialLine line(sim.Port());
    ASSERT_TRUE(line.IsOpen());
    const Bytes write = WriteRequest(1, Reg::Input, 9500);
    ASSERT_EQ(line.Transact(write, 8), write);

    std::uint16_t output = 0;
    std::uint16_t alarms = 0;
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
        const Bytes reply = line.Transact(ReadRequest(1, 10), 25);
        ASSERT_EQ(reply.size(), 25u);
        output = ReplyRegister(reply, Reg::OutputLevel - 10);
        alarms = ReplyRegister(reply, Reg::Alarms - 10);
        if (output > 700)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(output, 700);
    EXPECT_LE(output, DefaultRegisters[Reg::MaxOutput]);
    EXPECT_TRUE(alarms & Alarm::PowerLimit);
}

struct StopRow
{
    const char *Name;
    void (*Stop)(SimProcess &);
};

void PrintTo(const StopRow &row, std::ostream *os)
{
    *os << row.Name;
}

class SimStopTest : public ::testing::TestWithParam<StopRow>
{
};

TEST_P(SimStopTest, StopsCleanlyAndRemovesItsLink)
{
    TempDir dir;
    const std::string link = dir / "kv9";
    SimProcess sim({"--link", link});
    ASSERT_EQ(sim.Port(), link);
    GetParam().Stop(sim);
    EXPECT_EQ(sim.WaitExit(), 0);
    struct stat st = {};
    EXPECT_NE(lstat(link.c_str(), &st), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SimStopTest,
    ::testing::Values(StopRow{"QuitCommand", [](SimProcess &s) { s.Send("quit"); }},
                      StopRow{"EndOfInput", [](SimProcess &s) { s.CloseInput(); }},
                      StopRow{"Sigterm", [](SimProcess &s) { s.Signal(SIGTERM); }},
                      StopRow{"Sigint", [](SimProcess &s) { s.Signal(SIGINT); }}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(SimLinkTest, ReplacesAnOldLinkButNeverAFile)
{
    TempDir dir;
    const std::string stale = dir / "stale";
    std::filesystem::create_symlink("/nonexistent/pts", stale);
    {
        SimProcess sim({"--link", stale});
        ASSERT_EQ(sim.Port(), stale);
        EXPECT_TRUE(std::filesystem::read_symlink(stale).string().starts_with("/dev/pts/"));
        SerialLine line(stale);
        EXPECT_TRUE(line.IsOpen());
    }

    const std::string file = dir / "file";
    std::ofstream(file) << "keep me";
    SimProcess sim({"--link", file});
    EXPECT_TRUE(sim.Port().empty());
    EXPECT_NE(sim.WaitExit(), 0);
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    std::string content;
    std::getline(std::ifstream(file), content);
    EXPECT_EQ(content, "keep me");
}

} // namespace
} // namespace kv9::sim::test
