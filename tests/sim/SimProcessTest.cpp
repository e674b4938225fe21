/*
 * Launches kv9-sim as a child process and checks what it does from outside: the frames on its
 * pseudo-terminal, the answers on its console, its log and its exit code. Tests on the shared
 * fixture call Start first, which brings up the simulator and opens the port it printed; after
 * that, frames go through m_line and console commands through m_sim, and the two views are often
 * checked against each other. Silence is proved by waiting a fixed time for a byte that must not
 * come. Timing checks on replies hold a lower bound, so a slow machine does not fail them. The
 * parameterised suites add a table of rows to the same fixture, each row giving the arguments and
 * the expected result.
 */
#include "SimHarness.h"

#include "Faults.h"
#include "RegisterMap.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace kv9::sim::test {
namespace {

// A simulator with the model frozen, so every read returns the fixture until something writes.
class SimLineTest : public ::testing::Test
{
protected:
    // Has to run before anything touches m_sim or m_line, since both are empty until then. The
    // extra arguments follow the fixed ones, so a test adds to the frozen setup and does not
    // replace it.
    void Start(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args{"--static", "--seed", "7"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_sim.emplace(args);
        ASSERT_FALSE(m_sim->Port().empty()) << "no 'port: PATH' line from kv9-sim";
        // The path comes from the simulator's own "port:" line, so this works both for a terminal
        // name that changes from run to run and for a fixed --link name.
        m_line.emplace(m_sim->Port());
        ASSERT_TRUE(m_line->IsOpen()) << m_sim->Port();
    }

    // Leaves the CRC unchecked so that the CRC fault test can show that only the checksum was
    // spoiled. The header is fixed to controller 1, function 3 and 0x14 = 20 data bytes, so
    // replies from other addresses need their own checks.
    static void ExpectFixturePayload(const Bytes &reply, int start)
    {
        // A fatal check, because the indexing below needs the full frame: 3 header bytes, 20 data
        // bytes and 2 of CRC make 25.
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

    // `answer` is the console's answer when it differs from the mode as typed.
    void SetFault(const std::string &mode, std::optional<std::string> answer = {})
    {
        // Waiting for the console's answer also keeps the order: the simulator has dealt with the
        // command before the test writes its next frame to the line.
        ASSERT_EQ(m_sim->Command("fault " + mode), "fault: " + answer.value_or(mode));
    }

    // Three exchanges: each reply comes whole, and its first byte no sooner than `atLeast`
    // after its request was written. Only the lower bound is held: on a loaded machine a reply
    // may come late, never early.
    template <typename Duration>
    void ExpectRepliesNoSoonerThan(const Bytes &request, std::size_t replyLength, Duration atLeast)
    {
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            // Taken before the write, so the measured time can only come out longer than the
            // simulator's own wait and the lower bound cannot fail by accident.
            const auto sent = Clock::now();
            m_line->Write(request);
            const auto chunks = m_line->ReadChunks(replyLength, 3s);
            // Stops here on a short reply; past this point at least one chunk exists, so front()
            // below is valid.
            ASSERT_EQ(Join(chunks).size(), replyLength);
            EXPECT_GE(chunks.front().At - sent, atLeast);
        }
    }

    // Declared in this order so that the line is closed before the simulator is killed.
    std::optional<SimProcess> m_sim;
    // Both are optional because a test chooses its arguments in its body, after the fixture has
    // been built. The dropped-line test also puts a second opening of the terminal in place of the
    // first.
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
    // Each frame is address, function, start register, register count and CRC with its low byte
    // first. In the last row 0x23 is register 35 and 0x0A asks for ten registers.
    Start();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Request);
        // Holds the harness's ReadRequest against the handwritten bytes, so the tests that build
        // their requests with it rest on a checked encoder.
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
    // Register 3 is stopped first and then started again, so both writes change something. 65531
    // is above 32767 and shows that a value with the top bit set comes back unchanged.
    const Row rows[] = {
        {3, 0, FromHex("01 06 00 03 00 00 79 CA")}, // stop: the fixture is running
        {3, 1, FromHex("01 06 00 03 00 01 B8 0A")}, {0, 9000, WriteRequest(1, 0, 9000)},
        {36, 700, WriteRequest(1, 36, 700)},        {42, 65531, WriteRequest(1, 42, 65531)},
    };
    Start();
    for (const auto &row : rows) {
        SCOPED_TRACE(ToHex(row.Request));
        EXPECT_EQ(m_line->Transact(row.Request, 8), row.Request);

        // Picks the poll block that holds the register: 42 falls in the block from 35, at offset
        // 7. A block is ten registers long, so a row for 30 to 34 would land past the end of the
        // block from 20 and needs another start here.
        const std::uint8_t start = row.Register < 10   ? 0
                                   : row.Register < 20 ? 10
                                   : row.Register < 35 ? 20
                                                       : 35;
        const Bytes reply = m_line->Transact(ReadRequest(1, start), 25);
        ASSERT_EQ(reply.size(), 25u);
        EXPECT_EQ(ReplyRegister(reply, row.Register - start), row.Value);
        // Reads the same register through the console as well, which shows that the line and the
        // console work on one set of values.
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
    // Register 12 is the third of the block that starts at 10, hence offset 2.
    EXPECT_EQ(ReplyRegister(reply, 2), 75);
}

// As on a multi-drop line: a request for another address goes unanswered, and the frame that
// follows it is that other controller's reply, which libmodbus lets pass too.
TEST_F(SimLineTest, OnlyItsOwnSlaveAddressIsAnswered)
{
    Start({"--slave", "7"});
    m_line->Write(ReadRequest(1, 0));
    EXPECT_TRUE(m_line->Read(1, 300ms).empty());
    // Three header bytes filled up with zeros to 23, and two of CRC, give the 25 bytes of a normal
    // ten-register reply from controller 1.
    Bytes otherReply{0x01, 0x03, 0x14};
    otherReply.resize(23);
    m_line->Write(WithCrc(otherReply));
    EXPECT_TRUE(m_line->Read(1, 300ms).empty());

    // After 33 bytes meant for or sent by another controller, the simulator must still find the
    // start of a request to its own address.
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
    // With crc:3 the third and the sixth reply are spoiled and the ones between are good; with
    // crc:1 each reply is.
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
            // The values must be right even in a spoiled reply, so a wrong CRC is the only
            // difference the panel can see.
            ExpectFixturePayload(reply, 0);
            EXPECT_EQ(HasGoodCrc(reply), good) << ToHex(reply);
        }
    }
}

