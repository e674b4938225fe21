#include "PollCycle.h"
#include "ReplyBuilder.h"
#include "Writes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

namespace {

using kv9::LinkEvent;
using kv9::LinkLamp;
using kv9::Millis;
using kv9::PieceKind;
using Bytes = std::vector<std::uint8_t>;

// The master's state driven by events on a clock of its own: poll ticks every 500 ms, and
// deliveries at a chosen time after the last tick (a prompt controller's reply is handled about
// 150 ms after its request: 13 ms on the line and 100 ms of silence).
class PollFixture : public testing::Test
{
protected:
    kv9::PanelState state;
    Millis tickTime = 0;
    std::optional<std::uint8_t> address = 1;
    std::vector<int> sentStarts; // -1 for a tick that sent nothing

    kv9::PollDecision Tick(bool comm = true)
    {
        tickTime += 500;
        const kv9::PollDecision d = kv9::Timer1Tick(state, comm, address, tickTime);
        sentStarts.push_back(d.Send ? d.Start : -1);
        if (d.Send)
            kv9::ReadSent(state, d.Phase, d.Address, tickTime);
        return d;
    }

    kv9::ReceiveOutcome Deliver(const Bytes &bytes, Millis after = 150)
    {
        return kv9::Comm1Receive(state, bytes.data(), bytes.size(), tickTime + after);
    }