TEST_F(SimLineTest, SilentControllerAnswersNothingUntilTheFaultIsCleared)
{
    // The fault is given on the command line here and cleared on the console, so the test also
    // shows that the console can undo a fault set at start.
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
    // Half the configured 300 ms is enough to tell a delayed reply from an immediate one.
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

    // One part may reach the reader in several chunks, so the split is looked for at the widest
    // gap and not at the first one. With chunks of 10, 2 and 13 bytes and the long pause before
    // the last, beforeWidestGap ends at 12.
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
    // A reply that came in a single chunk fails here, because the loop never runs and widestGap
    // stays zero.
    EXPECT_GT(widestGap, 100ms);
    // Together with the next check this requires bytes on both sides of the pause.
    EXPECT_GT(beforeWidestGap, 0u);
    EXPECT_LT(beforeWidestGap, 25u);
}

TEST_F(SimLineTest, NoiseBurstFollowsTheReplyAfterASilence)
{
    Start();
    SetFault("noise:1");
    m_line->Write(ReadRequest(1, 0));
    // Asks for exactly the reply's 25 bytes, so the burst that follows is left for the second
    // read.
    const auto reply = m_line->ReadChunks(25, 2s);
    ExpectFixtureReply(Join(reply), 0);
    ASSERT_FALSE(reply.empty());

    // 64 is well above the longest burst accepted below, so the read ends by 100 ms of quiet and
    // not by the count; a burst that is too long is therefore seen in full.
    const auto noise = m_line->ReadChunks(64, 1s, 100ms);
    ASSERT_FALSE(noise.empty());
    // Measured from the last chunk of the reply to the first of the noise, so the burst cannot be
    // taken for the tail of the reply.
    EXPECT_GT(noise.front().At - reply.back().At, 100ms);
    const Bytes burst = Join(noise);
    EXPECT_GE(burst.size(), 3u);
    EXPECT_LE(burst.size(), 9u);
}

TEST_F(SimLineTest, DroppedLineGoesAwayAndComesBackAtTheSamePath)
{
    TempDir dir;
    // A link gives the line a name that outlives one pseudo-terminal, which is what lets the test
    // look for the same path after the drop.
    const std::string link = dir / "kv9";
    Start({"--link", link});
    ASSERT_EQ(m_sim->Port(), link);
    SetFault("drop-line:600");

    // The exchange comes first on purpose: the reply still arrives whole, and only then does the
    // simulator report the line down.
    ExpectFixtureReply(m_line->Transact(ReadRequest(1, 0), 25), 0);
    ASSERT_EQ(m_sim->ReadLine(), "line: down");
    EXPECT_TRUE(m_line->HungUp(2s));
    // lstat looks at the link itself and not at its target, so a link left dangling would count as
    // still there.
    struct stat st = {};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link stays while the line is down";

    // The second "port:" line is the signal that the link exists again; opening it earlier could
    // find nothing at that path.
    ASSERT_EQ(m_sim->ReadLine(), "port: " + link);
    // The old descriptor belongs to the terminal that hung up, so the path has to be opened anew.
    // emplace destroys the old SerialLine before it builds the new one.
    m_line.emplace(link);
    ASSERT_TRUE(m_line->IsOpen());
    ExpectFixtureReply(m_line->Transact(ReadRequest(1, 0), 25), 0);
    EXPECT_EQ(m_sim->ReadLine(300ms), std::nullopt) << "the line goes away only once";
}

TEST_F(SimLineTest, ReplyHeaderFaultsKeepTheValuesAndAGoodCrc)
{
    struct Row
    {
        const char *Mode;
        const char *Answer; // the console's, with the default filled in
        const char *Header;
        int DataBytes;
    };
    // Each header differs from the normal 01 03 14 in one byte: the address, the function or the
    // byte count. 0x12 is 18 data bytes and 0x16 is 22, against the usual 20.
    const Row rows[] = {
        {"addr", "addr:2", "02 03 14", 20},       {"addr:9", "addr:9", "09 03 14", 20},
        {"func", "func:4", "01 04 14", 20},       {"count", "count:18", "01 03 12", 18},
        {"count:22", "count:22", "01 03 16", 22},
    };
    Start();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Mode);
        SetFault(row.Mode, row.Answer);
        Bytes expected = FromHex(row.Header);
        // Data byte n belongs to register n / 2, high byte at even n and low byte at odd n. A
        // count of 18 leaves out register 9, and a count of 22 adds one register of zeros after
        // the ten real ones.
        for (int n = 0; n < row.DataBytes; ++n) {
            const std::uint16_t value = n < 20 ? DefaultRegisters[n / 2] : 0;
            expected.push_back(static_cast<std::uint8_t>(n % 2 ? value & 0xFF : value >> 8));
        }
        // The CRC is worked out over the altered frame, so a receiver that checks only the CRC
        // would accept it; the header is what gives the fault away.
        expected = WithCrc(expected);
        EXPECT_EQ(ToHex(m_line->Transact(ReadRequest(1, 0), expected.size())), ToHex(expected));
        // Also catches a frame longer than its header says, since the surplus bytes would still be
        // waiting here.
        EXPECT_TRUE(m_line->Read(1, 100ms).empty()) << "one reply only";
    }
}

TEST_F(SimLineTest, RefusedRequestsAreAnsweredWithAnExceptionAndChangeNothing)
{
    // Reply and Register together choose the checks below: a null Reply means the request must
    // succeed, and a negative Register means there is no written value to look up. After is the
    // value the register must hold once the exchange is over, so for a refused write it is the old
    // one.
    struct Row
    {
        const char *Mode;
        Bytes Request;
        const char *Reply; // nothing: the usual echo or read reply
        int Register;      // written by the request, or -1 for a read
        std::uint16_t After;
    };
    // In this order: the last row shows that the write refused first does take effect once
    // nothing refuses it.
    const Row rows[] = {
        {"exception:write:2", WriteRequest(1, Reg::Sv, 700), "01 86 02 C3 A1", Reg::Sv, 600},
        {"exception:both:4", WriteRequest(1, Reg::RunState, 0), "01 86 04 43 A3", Reg::RunState,
         RunBit},
        {"exception:both:4", ReadRequest(1, 10), "01 83 04 40 F3", -1, 0},
        {"exception:read:2", ReadRequest(1, 0), "01 83 02 C0 F1", -1, 0},
        {"exception:read:2", WriteRequest(1, Reg::MaxOutput, 777), nullptr, Reg::MaxOutput, 777},
        {"exception:write:2", ReadRequest(1, 35), nullptr, -1, 0},
        {"none", WriteRequest(1, Reg::Sv, 700), nullptr, Reg::Sv, 700},
    };
    // All rows run against one simulator, so earlier writes stay in force. The plain read of the
    // block from 35 has to come before the last row, which changes Reg::Sv, register 36, in that
    // block.
    Start();
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.Mode) + ": " + ToHex(row.Request));
        SetFault(row.Mode);
        const bool read = row.Register < 0;
        if (row.Reply) {
            // An exception reply is five bytes: address, function with 0x80 added, exception code
            // and CRC. A refused write, function 6, thus answers 86, and a refused read, function
            // 3, answers 83.
            EXPECT_EQ(ToHex(m_line->Transact(row.Request, 5)), row.Reply);
        } else if (read) {
            // Byte 3 of a read request is the low byte of its start register, which tells which
            // part of the fixture to expect.
            ExpectFixtureReply(m_line->Transact(row.Request, 25), row.Request[3]);
        } else {
            EXPECT_EQ(ToHex(m_line->Transact(row.Request, 8)), ToHex(row.Request));
        }
        EXPECT_TRUE(m_line->Read(1, 100ms).empty()) << "one reply only";
        if (!read) {
            // Asked on the console because the fault is still in force, and under exception:both a
            // read on the line would be refused too.
            EXPECT_EQ(m_sim->Command("get " + std::to_string(row.Register)),
                      "r" + std::to_string(row.Register) + ": " + std::to_string(row.After));
        }
    }
}

// A slow line whose delay is lowered while two replies are still on their way: the later
// requests are answered only after them, never before.
TEST_F(SimLineTest, RepliesStayInOrderWhenTheDelayIsLoweredMidway)
{
    const std::uint8_t starts[] = {0, 10, 20, 35};
    Start();
    SetFault("delay:1200");
    // Requests go out about 50 ms apart. The first two replies are due near 1200 and 1250 ms,
    // while the delay is lowered near 100 ms, so the third and fourth would come first if each
    // reply kept only to its own delay.
    const auto sent = Clock::now();
    for (const std::uint8_t start : starts) {
        if (start == 20)
            SetFault("delay:0");
        m_line->Write(ReadRequest(1, start));
        // The engine has answered by then, so the first two replies wait under the long delay.
        std::this_thread::sleep_for(50ms);
    }
    const auto chunks = m_line->ReadChunks(4 * 25, 5s);
    ASSERT_FALSE(chunks.empty());
    // 600 ms lies well between the moment an overtaking reply would arrive, soon after the delay
    // is lowered, and the 1200 ms the first reply is held.
    EXPECT_GT(chunks.front().At - sent, 600ms) << "a reply overtook the delayed ones";
    const Bytes all = Join(chunks);
    // Four replies of 25 bytes each; the exact total has to hold before the slices below can be
    // cut.
    ASSERT_EQ(all.size(), 4 * 25u) << ToHex(all);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto at = all.begin() + static_cast<std::ptrdiff_t>(25 * i);
        // The four headers are alike, so it is the register values that show which block a slice
        // belongs to, and with it the order of the replies.
        ExpectFixtureReply(Bytes(at, at + 25), starts[i]);
    }
}