    static PieceKind Only(const kv9::ReceiveOutcome &outcome)
    {
        EXPECT_EQ(outcome.Pieces.size(), 1u);
        return outcome.Pieces.empty() ? PieceKind::Late : outcome.Pieces.front().Kind;
    }
};

// Register r of the test controller holds 1000 + r, so a slot shows which register it came from.
std::array<std::uint16_t, 10> BlockValues(int phase)
{
    std::array<std::uint16_t, 10> v{};
    for (int k = 0; k < 10; ++k)
        v[k] = static_cast<std::uint16_t>(1000 + kv9::ReadBlockStart[phase] + k);
    return v;
}

Bytes Exception(std::uint8_t address, std::uint8_t function, std::uint8_t code)
{
    return Resealed({address, function, code, 0, 0});
}

TEST_F(PollFixture, GoodRepliesWalkTheFourBlocksOnePerTick)
{
    for (int i = 0; i < 5; ++i) {
        const auto d = Tick();
        ASSERT_TRUE(d.Send);
        EXPECT_EQ(d.Count, 10);
        const auto outcome = Deliver(GoodReply(TaggedValues(1)));
        EXPECT_EQ(outcome.Lamp, LinkLamp::Lit);
        EXPECT_EQ(Only(outcome), PieceKind::Stored);
    }
    EXPECT_EQ(sentStarts, (std::vector<int>{0, 10, 20, 35, 0}));
}

TEST_F(PollFixture, EachBlockStoresOnlyItsKeptRegisters)
{
    for (int phase = 0; phase < 4; ++phase) {
        Tick();
        Deliver(GoodReply(TaggedValues(static_cast<std::uint16_t>(phase + 1))));
    }
    const auto &img = state.RegisterImage;
    for (int r = 0; r < 45; ++r) {
        int expected = 0;
        if (r <= 9)
            expected = 100 + r;
        else if (r <= 15)
            expected = 200 + (r - 10);
        else if (r >= 20 && r <= 24)
            expected = 300 + (r - 20);
        else if (r >= 35)
            expected = 400 + (r - 35);
        EXPECT_EQ(img[r], expected) << "register " << r;
    }
}

TEST_F(PollFixture, ValuesAreStoredUnsignedAndZeroExtended)
{
    Tick();
    std::array<std::uint16_t, 10> v{};
    v[0] = 0xFFFF;
    v[9] = 0x8000;
    Deliver(GoodReply(v));
    EXPECT_EQ(state.RegisterImage[0], 65535);
    EXPECT_EQ(state.RegisterImage[9], 32768);
}

TEST_F(PollFixture, OnlyAGoodBlock2ReplyResetsMemo12)
{
    std::vector<bool> resets;
    for (int phase = 0; phase < 4; ++phase) {
        Tick();
        resets.push_back(Deliver(GoodReply(TaggedValues(1))).ResetMemo12);
    }
    EXPECT_EQ(resets, (std::vector<bool>{false, false, true, false}));
}

struct ReplyRow
{
    const char *name;
    std::function<Bytes()> delivery;
    std::vector<PieceKind> kinds;
    LinkLamp lamp;
    bool stored;
};

void PrintTo(const ReplyRow &row, std::ostream *os)
{
    *os << row.name;
}

class ReplyCheck : public PollFixture, public testing::WithParamInterface<ReplyRow>
{};

// A delivery answering the read of block 0 sent to slave 1. Only a reply from that slave, with
// function 03, 20 data bytes and a matching CRC is stored; anything else darkens the lamp and
// the block is asked for again.
TEST_P(ReplyCheck, IsStoredOnlyWhenEveryHeaderByteAndTheCrcFit)
{
    const ReplyRow row = GetParam();
    Tick();
    const auto outcome = Deliver(row.delivery());
    std::vector<PieceKind> kinds;
    for (const auto &piece : outcome.Pieces)
        kinds.push_back(piece.Kind);
    EXPECT_EQ(kinds, row.kinds);
    EXPECT_EQ(outcome.Lamp, row.lamp);
    EXPECT_EQ(state.RegisterImage[3], row.stored ? 1003 : 0);
    EXPECT_EQ(state.PhaseDone, row.stored ? 1 : 0);
    for (std::uint8_t b : state.RxBuffer)
        ASSERT_EQ(b, 0) << "RxBuffer is cleared after every delivery";
    Tick();
    EXPECT_EQ(sentStarts.back(), row.stored ? 10 : 0);
}

Bytes GoodBlock0()
{
    return GoodReply(BlockValues(0));
}

// A good reply whose last CRC byte is 0x00, cut by that byte: a zero-filled buffer would supply
// the missing byte, so only the length tells it from a whole reply.
Bytes ReplyMissingAZeroCrcByte()
{
    for (std::uint16_t seed = 0;; ++seed) {
        auto values = BlockValues(0);
        values[9] = seed;
        Bytes reply = GoodReply(values);
        if (reply[24] == 0x00) {
            reply.pop_back();
            return reply;
        }
    }
}

const ReplyRow kReplies[] = {
    {"Good", GoodBlock0, {PieceKind::Stored}, LinkLamp::Lit, true},
    {"FromAnotherSlave",
     [] {
         Bytes r = GoodBlock0();
         r[0] = 2;
         return Resealed(r);
     },
     {PieceKind::WrongAddress}, LinkLamp::Dark, false},
    {"OtherFunction",
     [] {
         Bytes r = GoodBlock0();
         r[1] = 0x04;
         return Resealed(r);
     },
     {PieceKind::WrongFunction}, LinkLamp::Dark, false},
    {"OtherByteCount",
     [] {
         Bytes r = GoodBlock0();
         r[2] = 0x12;
         return Resealed(r);
     },
     {PieceKind::WrongByteCount}, LinkLamp::Dark, false},
    {"BadCrc",
     [] {
         Bytes r = GoodBlock0();
         r[24] ^= 0x01;
         return r;
     },
     {PieceKind::BadCrc}, LinkLamp::Dark, false},
    {"ExceptionReply", [] { return Exception(1, 0x83, 0x02); }, {PieceKind::ReadException},
     LinkLamp::Dark, false},
    {"ExceptionWithBadCrc",
     [] {
         Bytes r = Exception(1, 0x83, 0x02);
         r[4] ^= 0xFF;
         return r;
     },
     {PieceKind::BadCrc}, LinkLamp::Dark, false},
    {"OneByteShortWithZeroCrcByte", ReplyMissingAZeroCrcByte, {PieceKind::Incomplete},
     LinkLamp::Dark, false},
    {"GoodThenNoise",
     [] {
         Bytes r = GoodBlock0();
         r.push_back(0xA5);
         return r;
     },
     {PieceKind::Stored, PieceKind::Incomplete}, LinkLamp::Lit, true},
    {"LateEchoAlone",
     [] {
         return Bytes{0x01, 0x06, 0x00, 0x03, 0x00, 0x01, 0xB8, 0x0A};
     },
     {PieceKind::UnexpectedEcho}, LinkLamp::Dark, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReplyCheck, testing::ValuesIn(kReplies),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PollFixture, SplitReplyIsRejectedPartByPart)
{
    Tick();
    const auto reply = GoodBlock0();
    EXPECT_EQ(Deliver({reply.begin(), reply.begin() + 12}, 150).Lamp, LinkLamp::Dark);
    EXPECT_EQ(Deliver({reply.begin() + 12, reply.end()}, 300).Lamp, LinkLamp::Dark);
    EXPECT_EQ(state.PhaseDone, 0);
    EXPECT_EQ(state.RegisterImage[0], 0);
}

struct LengthRow
{
    const char *name;
    std::size_t length;
    LinkLamp lamp;
};

void PrintTo(const LengthRow &row, std::ostream *os)
{
    *os << row.length << " bytes";
}

class DeliveryLength : public PollFixture, public testing::WithParamInterface<LengthRow>
{};

// A good reply padded with noise to the given length, or cut short to it. Nothing past the
// 255-byte buffer may be written or examined.
TEST_P(DeliveryLength, OnlyAWholeReplyIsStored)
{
    const LengthRow row = GetParam();
    Tick();
    auto bytes = GoodBlock0();
    bytes.resize(row.length, 0xA5);
    EXPECT_EQ(Deliver(bytes).Lamp, row.lamp);
    EXPECT_EQ(state.RegisterImage[0], row.lamp == LinkLamp::Lit ? 1000 : 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, DeliveryLength,
                         testing::Values(LengthRow{"Empty", 0, LinkLamp::Unchanged},
                                         LengthRow{"OneShort", 24, LinkLamp::Dark},
                                         LengthRow{"Exact", 25, LinkLamp::Lit},
                                         LengthRow{"OneOver", 26, LinkLamp::Lit},
                                         LengthRow{"FullBuffer", 255, LinkLamp::Lit},
                                         LengthRow{"LargestDelivery", 4096, LinkLamp::Lit}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PollFixture, ARepliesAndEchoInOneDeliveryAreSplitByFunctionCode)
{
    const auto pieces = kv9::SplitDelivery(
        [] {
            Bytes b = GoodBlock0();
            const Bytes echo{0x01, 0x06, 0x00, 0x03, 0x00, 0x01, 0xB8, 0x0A};
            const Bytes ex = Exception(1, 0x86, 0x02);
            b.insert(b.end(), echo.begin(), echo.end());
            b.insert(b.end(), ex.begin(), ex.end());
            b.push_back(0x01);
            return b;
        }()
            .data(),
        25 + 8 + 5 + 1);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].Length, 25u);
    EXPECT_EQ(pieces[1].Offset, 25u);
    EXPECT_EQ(pieces[1].Length, 8u);
    EXPECT_EQ(pieces[2].Length, 5u);
    EXPECT_EQ(pieces[3].Kind, PieceKind::Incomplete);
}

TEST_F(PollFixture, SilenceRepeatsTheSameBlockAndKeepsTheImage)
{
    Tick();
    Deliver(GoodReply(TaggedValues(7)));
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_EQ(sentStarts, (std::vector<int>{0, 10, 10, 10}));
    EXPECT_EQ(state.RegisterImage[0], 700);
}

TEST_F(PollFixture, UntickedCommunicationSendsNothingButAnOwedReplyStillLands)
{
    Tick();
    Deliver(GoodReply(TaggedValues(1)));
    Tick(); // asks for block 10
    const auto d = Tick(false);
    EXPECT_FALSE(d.Send);
    EXPECT_EQ(d.Hold, kv9::PollHold::CommunicationOff);
    EXPECT_EQ(d.Lamp, LinkLamp::Dark);
    // the reply to the read sent before the box was unticked still lands, and the next tick
    // moves on although nothing is sent
    EXPECT_EQ(Deliver(GoodReply(TaggedValues(2)), 300).Lamp, LinkLamp::Lit);
    EXPECT_EQ(state.RegisterImage[10], 200);
    Tick(false);
    EXPECT_EQ(state.PollPhase, 2);
    Tick(true);
    EXPECT_EQ(sentStarts.back(), 20);
}

TEST_F(PollFixture, NoSlaveAddressPutsNothingOnTheLine)
{
    address.reset();
    const auto d = Tick();
    EXPECT_FALSE(d.Send);
    EXPECT_EQ(d.Hold, kv9::PollHold::InvalidAddress);
    EXPECT_EQ(d.Lamp, LinkLamp::Dark);
    address = 7;
    EXPECT_EQ(Tick().Address, 7);
}

TEST_F(PollFixture, RepliesNobodyAskedForAreDroppedAsLate)
{
    Tick();
    EXPECT_EQ(Only(Deliver(GoodReply(TaggedValues(1)))), PieceKind::Stored);
    // two more replies to the one read: nothing is owed any more
    const auto extra = Deliver(GoodReply(TaggedValues(2)), 200);
    EXPECT_EQ(Only(extra), PieceKind::Late);
    EXPECT_EQ(extra.Lamp, LinkLamp::Unchanged);
    EXPECT_EQ(state.RegisterImage[0], 100);
    Tick();
    EXPECT_EQ(sentStarts, (std::vector<int>{0, 10}));
}

TEST_F(PollFixture, AReplyCannotAnswerAReadSentLessThanTheSilenceBeforeIt)
{
    Tick();
    EXPECT_EQ(Only(Deliver(GoodBlock0(), 60)), PieceKind::Late);
    EXPECT_EQ(Only(Deliver(GoodBlock0(), 100)), PieceKind::Stored);
}

TEST_F(PollFixture, WithWholeFramesAReplyMayComeAtOnce)
{
    // Deliveries that end with their whole frame, not 100 ms of silence (several controllers on
    // the line): a reply 20 ms after its request answers it.
    state.WholeFrames = true;
    Tick();
    EXPECT_EQ(Only(Deliver(GoodReply(BlockValues(0)), 20)), PieceKind::Stored);
    EXPECT_EQ(state.RegisterImage[0], 1000);
}

TEST_F(PollFixture, AReplyLaterThanTwoSecondsIsTakenAsNeverComing)
{
    Tick();
    EXPECT_EQ(Only(Deliver(GoodBlock0(), 2001)), PieceKind::Late);
    Tick();
    EXPECT_EQ(Only(Deliver(GoodBlock0(), 1500)), PieceKind::Stored)
        << "the repeated request is still owed";
}

// A controller slower than a tick: the first request for block 0 is repeated, and its reply
// moves the cycle on before the reply to the repeat arrives. That reply belongs to block 0 and
// is stored there, not in the slots of the block the cycle moved to.
TEST_F(PollFixture, AReplyForABlockAlreadyPassedLandsInItsOwnBlock)
{
    Tick();                                       // block 0 at 500
    Tick();                                       // block 0 again at 1000
    Deliver(GoodReply(BlockValues(0)), 200);      // 1200: answers the read at 500
    Tick();                                       // 1500: moves on, block 10 waits for the repeat
    const auto late = Deliver(GoodReply(BlockValues(0)), 50); // 1550: answers the read at 1000
    ASSERT_EQ(late.Pieces.size(), 1u);
    EXPECT_EQ(late.Pieces[0].Kind, PieceKind::Stored);
    EXPECT_EQ(late.Pieces[0].Phase, 0);
    EXPECT_TRUE(late.Pieces[0].PassedBlock);
    EXPECT_EQ(state.PhaseDone, 0) << "only a reply for the current block moves the cycle on";
    EXPECT_EQ(state.RegisterImage[10], 0);
    EXPECT_EQ(state.RegisterImage[0], 1000);
}

// After a reply that could have answered reads of two blocks, the panel drops it and sends no
// read until every reply still owed has come or has been given up; then it starts clean.
TEST_F(PollFixture, AnAmbiguousReplyIsDroppedAndTheCycleResynchronises)
{
    Tick();                                  // 500: block 0
    Tick();                                  // 1000: block 0 again
    Deliver(GoodReply(BlockValues(0)), 300); // 1300: stored; the read at 1000 stays owed
    Tick();                                  // 1500: block 10
    ASSERT_EQ(sentStarts.back(), 10);
    // 1650: the read at 1000 (block 0) or the read at 1500 (block 10)?
    const auto unclear = Deliver(GoodReply(BlockValues(1)), 150);
    EXPECT_EQ(Only(unclear), PieceKind::Ambiguous);
    EXPECT_EQ(unclear.Lamp, LinkLamp::Lit) << "the controller answers; only the block is unclear";
    EXPECT_EQ(state.RegisterImage[10], 0);
    EXPECT_EQ(state.RegisterImage[0], 1000);

    const auto held = Tick(); // 2000: the read at 1500 is still owed
    EXPECT_FALSE(held.Send);
    EXPECT_EQ(held.Hold, kv9::PollHold::AwaitingReplies);
    EXPECT_EQ(held.Lamp, LinkLamp::Unchanged);
    Tick();                  // 2500
    Tick();                  // 3000
    Tick();                  // 3500: the read at 1500 is exactly 2 s old, still owed
    Tick();                  // 4000: given up
    EXPECT_EQ(sentStarts, (std::vector<int>{0, 0, 10, -1, -1, -1, -1, 10}));
}

// The hold lasts only until the owed replies are in or given up: afterwards a controller slower
// than a tick is asked every tick again, with its earlier reads still owed.
TEST_F(PollFixture, OnceResynchronisedASlowControllerIsAskedEveryTickAgain)
{
    Tick();                                                  // 500: block 0
    Tick();                                                  // 1000: block 0 again
    Deliver(GoodReply(BlockValues(0)), 300);                 // 1300: stored
    Tick();                                                  // 1500: block 10
    ASSERT_EQ(Only(Deliver(GoodReply(BlockValues(1)), 150)), PieceKind::Ambiguous);
    for (int i = 0; i < 5; ++i)
        Tick();                                              // 2000..4000: held, then block 10
    ASSERT_EQ(sentStarts.back(), 10) << "the hold ends once the read at 1500 is given up";

    const auto repeat = Tick();                              // 4500: the read at 4000 is owed
    EXPECT_TRUE(repeat.Send);
    EXPECT_EQ(repeat.Hold, kv9::PollHold::None);
    EXPECT_EQ(Only(Deliver(GoodReply(BlockValues(1)), 200)), PieceKind::Stored); // 4700
    Tick();                                                  // 5000: moves on, 4500 still owed
    EXPECT_EQ(sentStarts, (std::vector<int>{0, 0, 10, -1, -1, -1, -1, 10, 10, 20}));
}

TEST_F(PollFixture, LinkIsLostAfterFourTicksWithoutAGoodReplyAndBackWithTheNext)
{
    Tick();
    const auto first = Deliver(GoodReply(TaggedValues(1)));
    EXPECT_EQ(first.Link, LinkEvent::Back);
    std::vector<LinkLamp> lamps;
    std::vector<LinkEvent> links;
    for (int i = 0; i < 5; ++i) {
        const auto d = Tick();
        EXPECT_TRUE(d.Send) << "the block is still asked for";
        lamps.push_back(d.Lamp);
        links.push_back(d.Link);
    }
    EXPECT_EQ(lamps, (std::vector<LinkLamp>{LinkLamp::Unchanged, LinkLamp::Unchanged,
                                            LinkLamp::Unchanged, LinkLamp::Dark,
                                            LinkLamp::Unchanged}));
    EXPECT_EQ(links, (std::vector<LinkEvent>{LinkEvent::None, LinkEvent::None, LinkEvent::None,
                                             LinkEvent::Lost, LinkEvent::None}));
    const auto back = Deliver(GoodReply(TaggedValues(2)));
    EXPECT_EQ(back.Link, LinkEvent::Back);
    EXPECT_EQ(back.Lamp, LinkLamp::Lit);
}

TEST_F(PollFixture, BadRepliesDoNotKeepTheLinkAlive)
{
    Tick();
    Deliver(GoodBlock0());
    LinkEvent lost = LinkEvent::None;
    for (int i = 0; i < 4; ++i) {
        const auto d = Tick();
        if (d.Link != LinkEvent::None)
            lost = d.Link;
        Deliver(Exception(1, 0x83, 0x04));
    }
    EXPECT_EQ(lost, LinkEvent::Lost);
}

// The address box changed while a read to the old slave is owed: its reply could not be told
// from the new slave's by its block, so nothing goes to the new address until that read is
// answered (by anyone on the line) or given up.
struct AddressChangeRow
{
    const char *name;
    // What comes back for the read owed to slave 1, after the first tick that held.
    std::optional<Bytes> reply;
    int heldTicks;
};

void PrintTo(const AddressChangeRow &row, std::ostream *os)
{
    *os << row.name;
}

class AddressChange : public PollFixture, public testing::WithParamInterface<AddressChangeRow>
{
};

TEST_P(AddressChange, NoReadGoesToTheNewAddressWhileTheOldOneOwesAReply)
{
    Tick(); // 500: block 0 to slave 1
    address = 2;
    const auto held = Tick(); // 1000
    EXPECT_FALSE(held.Send);
    EXPECT_EQ(held.Hold, kv9::PollHold::AwaitingReplies);
    if (GetParam().reply)
        Deliver(*GetParam().reply);
    int ticks = 1;
    kv9::PollDecision next = Tick();
    for (; !next.Send && ticks < 10; next = Tick())
        ++ticks;
    EXPECT_EQ(ticks, GetParam().heldTicks);
    EXPECT_EQ(next.Address, 2);
}

Bytes Corrupted(Bytes frame)
{
    frame[10] ^= 0x01;
    return frame;
}

const AddressChangeRow kAddressChanges[] = {
    {"TheOldSlaveAnswers", GoodReply(BlockValues(0), 1), 1},
    {"TheNewSlaveAnswers", GoodReply(BlockValues(0), 2), 1},
    {"ACorruptedAnswer", Corrupted(GoodReply(BlockValues(0), 1)), 1},
    // Owed until it is more than 2 s old: held at 1000, 1500, 2000 and 2500.
    {"NoAnswer", std::nullopt, 4},
};

INSTANTIATE_TEST_SUITE_P(Cases, AddressChange, testing::ValuesIn(kAddressChanges),
                         [](const auto &info) { return std::string(info.param.name); });

// A change of the slave address never leaves the old controller's values under a lit lamp:
// either the new controller's known values replace them at once, or the lamp stays dark until
// all four blocks were read from the new address.
class ControllerSwitch : public PollFixture
{
protected:
    // Slave 1 read whole, link up, and a read of block 0 owed to it.
    void SetUp() override
    {
        for (int phase = 0; phase < 4; ++phase) {
            Tick();
            Deliver(GoodReply(BlockValues(phase), 1));
        }
        Tick();
        ASSERT_TRUE(state.LinkUp);
        ASSERT_EQ(state.OwedReadCount, 1);
    }

    // Polls slave 2 through the cycle, its replies tagged 2000 + register.
    std::vector<kv9::ReceiveOutcome> PollNew(int ticks)
    {
        std::vector<kv9::ReceiveOutcome> outcomes;
        for (int i = 0; i < ticks; ++i) {
            const kv9::PollDecision d = Tick();
            EXPECT_TRUE(d.Send);
            std::array<std::uint16_t, 10> v = BlockValues(d.Phase);
            for (auto &x : v)
                x = static_cast<std::uint16_t>(x + 1000);
            outcomes.push_back(Deliver(GoodReply(v, 2)));
        }
        return outcomes;
    }
};

TEST_F(ControllerSwitch, KnownValuesReplaceTheImageAtOnce)
{
    std::array<std::int32_t, kv9::PanelState::RegisterCount> known{};
    for (int r = 0; r < kv9::PanelState::RegisterCount; ++r)
        known[r] = 5000 + r;
    address = 2;
    const kv9::SwitchOutcome out = kv9::SwitchController(state, 2, known, true);
    EXPECT_EQ(out.Lamp, LinkLamp::Lit);
    EXPECT_EQ(out.Link, LinkEvent::None);
    EXPECT_EQ(state.RegisterImage[0], 5000);
    EXPECT_EQ(state.RegisterImage[44], 5044);
    // Only kept slots are taken: 16..19 and 25..34 are never written.
    EXPECT_EQ(state.RegisterImage[16], 0);
    EXPECT_EQ(state.RegisterImage[30], 0);
    // The old controller's owed reply is not stored any more, and nothing holds the cycle.
    const auto late = Deliver(GoodReply(BlockValues(0), 1), 200);
    EXPECT_NE(late.Pieces.front().Kind, PieceKind::Stored);
    EXPECT_EQ(state.RegisterImage[0], 5000);
    EXPECT_TRUE(Tick().Send);
}

TEST_F(ControllerSwitch, KnownValuesOfASilentControllerShowWithTheLampDark)
{
    std::array<std::int32_t, kv9::PanelState::RegisterCount> known{};
    const kv9::SwitchOutcome out = kv9::SwitchController(state, 2, known, false);
    EXPECT_EQ(out.Lamp, LinkLamp::Dark);
    EXPECT_EQ(out.Link, LinkEvent::Lost);
    EXPECT_FALSE(state.LinkUp);
}

TEST_F(ControllerSwitch, UnknownValuesKeepTheLampDarkUntilAllFourBlocksAreRead)
{
    address = 2;
    const kv9::SwitchOutcome out = kv9::SwitchController(state, 2, std::nullopt, false);
    EXPECT_EQ(out.Lamp, LinkLamp::Dark);
    EXPECT_EQ(out.Link, LinkEvent::Lost);
    // The cycle goes on at block 0 (owed to 1, now forgotten), then 1, 2, 3: the first three
    // replies store their blocks but light nothing.
    const auto outcomes = PollNew(3);
    ASSERT_EQ(outcomes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(outcomes[i].Pieces.front().Kind, PieceKind::Stored) << i;
        EXPECT_NE(outcomes[i].Lamp, LinkLamp::Lit) << i;
        EXPECT_EQ(outcomes[i].Link, LinkEvent::None) << i;
    }
    EXPECT_FALSE(state.LinkUp);
    const kv9::ReceiveOutcome last = PollNew(1).front();
    EXPECT_EQ(last.Lamp, LinkLamp::Lit);
    EXPECT_EQ(last.Link, LinkEvent::Back);
    EXPECT_EQ(state.SwitchBlocksOwed, 0);
    for (int r : {0, 9, 10, 15, 20, 24, 35, 44})
        EXPECT_EQ(state.RegisterImage[r], 2000 + r) << r;
    // From then on the lamp follows replies as ever.
    EXPECT_EQ(PollNew(1).front().Lamp, LinkLamp::Lit);
}

// Reads are forgotten after 2 s, so a tick every 500 ms leaves at most five owed; the list holds
// eight. Should it ever fill, the panel waits rather than forget a read that may still be
// answered, and a read recorded into a full list pushes out the oldest.
struct OwedCapacityRow
{
    const char *name;
    int owed;
    bool sends;
};

void PrintTo(const OwedCapacityRow &row, std::ostream *os)
{
    *os << row.name;
}

class OwedCapacity : public testing::TestWithParam<OwedCapacityRow>
{
};

TEST_P(OwedCapacity, AFullListOfOwedReadsHoldsPolling)
{
    kv9::PanelState state;
    for (int i = 0; i < GetParam().owed; ++i)
        kv9::ReadSent(state, std::uint8_t(i % 4), 1, 1000 + i);
    const auto d = kv9::Timer1Tick(state, true, 1, 1500);
    EXPECT_EQ(d.Send, GetParam().sends);
    EXPECT_EQ(d.Hold, GetParam().sends ? kv9::PollHold::None : kv9::PollHold::AwaitingReplies);
}

INSTANTIATE_TEST_SUITE_P(Counts, OwedCapacity,
                         testing::Values(OwedCapacityRow{"OneBelowFull",
                                                         kv9::PanelState::OwedReadCapacity - 1,
                                                         true},
                                         OwedCapacityRow{"Full", kv9::PanelState::OwedReadCapacity,
                                                         false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(OwedReads, AReadRecordedIntoAFullListPushesOutTheOldest)
{
    kv9::PanelState state;
    const int count = kv9::PanelState::OwedReadCapacity + 1;
    for (int i = 0; i < count; ++i)
        kv9::ReadSent(state, std::uint8_t(i % 4), 1, 1000 + i);
    ASSERT_EQ(state.OwedReadCount, kv9::PanelState::OwedReadCapacity);
    std::vector<Millis> kept;
    for (int i = 0; i < state.OwedReadCount; ++i)
        kept.push_back(state.OwedReads[std::size_t(i)].SentAt);
    EXPECT_EQ(kept, (std::vector<Millis>{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008}));
}

// A controller model: answers every read `latency` ms after it was sent, in order, except the
// ones `answers` says it drops or corrupts. Register r holds 1000 + r.
struct ControllerRow
{
    const char *name;
    Millis latency;
    // For the n-th read (from 0): 0 answered, 1 lost, 2 answered with a bad CRC, 3 answered from
    // another slave.
    int (*fate)(int n);
    // The latency from this read on, to model a controller that changes speed mid-run.
    // Every read answered within about 1.5 s: the link lamp must never go dark.
    bool staysLit = false;
    int changeAt = -1;
    Millis latencyAfter = 0;
};

void PrintTo(const ControllerRow &row, std::ostream *os)
{
    *os << row.name;
}

class SlowOrLossyController : public testing::TestWithParam<ControllerRow>
{};

// Whatever the controller's speed, no slot ever holds another register's value, all four blocks
// keep being refreshed, and a controller answering within 1.5 s keeps the link lamp lit.
TEST_P(SlowOrLossyController, NoSlotEverHoldsAnotherRegistersValue)
{
    const ControllerRow row = GetParam();
    kv9::PanelState state;
    std::multimap<Millis, Bytes> deliveries;
    int reads = 0;
    std::array<int, 4> refreshed{};
    int lostEvents = 0;
    Millis lastDelivery = 0;
    for (Millis t = 500; t <= 60'000; t += 500) {
        // deliveries due before this tick, in time order
        for (auto it = deliveries.begin(); it != deliveries.end() && it->first < t;) {
            const auto outcome = kv9::Comm1Receive(state, it->second.data(), it->second.size(),
                                                   it->first);
            for (const auto &piece : outcome.Pieces) {
                if (piece.Kind == PieceKind::Stored)
                    ++refreshed[*piece.Phase];
            }
            for (int r = 0; r < 45; ++r) {
                const int v = state.RegisterImage[r];
                ASSERT_TRUE(v == 0 || v == 1000 + r)
                    << "slot " << r << " holds " << v << " at " << it->first << " ms";
            }
            it = deliveries.erase(it);
        }
        const auto d = kv9::Timer1Tick(state, true, 1, t);
        if (d.Link == LinkEvent::Lost)
            ++lostEvents;
        if (!d.Send)
            continue;
        kv9::ReadSent(state, d.Phase, d.Address, t);
        const int n = reads++;
        const Millis latency = row.changeAt >= 0 && n >= row.changeAt ? row.latencyAfter
                                                                      : row.latency;
        const int fate = row.fate(n);
        if (fate == 1)
            continue;
        Bytes reply = GoodReply(BlockValues(d.Phase));
        if (fate == 2)
            reply[23] ^= 0x40;
        if (fate == 3) {
            reply[0] = 9;
            reply = Resealed(reply);
        }
        // 13 ms on the line, then 100 ms of silence; replies keep their order, and a reply less
        // than 100 ms behind the one before it joins its delivery.
        Millis at = std::max(t + latency + 113, lastDelivery);
        if (!deliveries.empty() && at - lastDelivery < 100 && at >= lastDelivery) {
            auto last = std::prev(deliveries.end());
            Bytes joined = last->second;
            joined.insert(joined.end(), reply.begin(), reply.end());
            const Millis joinedAt = at;
            deliveries.erase(last);
            deliveries.emplace(joinedAt, joined);
        } else {
            deliveries.emplace(at, reply);
        }
        lastDelivery = at;
    }
    for (int phase = 0; phase < 4; ++phase)
        EXPECT_GE(refreshed[phase], 3) << "block " << int(kv9::ReadBlockStart[phase]);
    if (row.staysLit) {
        EXPECT_EQ(lostEvents, 0);
    }
}

int Always(int)
{
    return 0;
}

const ControllerRow kControllers[] = {
    {"Prompt", 0, Always, true},
    {"Slow300", 300, Always, true},
    {"Slow400", 400, Always, true},
    {"Slow450", 450, Always, true},
    {"Slow700", 700, Always, true},
    {"Slow1200", 1200, Always, true},
    {"Slow1350", 1350, Always, true},
    {"Slow1800", 1800, Always},
    {"SlowThenPrompt", 1200, Always, true, 20, 0},
    {"PromptThenSlow", 0, Always, true, 20, 700},
    {"EveryThirdLost", 0, [](int n) { return n % 3 == 2 ? 1 : 0; }},
    {"EveryThirdLostSlow", 700, [](int n) { return n % 3 == 2 ? 1 : 0; }},
    {"EveryFifthCorrupt", 450, [](int n) { return n % 5 == 4 ? 2 : 0; }},
    {"SometimesAnotherSlave", 0, [](int n) { return n % 7 == 3 ? 3 : 0; }},
    {"SometimesAnotherSlaveSlow", 1200, [](int n) { return n % 7 == 3 ? 3 : 0; }},
};

INSTANTIATE_TEST_SUITE_P(Controllers, SlowOrLossyController, testing::ValuesIn(kControllers),
                         [](const auto &info) { return std::string(info.param.name); });

class PendingWriteFixture : public PollFixture
{
protected:
    kv9::Frame Issue(std::uint8_t reg, double value, bool comm = true)
    {
        const auto d = kv9::IssueWrite(state, reg, value, comm, address);
        if (d.Send)
            kv9::WriteSent(state, d.Bytes, tickTime + 10);
        return d.Bytes;
    }
    std::optional<kv9::WriteOutcome> DisplayTick() { return kv9::ExpirePendingWrite(state); }
    static Bytes Of(const kv9::Frame &f) { return {f.begin(), f.end()}; }
};

struct EchoRow
{
    const char *name;
    // What arrives after a write of 500 to register 4 at slave 1.
    std::function<Bytes(const kv9::Frame &sent)> delivery;
    PieceKind kind;
    std::optional<kv9::WriteEnd> end;
};

void PrintTo(const EchoRow &row, std::ostream *os)
{
    *os << row.name;
}

class WriteEcho : public PendingWriteFixture, public testing::WithParamInterface<EchoRow>
{};

TEST_P(WriteEcho, OnlyTheWritesOwnEchoOrRefusalEndsIt)
{
    const EchoRow row = GetParam();
    const kv9::Frame sent = Issue(4, 500);
    const auto outcome = Deliver(row.delivery(sent), 100);
    ASSERT_FALSE(outcome.Pieces.empty());
    EXPECT_EQ(outcome.Pieces.front().Kind, row.kind);
    EXPECT_EQ(outcome.Lamp, LinkLamp::Unchanged);
    EXPECT_EQ(state.WritePending, row.end ? 0 : 1);
    ASSERT_EQ(outcome.WriteEnded.has_value(), row.end.has_value());
    if (row.end) {
        EXPECT_EQ(outcome.WriteEnded->End, *row.end);
        EXPECT_EQ(outcome.WriteEnded->Register, 4);
        EXPECT_EQ(outcome.WriteEnded->Value, 500);
    }
    EXPECT_EQ(state.RegisterImage[0], 0) << "nothing is stored while a write is pending";
}

const EchoRow kEchoes[] = {
    {"ExactEcho", [](const kv9::Frame &f) { return Bytes(f.begin(), f.end()); },
     PieceKind::EchoConfirmed, kv9::WriteEnd::Confirmed},
    {"Refusal", [](const kv9::Frame &) { return Exception(1, 0x86, 0x03); },
     PieceKind::WriteRefused, kv9::WriteEnd::Refused},
    {"RefusalFromAnotherSlave", [](const kv9::Frame &) { return Exception(2, 0x86, 0x03); },
     PieceKind::IgnoredDuringWrite, std::nullopt},
    {"RefusalWithABadCrc",
     [](const kv9::Frame &) {
         Bytes b = Exception(1, 0x86, 0x03);
         b[4] ^= 0x01;
         return b;
     },
     PieceKind::IgnoredDuringWrite, std::nullopt},
    {"EchoWithBytesSwapped",
     [](const kv9::Frame &f) {
         Bytes b(f.begin(), f.end());
         std::swap(b[6], b[7]);
         return b;
     },
     PieceKind::IgnoredDuringWrite, std::nullopt},
    {"EchoOfAnotherValue",
     [](const kv9::Frame &) {
         const kv9::Frame other = kv9::BuildWriteRequest(1, 4, 0x01, 0xF5);
         return Bytes(other.begin(), other.end());
     },
     PieceKind::IgnoredDuringWrite, std::nullopt},
    {"ReadReply", [](const kv9::Frame &) { return GoodBlock0(); },
     PieceKind::IgnoredDuringWrite, std::nullopt},
    {"Noise", [](const kv9::Frame &) { return Bytes{0x5A, 0x11, 0x00}; },
     PieceKind::IgnoredDuringWrite, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, WriteEcho, testing::ValuesIn(kEchoes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PendingWriteFixture, AReplyToAReadSentBeforeTheWriteAnswersItButIsNotStored)
{
    Tick();
    const kv9::Frame sent = Issue(3, 1);
    Bytes both = GoodBlock0();
    both.insert(both.end(), sent.begin(), sent.end()); // reply and echo in one delivery
    const auto outcome = Deliver(both, 160);
    ASSERT_EQ(outcome.Pieces.size(), 2u);
    EXPECT_EQ(outcome.Pieces[0].Kind, PieceKind::NotStoredDuringWrite);
    EXPECT_EQ(outcome.Pieces[1].Kind, PieceKind::EchoConfirmed);
    EXPECT_EQ(state.RegisterImage[0], 0);
    EXPECT_EQ(state.OwedReadCount, 0);
    EXPECT_EQ(state.WritePending, 0);
    Tick();
    EXPECT_EQ(sentStarts, (std::vector<int>{0, 0}));
}

TEST_F(PendingWriteFixture, OnlyTheLastOfSeveralWritesEndsThePendingState)
{
    const kv9::Frame a = Issue(4, 500);
    const kv9::Frame b = Issue(4, 500); // identical: its echo looks the same
    EXPECT_EQ(Only(Deliver(Of(a), 100)), PieceKind::EchoOfEarlierWrite);
    EXPECT_EQ(state.WritePending, 1);
    EXPECT_FALSE(Tick().Send) << "no read goes out into the second write's answer";
    EXPECT_EQ(Only(Deliver(Of(b), 100)), PieceKind::EchoConfirmed);
    EXPECT_EQ(state.WritePending, 0);
    EXPECT_TRUE(Tick().Send);
}

// A refusal answers the oldest write still awaiting its answer; while a later write awaits its
// own, the pending state goes on and only the last write's answer ends it.
struct LaterAnswerRow
{
    const char *name;
    std::function<Bytes(const kv9::Frame &last)> answer;
    kv9::WriteEnd end;
};

void PrintTo(const LaterAnswerRow &row, std::ostream *os)
{
    *os << row.name;
}

class RefusalOfAnEarlierWrite : public PendingWriteFixture,
                                public testing::WithParamInterface<LaterAnswerRow>
{
};

TEST_P(RefusalOfAnEarlierWrite, LeavesTheLaterWritePending)
{
    Issue(4, 500);
    const kv9::Frame last = Issue(5, 100);
    const auto refused = Deliver(Exception(1, 0x86, 0x02), 100);
    ASSERT_EQ(refused.Pieces.size(), 1u);
    EXPECT_EQ(refused.Pieces[0].Kind, PieceKind::RefusalOfEarlierWrite);
    EXPECT_EQ(refused.Pieces[0].Register, 4);
    EXPECT_EQ(refused.Pieces[0].Code, 0x02);
    EXPECT_FALSE(refused.WriteEnded);
    EXPECT_EQ(state.WritePending, 1);
    EXPECT_FALSE(Tick().Send) << "no read goes out into the later write's answer";

    const auto ended = Deliver(GetParam().answer(last), 100);
    ASSERT_TRUE(ended.WriteEnded);
    EXPECT_EQ(ended.WriteEnded->End, GetParam().end);
    EXPECT_EQ(ended.WriteEnded->Register, 5);
    EXPECT_EQ(state.WritePending, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RefusalOfAnEarlierWrite,
    testing::Values(LaterAnswerRow{"ThenTheLastIsEchoed",
                                   [](const kv9::Frame &f) { return Bytes(f.begin(), f.end()); },
                                   kv9::WriteEnd::Confirmed},
                    LaterAnswerRow{"ThenTheLastIsRefused",
                                   [](const kv9::Frame &) { return Exception(1, 0x86, 0x03); },
                                   kv9::WriteEnd::Refused}),
    [](const auto &info) { return std::string(info.param.name); });

// The writes awaiting their echo are kept up to a limit; beyond it the oldest is forgotten, so its
// echo changes nothing, while every later one is still recognised.
TEST_F(PendingWriteFixture, BeyondTheLimitTheOldestSentWriteIsForgotten)
{
    std::vector<kv9::Frame> sent;
    for (int i = 0; i <= kv9::PanelState::SentWriteCapacity; ++i)
        sent.push_back(Issue(4, 100 + i));
    ASSERT_EQ(state.SentWriteCount, kv9::PanelState::SentWriteCapacity);
    EXPECT_EQ(Only(Deliver(Of(sent[0]), 100)), PieceKind::IgnoredDuringWrite);
    EXPECT_EQ(Only(Deliver(Of(sent[1]), 100)), PieceKind::EchoOfEarlierWrite);
    const auto last = Deliver(Of(sent.back()), 100);
    EXPECT_EQ(Only(last), PieceKind::EchoConfirmed);
    ASSERT_TRUE(last.WriteEnded);
    EXPECT_EQ(last.WriteEnded->Value, 100 + kv9::PanelState::SentWriteCapacity);
}

TEST_F(PendingWriteFixture, AnEchoOfTheLastWriteConfirmsItWhenEarlierEchoesWereLost)
{
    Issue(4, 500);
    const kv9::Frame last = Issue(5, 100);
    const auto outcome = Deliver(Of(last), 100);
    ASSERT_TRUE(outcome.WriteEnded);
    EXPECT_EQ(outcome.WriteEnded->Register, 5);
    EXPECT_EQ(outcome.WriteEnded->Value, 100);
}

TEST_F(PendingWriteFixture, PollingPausesUntilTheEcho)
{
    Tick();
    Deliver(GoodReply(TaggedValues(1)));
    const kv9::Frame sent = Issue(4, 500);
    EXPECT_EQ(Tick().Hold, kv9::PollHold::WritePending);
    Tick();
    Deliver(Of(sent));
    Tick();
    EXPECT_EQ(sentStarts, (std::vector<int>{0, -1, -1, 10}));
}

TEST_F(PendingWriteFixture, UnansweredWriteExpiresOnTheFourthDisplayTickAsNoAnswer)
{
    Issue(4, 500);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_FALSE(DisplayTick()) << "after display tick " << i;
        EXPECT_EQ(state.WritePending, 1);
        EXPECT_FALSE(Tick().Send);
    }
    const auto expired = DisplayTick();
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->End, kv9::WriteEnd::NoAnswer);
    EXPECT_EQ(expired->Register, 4);
    EXPECT_EQ(state.WritePending, 0);
    EXPECT_EQ(state.WritePendingTicks, 0);
    EXPECT_TRUE(Tick().Send);
}

// A write that is sent starts the count again, so no write is given up less than 1.5 s after it
// left; one that is not sent does not, and its expiry says nothing more.
TEST_F(PendingWriteFixture, ASentWriteRestartsTheExpiryCountAnUnsentOneDoesNot)
{
    Issue(4, 500);
    DisplayTick();
    DisplayTick();
    Issue(5, 100); // sent: count back to 0
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(DisplayTick());
    EXPECT_TRUE(DisplayTick());

    Issue(4, 500, false);
    DisplayTick();
    DisplayTick();
    Issue(5, 100, false); // not sent: the count goes on
    DisplayTick();
    EXPECT_EQ(state.WritePending, 1);
    EXPECT_FALSE(DisplayTick()) << "an unsent write was reported when it was issued";
    EXPECT_EQ(state.WritePending, 0);
}

TEST_F(PendingWriteFixture, WriteAfterAnEchoCarriesTheCountOverWhenNotSent)
{
    const kv9::Frame sent = Issue(4, 500);
    DisplayTick();
    DisplayTick(); // k = 2
    Deliver(Of(sent), 100); // the echo ends the write; the count stays at 2 until the next tick
    Issue(5, 100, false);
    DisplayTick(); // k = 3
    EXPECT_EQ(state.WritePending, 1);
    DisplayTick(); // the second tick after the new write expires it
    EXPECT_EQ(state.WritePending, 0);
}

TEST_F(PendingWriteFixture, IdleDisplayTickResetsTheCount)
{
    const kv9::Frame sent = Issue(4, 500);
    DisplayTick();
    Deliver(Of(sent), 100);
    DisplayTick(); // idle: count back to 0
    EXPECT_EQ(state.WritePendingTicks, 0);
    Issue(5, 100, false);
    for (int i = 0; i < 3; ++i)
        DisplayTick();
    EXPECT_EQ(state.WritePending, 1);
    DisplayTick();
    EXPECT_EQ(state.WritePending, 0);
}

TEST_F(PendingWriteFixture, UntickedWriteBlocksPollingUntilExpiry)
{
    Issue(3, 1, false);
    Tick(true);
    for (int i = 0; i < 4; ++i)
        DisplayTick();
    Tick(true);
    EXPECT_EQ(sentStarts, (std::vector<int>{-1, 0}));
}

} // namespace

namespace {

// A read asked for by its first register is filed under the block that register begins, and a
// register that begins no block gives none (its reply could be filed nowhere).
TEST(BlockOfStart, NamesTheBlockEachFirstRegisterBegins)
{
    for (std::uint8_t phase = 0; phase < kv9::ReadBlockStart.size(); ++phase)
        EXPECT_EQ(kv9::BlockOfStart(kv9::ReadBlockStart[phase]), phase) << int(phase);
    for (int start : {1, 9, 11, 30, 36, 255})
        EXPECT_FALSE(kv9::BlockOfStart(std::uint8_t(start))) << start;
}

} // namespace