// What an end-to-end test needs to tell the slots apart: every register at its own value,
// which nothing but a write changes.
TEST_F(SimLineTest, EveryRegisterKeepsTheValueSetOnTheConsole)
{
    // Gives 40000 for register 0 and 41010 for register 10. The step of 101 keeps the values
    // distinct and changes the low byte from one register to the next, so a shift by one register
    // shows. The sum fits 16 bits up to register 252.
    const auto valueOf = [](int reg) { return static_cast<std::uint16_t>(40000 + 101 * reg); };
    Start();
    for (int reg = 0; reg < RegisterCount; ++reg) {
        const std::string r = std::to_string(reg);
        ASSERT_EQ(m_sim->Command("set " + r + " " + std::to_string(valueOf(reg))),
                  "r" + r + ": " + std::to_string(valueOf(reg)));
    }
    // A few of the model's 100 ms steps, had it been running.
    std::this_thread::sleep_for(300ms);
    // The extra start at 25 covers registers 30 to 34, which lie between the panel's blocks from
    // 20 and from 35.
    for (const std::uint8_t start : {0, 10, 20, 25, 35}) {
        const Bytes reply = m_line->Transact(ReadRequest(1, start), 25);
        ASSERT_EQ(reply.size(), 25u);
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(ReplyRegister(reply, k), valueOf(start + k)) << "register " << start + k;
    }
    // Asks the console once more after the reads on the line, so a read that altered a register
    // would show.
    for (int reg = 0; reg < RegisterCount; ++reg) {
        const std::string r = std::to_string(reg);
        EXPECT_EQ(m_sim->Command("get " + r), "r" + r + ": " + std::to_string(valueOf(reg)));
    }
}

TEST_F(SimLineTest, SeveralControllersAnswerEachWithTheirOwnValues)
{
    Start({"--slaves", "1-3,7"});
    for (const std::uint8_t address : {1, 2, 3, 7}) {
        SCOPED_TRACE(static_cast<int>(address));
        // The expected values come from the simulator's own ControllerRegisters, so this checks
        // that each address is served its own set, not what that set ought to contain.
        const RegisterFile expected = ControllerRegisters(address);
        const Bytes reply = m_line->Transact(ReadRequest(address, 35), 25);
        ASSERT_EQ(reply.size(), 25u) << ToHex(reply);
        EXPECT_EQ(reply[0], address);
        EXPECT_TRUE(HasGoodCrc(reply)) << ToHex(reply);
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(ReplyRegister(reply, k), expected[35 + k]) << "register " << 35 + k;
        const std::string a = std::to_string(address);
        // A console command that names an address gets that address at the front of its answer.
        EXPECT_EQ(m_sim->Command("get " + a + " 36"),
                  a + " r36: " + std::to_string(expected[Reg::Sv]));
    }

    // A write on the line and a set on the console each reach the one controller named.
    ASSERT_EQ(m_line->Transact(WriteRequest(3, Reg::Sv, 777), 8), WriteRequest(3, Reg::Sv, 777));
    ASSERT_EQ(m_sim->Command("set 7 36 555"), "7 r36: 555");
    // Controllers 1 and 2 must keep the 600 and 610 they started with; only 3, written on the
    // line, and 7, set on the console, have changed.
    const std::pair<std::uint8_t, std::uint16_t> sv[] = {{1, 600}, {2, 610}, {3, 777}, {7, 555}};
    for (const auto &[address, value] : sv) {
        SCOPED_TRACE(static_cast<int>(address));
        const Bytes reply = m_line->Transact(ReadRequest(address, 35), 25);
        ASSERT_EQ(reply.size(), 25u);
        EXPECT_EQ(ReplyRegister(reply, Reg::Sv - 35), value);
    }
    EXPECT_EQ(m_sim->Command("get 36"), "r36: 600") << "without an address: the first";
}

TEST_F(SimLineTest, AnAddressNotListedGetsNoAnswer)
{
    Start({"--slaves", "2-3"});
    // One address below the range, one just above it, and 247, the highest a Modbus device can
    // have.
    for (const std::uint8_t address : {1, 4, 247}) {
        m_line->Write(ReadRequest(address, 0));
        EXPECT_TRUE(m_line->Read(1, 300ms).empty()) << static_cast<int>(address);
    }
    // The line stays silent for an unknown address, but the console names the mistake.
    EXPECT_EQ(m_sim->Command("get 1 36"), "error: no controller at address 1");
    EXPECT_EQ(m_sim->Command("fault 4 silent"), "error: no controller at address 4");
    const Bytes reply = m_line->Transact(ReadRequest(3, 0), 25);
    ASSERT_EQ(reply.size(), 25u);
    EXPECT_EQ(reply[0], 3);
}

// What a controller sends to a read of block 0.
enum class Answer
{
    Good,
    Nothing,
    Refused, // exception 2
    // The same 25 bytes as Good, with the right address and value, and only the CRC wrong.
    BadCrc,
};

// Args take effect at start and the console commands run after that, in order. Expected then holds
// for the final state and is indexed by address minus one.
struct PerAddressRow
{
    const char *Name;
    std::vector<std::string> Args;                            // after --slaves 1-3
    std::vector<std::pair<std::string, std::string>> Console; // command, answer
    Answer Expected[3];                                       // of controllers 1, 2, 3
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in its
// messages instead of a dump of its bytes.
void PrintTo(const PerAddressRow &row, std::ostream *os)
{
    *os << row.Name;
}

class SimPerAddressFaultTest : public SimLineTest,
                               public ::testing::WithParamInterface<PerAddressRow>
{
};

TEST_P(SimPerAddressFaultTest, AffectsOnlyTheControllersNamed)
{
    const PerAddressRow &row = GetParam();
    std::vector<std::string> args{"--slaves", "1-3"};
    args.insert(args.end(), row.Args.begin(), row.Args.end());
    Start(args);
    for (const auto &[command, answer] : row.Console)
        ASSERT_EQ(m_sim->Command(command), answer);
    for (std::uint8_t address = 1; address <= 3; ++address) {
        SCOPED_TRACE(static_cast<int>(address));
        // Each controller is asked in turn on the same line, so a fault that leaked to a neighbour
        // shows as the wrong kind of answer for that address.
        switch (row.Expected[address - 1]) {
        case Answer::Nothing:
            m_line->Write(ReadRequest(address, 0));
            EXPECT_TRUE(m_line->Read(1, 300ms).empty());
            break;
        case Answer::Refused:
            // The five-byte refusal of a read: function 3 with 0x80 added, then code 2, which is
            // what exception:read stands for when no code is given.
            EXPECT_EQ(m_line->Transact(ReadRequest(address, 0), 5), WithCrc({address, 0x83, 0x02}));
            break;
        case Answer::Good:
        case Answer::BadCrc: {
            const Bytes reply = m_line->Transact(ReadRequest(address, 0), 25);
            ASSERT_EQ(reply.size(), 25u) << ToHex(reply);
            EXPECT_EQ(reply[0], address);
            EXPECT_EQ(ReplyRegister(reply, 0), DefaultRegisters[0]);
            EXPECT_EQ(HasGoodCrc(reply), row.Expected[address - 1] == Answer::Good);
            break;
        }
        }
        // Runs for silent controllers too, and keeps a stray frame from being read as the next
        // controller's answer.
        EXPECT_TRUE(m_line->Read(1, 50ms).empty()) << "one answer only";
    }
}

// A mode without an address applies to all controllers, and what is given later wins, so a fault
// for all can be lifted for one and a fault on one can be lifted for all. The last argument turns
// each Name into part of a test's name, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, SimPerAddressFaultTest,
    ::testing::Values(PerAddressRow{"SilentAtStart",
                                    {"--fault", "2:silent"},
                                    {},
                                    {Answer::Good, Answer::Nothing, Answer::Good}},
                      PerAddressRow{"ExceptionAtStart",
                                    {"--fault", "3:exception:read"},
                                    {},
                                    {Answer::Good, Answer::Good, Answer::Refused}},
                      PerAddressRow{"ForAllThenOneClearedAtStart",
                                    {"--fault", "crc", "--fault", "1:none"},
                                    {},
                                    {Answer::Good, Answer::BadCrc, Answer::BadCrc}},
                      PerAddressRow{"SilentOnTheConsole",
                                    {},
                                    {{"fault 2 silent", "2 fault: silent"}},
                                    {Answer::Good, Answer::Nothing, Answer::Good}},
                      PerAddressRow{"CrcOnTheConsole",
                                    {},
                                    {{"fault 1 crc", "1 fault: crc:1"}},
                                    {Answer::BadCrc, Answer::Good, Answer::Good}},
                      PerAddressRow{"ForAllOnTheConsoleThenOneCleared",
                                    {},
                                    {{"fault exception:read", "fault: exception:read:2"},
                                     {"fault 3 none", "3 fault: none"}},
                                    {Answer::Refused, Answer::Refused, Answer::Good}},
                      PerAddressRow{"OneAtStartClearedForAllOnTheConsole",
                                    {"--fault", "2:silent"},
                                    {{"fault none", "fault: none"}},
                                    {Answer::Good, Answer::Good, Answer::Good}}),
    [](const auto &info) { return std::string(info.param.Name); });

// AtLeast is the whole wait expected before the first byte of the reply, so it must include any
// delay fault that Args set besides the turnaround.
struct TurnaroundRow
{
    const char *Name;
    std::vector<std::string> Args;
    Bytes Request;
    std::size_t ReplyLength;
    std::chrono::milliseconds AtLeast;
};

void PrintTo(const TurnaroundRow &row, std::ostream *os)
{
    *os << row.Name;
}

class SimTurnaroundTest : public SimLineTest, public ::testing::WithParamInterface<TurnaroundRow>
{
};

TEST_P(SimTurnaroundTest, NoReplyStartsBeforeTheTurnaroundHasPassed)
{
    const TurnaroundRow &row = GetParam();
    Start(row.Args);
    ExpectRepliesNoSoonerThan(row.Request, row.ReplyLength, row.AtLeast);
}

// The turnaround must hold for the last of sixteen controllers and for exception replies as well
// as for normal ones. Where a delay fault is set too, the waits add up: 150 ms and 150 ms make 300
// ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimTurnaroundTest,
    ::testing::Values(
        TurnaroundRow{"OneController", {"--turnaround", "150"}, ReadRequest(1, 0), 25, 150ms},
        TurnaroundRow{"EachOfSixteen",
                      {"--slaves", "1-16", "--turnaround", "20"},
                      ReadRequest(16, 35),
                      25,
                      20ms},
        TurnaroundRow{"AnExceptionModesOwnAnswer",
                      {"--turnaround", "150", "--fault", "exception:write"},
                      WriteRequest(1, Reg::RunState, 1),
                      5,
                      150ms},
        TurnaroundRow{"ADelayComesOnTop",
                      {"--slaves", "4-5", "--turnaround", "150", "--fault", "5:delay:150"},
                      ReadRequest(5, 0),
                      25,
                      300ms}),
    [](const auto &info) { return std::string(info.param.Name); });

// One row describes both ends: baud, parity and stop bits go to the simulator as arguments and to
// the terminal through SetFormat. DataBits is not among those arguments, and every row uses 8.
struct WireRow
{
    const char *Name;
    std::vector<std::string> Args;
    int Baud;
    int DataBits;
    char Parity;
    int StopBits;
    Bytes Request;
    std::size_t ReplyLength;
    std::chrono::milliseconds Turnaround;
};

void PrintTo(const WireRow &row, std::ostream *os)
{
    *os << row.Name;
}

// Worked out here from the format, not from the simulator's own rule: a start bit, the data
// bits, the parity bit, the stop bits, for each byte of the request and of the reply.
std::chrono::nanoseconds HeldFor(const WireRow &row)
{
    // For 8N2 this is 1 + 8 + 0 + 2 = 11 bits a character, for 8N1 it is 10.
    const long long bits = 1 + row.DataBits + (row.Parity != 'N' ? 1 : 0) + row.StopBits;
    const long long bytes = static_cast<long long>(row.Request.size() + row.ReplyLength);
    // Multiplying before dividing keeps the fraction, and long long is needed because 33 bytes of
    // 11 bits already give 363,000,000,000 before the division. At 19200 baud that comes to about
    // 18.9 ms, and the 20 ms turnaround makes it 38.9 ms.
    return std::chrono::nanoseconds(bytes * bits * 1'000'000'000LL / row.Baud) + row.Turnaround;
}

class SimWireTimeTest : public SimLineTest, public ::testing::WithParamInterface<WireRow>
{
};

TEST_P(SimWireTimeTest, AReplyIsInOnlyOnceBothFramesHaveCrossedTheWire)
{
    const WireRow &row = GetParam();
    // The simulator is told the line's format; the master sets the same on its end.
    std::vector<std::string> args{"--wire-time", "--baud", std::to_string(row.Baud), "--parity",
                                  std::string(1, row.Parity), "--stop", std::to_string(row.StopBits)};
    args.insert(args.end(), row.Args.begin(), row.Args.end());
    Start(args);
    ASSERT_TRUE(m_line->SetFormat(row.Baud, row.DataBits, row.Parity, row.StopBits));
    // The bound applies to the first byte that arrives, so the simulator has to hold the whole
    // reply back until its last bit would have crossed a real wire.
    ExpectRepliesNoSoonerThan(row.Request, row.ReplyLength, HeldFor(row));
}

// At 1200 baud, 33 bytes take 275 ms with 10 bits a character and 302.5 ms with 11, so a parity or
// second stop bit left out of the account makes the reply 27.5 ms early and fails the bound. The
// exception row is 13 bytes, about 108.3 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimWireTimeTest,
    ::testing::Values(
        // 11 bits a character: 4.58 ms of request, 20 ms, 14.32 ms of reply.
        WireRow{"At19200_8N2AfterTheTurnaround", {"--turnaround", "20"}, 19200, 8, 'N', 2,
                ReadRequest(1, 0), 25, 20ms},
        WireRow{"EachOfSixteen", {"--slaves", "1-16", "--turnaround", "20"}, 19200, 8, 'N', 2,
                ReadRequest(16, 35), 25, 20ms},
        // Slow lines, where a bit a character more or less is tens of milliseconds.
        WireRow{"At1200_8N1", {}, 1200, 8, 'N', 1, ReadRequest(1, 0), 25, 0ms},
        WireRow{"At1200_8E1AParityBit", {}, 1200, 8, 'E', 1, ReadRequest(1, 0), 25, 0ms},
        WireRow{"At1200_8O1", {}, 1200, 8, 'O', 1, ReadRequest(1, 0), 25, 0ms},
        WireRow{"At1200_8N2TwoStopBits", {}, 1200, 8, 'N', 2, ReadRequest(1, 0), 25, 0ms},
        WireRow{"At9600_8E1", {"--turnaround", "20"}, 9600, 8, 'E', 1, ReadRequest(1, 10), 25, 20ms},
        WireRow{"AnExceptionReply", {"--fault", "exception:write"}, 1200, 8, 'N', 1,
                WriteRequest(1, Reg::RunState, 1), 5, 0ms}),
    [](const auto &info) { return std::string(info.param.Name); });

// The account is worked out from the frames and the format, so it is exact whatever the load:
// at 1200 baud 8_E_1, 8 bytes of request are 73.333 ms and 25 bytes of reply 229.167 ms.
// The console's account once it holds `part`; the last one asked when it never did within 5 s.
std::string AccountOnceItHolds(SimProcess &sim, std::string_view part)
{
    std::string account;
    // Asked again and again because frames written a moment ago may not be in the account yet. The
    // loop asks at least once, so the caller has a real answer to print even on failure.
    const auto deadline = Clock::now() + 5s;
    do
        account = sim.Command("line");
    while (account.find(part) == std::string::npos && Clock::now() < deadline);
    return account;
}

TEST_F(SimLineTest, TheLineCommandTellsHowLongTheWireCarriedFrames)
{
    Start({"--wire-time", "--slaves", "1-2", "--baud", "1200", "--format", "8_E_1"});
    ASSERT_TRUE(m_line->SetFormat(1200, 8, 'E', 1));
    EXPECT_EQ(ToHex(m_line->Transact(ReadRequest(1, 0), 25)).substr(0, 8), "01 03 14");
    std::string account = m_sim->Command("line");
    // 73.333 and 229.167 ms add up to 302.500. Only the first 24 characters are compared, because
    // the elapsed time that follows differs from run to run.
    EXPECT_EQ(account.substr(0, 24), "line: busy 302.500 ms in");
    EXPECT_NE(account.find("ms, requests 1, replies 1, overlaps 0"), std::string::npos) << account;

    // Requests nobody answers are on the wire all the same; two written at once would have met
    // there, and their time counts once. (Written once the reply is in, when the wire is free.)
    Bytes two = ReadRequest(8, 0);
    const Bytes other = ReadRequest(9, 0);
    two.insert(two.end(), other.begin(), other.end());
    m_line->Write(two);
    // No reply will come to show that the requests were taken in, so the account itself is polled.
    // The comma in the searched text keeps a count such as 30 from matching.
    account = AccountOnceItHolds(*m_sim, "requests 3,");
    // One more request time on top of the first exchange, 302.500 + 73.333, although two requests
    // were written: they share the wire for the same stretch and are counted as one overlap.
    EXPECT_EQ(account.substr(0, 24), "line: busy 375.833 ms in");
    EXPECT_NE(account.find("requests 3, replies 1, overlaps 1"), std::string::npos) << account;
    // And by the address they name, served or not.
    EXPECT_EQ(m_sim->Command("line 1"), "1 line: requests 1");
    // Controller 2 is served but was never asked, while 9 is not served and still has its request
    // counted.
    EXPECT_EQ(m_sim->Command("line 2"), "2 line: requests 0");
    EXPECT_EQ(m_sim->Command("line 9"), "9 line: requests 1");
}

TEST_F(SimLineTest, WithoutWireTimeTheLineCommandSaysSo)
{
    Start();
    EXPECT_EQ(m_sim->Command("line"), "error: the wire's time is kept with --wire-time only");
}

TEST(SimCommandLineTest, RefusesControllersItCannotServe)
{
    // Covers addresses outside 1 to 247, a range that runs backwards, an address listed twice,
    // options that exclude each other, faults for addresses not served, turnarounds outside the
    // accepted range, a value given to a plain switch and a format that is not offered.
    const std::vector<std::string> rows[] = {
        {"--slaves", "0"},
        {"--slaves", "1-248"},
        {"--slaves", "3-1"},
        {"--slaves", "1-3,2"},
        {"--slave", "2", "--slaves", "1-3"},
        {"--slaves", "1-3", "--fault", "4:silent"},
        {"--fault", "2:silent"},
        {"--turnaround", "-1"},
        {"--turnaround", "60001"},
        {"--wire-time", "--port", "/dev/null"},
        {"--wire-time=1"},
        {"--format", "8_E_2"},
    };
    for (const auto &args : rows) {
        std::string line;
        for (const auto &arg : args)
            line += arg + " ";
        SCOPED_TRACE(line);
        // A refused command line never prints "port:", so the constructor returns with an empty
        // Port() and the exit code tells the rest.
        SimProcess sim(args);
        EXPECT_TRUE(sim.Port().empty());
        EXPECT_EQ(sim.WaitExit(), 2);
    }
}

TEST(SimHelpTest, ListsEveryFaultModeWithItsDefault)
{
    SimProcess sim({"--help"});
    EXPECT_TRUE(sim.Port().empty());
    std::vector<std::string> lines;
    // Reads until the output ends before asking for the exit code, so the child cannot get stuck
    // on a full pipe while the test waits for it.
    while (const auto line = sim.ReadLine())
        lines.push_back(*line);
    EXPECT_EQ(sim.WaitExit(), 0);

    for (const std::string_view name : FaultModeNames()) {
        SCOPED_TRACE(name);
        // An entry starts with its name two spaces in, and goes on in the lines indented deeper.
        std::string entry;
        for (std::size_t i = 0; i < lines.size() && entry.empty(); ++i) {
            const std::string &line = lines[i];
            if (!line.starts_with("  " + std::string(name)))
                continue;
            // The character after the name must end it, so that a mode is not matched by a longer
            // one that begins the same way. A line holding nothing but the name counts as ended by
            // a space.
            const char next = line.size() > name.size() + 2 ? line[name.size() + 2] : ' ';
            if (next != ' ' && next != ':' && next != '[')
                continue;
            entry = line;
            // Lines indented by three or more spaces belong to the entry and are joined to it, so
            // a default mentioned further down is found too.
            for (std::size_t j = i + 1; j < lines.size() && lines[j].starts_with("   "); ++j)
                entry += " " + lines[j];
        }
        ASSERT_FALSE(entry.empty()) << "not listed";
        // The parser decides which modes take a number, by trying name:1. The help must mention a
        // default for those and must not for the others, so a new mode is checked without a change
        // here.
        const bool takesNumber = ParseFaultMode(std::string(name) + ":1").has_value();
        EXPECT_EQ(entry.find("(default") != std::string::npos, takesNumber) << entry;
    }
}

// Every log line carries the wall-clock time, and "sent" says when the reply's last byte left:
// after the turnaround, not when the request was served.
TEST(SimTimestampsTest, StampEveryLineAndTellWhenAReplyLeft)
{
    // Declared before the simulator so that it is destroyed after it: the child has ended by the
    // time the directory with its log is removed.
    TempDir dir;
    const std::string log = dir / "stderr";
    SimProcess sim({"--static", "--seed", "7", "--log-replies", "--timestamps", "--turnaround", "50"},
                   log);
    ASSERT_FALSE(sim.Port().empty());
    SerialLine line(sim.Port());
    ASSERT_TRUE(line.IsOpen());
    // The log's stamps are wall-clock time, so they are compared with CLOCK_REALTIME and not with
    // the steady Clock used for the other waits.
    const auto wall = [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    };
    const double before = wall();
    ASSERT_EQ(line.Transact(ReadRequest(1, 35), 25).size(), 25u);

    // The "sent" line is written just after the reply's bytes.
    std::vector<std::string> lines;
    const auto deadline = Clock::now() + 5s;
    // Reads the log afresh on each pass. Checking how the last line ends makes sure that a line
    // still being written is not taken for the finished one.
    while (Clock::now() < deadline) {
        lines.clear();
        std::ifstream in(log);
        for (std::string text; std::getline(in, text);)
            lines.push_back(text);
        if (lines.size() >= 2 && lines.back().ends_with("] sent: reply"))
            break;
        std::this_thread::sleep_for(10ms);
    }
    const double after = wall();
    // One exchange must log exactly two lines, the reply being served and then its being sent.
    ASSERT_EQ(lines.size(), 2u);
    const auto stampOf = [](const std::string &text) {
        EXPECT_TRUE(text.starts_with("kv9-sim: [")) << text;
        const std::size_t open = text.find('[');
        const std::size_t close = text.find("] ");
        // Ten digits, the point and six decimals are 17 characters, so the brackets around them
        // lie 18 apart.
        EXPECT_EQ(close - open, 18u) << "seconds with six decimals: " << text;
        return std::stod(text.substr(open + 1, close - open - 1));
    };
    EXPECT_NE(lines[0].find("] reply: 35: "), std::string::npos) << lines[0];
    const double served = stampOf(lines[0]);
    const double sent = stampOf(lines[1]);
    EXPECT_GE(served, before);
    // The reply must leave about one turnaround after it was served; the bound asks for 45 of the
    // 50 ms.
    EXPECT_GE(sent, served + 0.045);
    EXPECT_LE(sent, after);
}

TEST(SimDynamicTest, RunningControllerFollowsAWrittenInputUpToTheMaximumLimit)
{
    // Started without --static, so here the model moves and the output may change between reads.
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
        // Output and alarms are taken from the same reply, so the alarm checked below belongs to
        // the output level that ended the loop.
        output = ReplyRegister(reply, Reg::OutputLevel - 10);
        alarms = ReplyRegister(reply, Reg::Alarms - 10);
        if (output > 700)
            break;
        std::this_thread::sleep_for(100ms);
    }
    // The three checks together say that the output rose past 700, stopped at or below the
    // fixture's maximum, and that the limit was reported as an alarm. The test therefore needs a
    // default maximum above 700.
    EXPECT_GT(output, 700);
    EXPECT_LE(output, DefaultRegisters[Reg::MaxOutput]);
    EXPECT_TRUE(alarms & Alarm::PowerLimit);
}

// Stop is a plain function pointer, so the lambdas in the table must not capture anything.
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
    // WaitExit gives no value for a child that did not end normally, so the two signal rows pass
    // only if the simulator handles the signal and then exits with 0 by itself.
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
    // The target does not exist, as with a link left behind by a simulator that was killed; the
    // link itself must still be found and replaced.
    std::filesystem::create_symlink("/nonexistent/pts", stale);
    {
        // The inner scope ends the first simulator before the second case begins.
        SimProcess sim({"--link", stale});
        ASSERT_EQ(sim.Port(), stale);
        EXPECT_TRUE(std::filesystem::read_symlink(stale).string().starts_with("/dev/pts/"));
        SerialLine line(stale);
        EXPECT_TRUE(line.IsOpen());
    }

    const std::string file = dir / "file";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the simulator starts.
    std::ofstream(file) << "keep me";
    SimProcess sim({"--link", file});
    EXPECT_TRUE(sim.Port().empty());
    EXPECT_NE(sim.WaitExit(), 0);
    // symlink_status does not follow links, so a link put in the file's place would fail here even
    // if it led to a regular file.
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    std::string content;
    std::getline(std::ifstream(file), content);
    EXPECT_EQ(content, "keep me");
}

} // namespace
} // namespace kv9::sim::test
