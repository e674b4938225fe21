#include "PollCycle.h"
#include "ReplyBuilder.h"
#include "Writes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kv9::LinkLamp;

// The master's state driven by events, recording what would go on the line.
class PollFixture : public testing::Test
{
protected:
    kv9::PanelState state;
    std::vector<int> sentStarts; // -1 for a tick that sent nothing

    kv9::PollDecision Tick(bool comm = true)
    {
        const kv9::PollDecision d = kv9::Timer1Tick(state, comm);
        sentStarts.push_back(d.Send ? d.Start : -1);
        return d;
    }

    kv9::ReceiveOutcome Deliver(const std::vector<std::uint8_t> &bytes)
    {
        return kv9::Comm1Receive(state, bytes.data(), bytes.size());
    }
};

TEST_F(PollFixture, GoodRepliesWalkTheFourBlocksOnePerTick)
{
    for (int i = 0; i < 5; ++i) {
        const auto d = Tick();
        ASSERT_TRUE(d.Send);
        EXPECT_EQ(d.Count, 10);
        EXPECT_EQ(Deliver(GoodReply(TaggedValues(1))).Lamp, LinkLamp::Lit);
    }
    EXPECT_EQ(sentStarts, (std::vector<int>{0, 10, 20, 35, 0}));
}

TEST_F(PollFixture, EachBlockStoresOnlyItsKeptRegisters)
{
    const int tags[4] = {1, 2, 3, 4};
    for (int phase = 0; phase < 4; ++phase) {
        Tick();
        Deliver(GoodReply(TaggedValues(static_cast<std::uint16_t>(tags[phase]))));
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

TEST_F(PollFixture, BadCrcDarkensLampAndRepeatsTheBlock)
{
    Tick();
    Deliver(GoodReply(TaggedValues(1)));
    Tick(); // block 10
    auto bad = GoodReply(TaggedValues(2));
    bad[24] ^= 0x01;
    EXPECT_EQ(Deliver(bad).Lamp, LinkLamp::Dark);
    EXPECT_EQ(state.RegisterImage[10], 0);
    Tick();
    EXPECT_EQ(sentStarts, (std::vector<int>{0, 10, 10}));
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

TEST_F(PollFixture, UntickedCommunicationSendsNothingButStillMovesOn)
{
    Tick();
    Deliver(GoodReply(TaggedValues(1)));
    const auto d = Tick(false);
    EXPECT_FALSE(d.Send); // the window darkens the link lamp on this
    EXPECT_EQ(state.PollPhase, 1);
    // a late reply still lands, and the next tick moves on although nothing is sent
    EXPECT_EQ(Deliver(GoodReply(TaggedValues(2))).Lamp, LinkLamp::Lit);
    EXPECT_EQ(state.RegisterImage[10], 200);
    Tick(false);
    EXPECT_EQ(state.PollPhase, 2);
    Tick(true);
    EXPECT_EQ(sentStarts.back(), 20);
}

TEST_F(PollFixture, OnlyATickMovesTheCycleOnHoweverManyGoodReplies)
{
    Tick();
    Deliver(GoodReply(TaggedValues(1)));
    Deliver(GoodReply(TaggedValues(2)));
    Deliver(GoodReply(TaggedValues(3)));
    EXPECT_EQ(state.RegisterImage[0], 300); // all stored under block 0
    Tick();
    EXPECT_EQ(sentStarts, (std::vector<int>{0, 10}));
}

TEST_F(PollFixture, LateReplyLandsInTheBlockPollPhaseNames)
{
    // A slow controller: the request for block 0 is repeated, the first reply arrives after the
    // repeat and moves the cycle on, so the reply to the repeat lands in block 1's slots.
    Tick();
    Tick();
    Deliver(GoodReply(TaggedValues(1))); // answers the first request for block 0
    Tick();                              // moves on to block 10
    Deliver(GoodReply(TaggedValues(2))); // answers the repeated request for block 0
    EXPECT_EQ(state.RegisterImage[0], 100);
    EXPECT_EQ(state.RegisterImage[10], 200);
    EXPECT_EQ(sentStarts, (std::vector<int>{0, 0, 10}));
}

TEST_F(PollFixture, HeaderBytesAreNotExamined)
{
    Tick();
    auto reply = GoodReply(TaggedValues(5), 0x7F);
    reply[1] = 0x04;
    reply[2] = 0x99;
    const std::uint16_t crc = kv9::ModbusCrc(reply.data(), 23);
    reply[23] = static_cast<std::uint8_t>(crc >> 8);
    reply[24] = static_cast<std::uint8_t>(crc & 0xFF);
    EXPECT_EQ(Deliver(reply).Lamp, LinkLamp::Lit);
    EXPECT_EQ(state.RegisterImage[3], 503);
}

TEST_F(PollFixture, SplitReplyIsRejectedPartByPart)
{
    Tick();
    const auto reply = GoodReply(TaggedValues(1));
    EXPECT_EQ(Deliver({reply.begin(), reply.begin() + 12}).Lamp, LinkLamp::Dark);
    EXPECT_EQ(Deliver({reply.begin() + 12, reply.end()}).Lamp, LinkLamp::Dark);
    EXPECT_EQ(state.PhaseDone, 0);
    EXPECT_EQ(state.RegisterImage[0], 0);
}

struct LengthRow
{
    const char *name;
    std::size_t length;
    bool accepted;
};

void PrintTo(const LengthRow &row, std::ostream *os)
{
    *os << row.name << ": " << row.length << " bytes " << (row.accepted ? "stored" : "refused");
}

class DeliveryLength : public PollFixture, public testing::WithParamInterface<LengthRow>
{};

// A good reply padded with noise to the given length, or cut short to it. Nothing past the
// 255-byte buffer may be written, and only the first 25 bytes count.
TEST_P(DeliveryLength, OnlyTheFirst25BytesCount)
{
    const LengthRow row = GetParam();
    Tick();
    auto bytes = GoodReply(TaggedValues(3));
    bytes.resize(row.length, 0xA5);
    const auto outcome = Deliver(bytes);
    EXPECT_EQ(outcome.Lamp, row.accepted ? LinkLamp::Lit : LinkLamp::Dark);
    EXPECT_EQ(state.RegisterImage[0], row.accepted ? 300 : 0);
    for (std::uint8_t b : state.RxBuffer)
        ASSERT_EQ(b, 0) << "RxBuffer is cleared after every delivery";
}

INSTANTIATE_TEST_SUITE_P(Lengths, DeliveryLength,
                         testing::Values(LengthRow{"Empty", 0, false},
                                         LengthRow{"OneShort", 24, false},
                                         LengthRow{"Exact", 25, true},
                                         LengthRow{"OneOver", 26, true},
                                         LengthRow{"FullBuffer", 255, true},
                                         LengthRow{"LargestDelivery", 4096, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Any complete frame shorter than a reply, zero-filled to 25 bytes, has a CRC of 0 over its first
// 23 bytes and zeros in bytes 23 and 24. Such a delivery must not be stored as register values.
TEST_F(PollFixture, CompleteShortFramesAreNotTakenAsReplies)
{
    const std::vector<std::vector<std::uint8_t>> frames = {
        {0x01, 0x06, 0x00, 0x03, 0x00, 0x01, 0xB8, 0x0A}, // a late write echo
        {0x01, 0x83, 0x02, 0xC0, 0xF1},                   // an exception reply
    };
    for (const auto &frame : frames) {
        std::array<std::uint8_t, 23> padded{};
        std::copy(frame.begin(), frame.end(), padded.begin());
        ASSERT_EQ(kv9::ModbusCrc(padded.data(), padded.size()), 0) << "premise of the case";
        Tick();
        EXPECT_EQ(Deliver(frame).Lamp, LinkLamp::Dark);
        EXPECT_EQ(state.PhaseDone, 0);
        for (int r = 0; r < 10; ++r)
            ASSERT_EQ(state.RegisterImage[r], 0);
    }
}

class PendingWriteFixture : public PollFixture
{
protected:
    void Issue(std::uint8_t reg, double value) { kv9::IssueWrite(state, reg, value, true); }
    void DisplayTick() { kv9::ExpirePendingWrite(state); }
};

TEST_F(PendingWriteFixture, FirstDeliveryWhilePendingIsTheEchoWhateverItHolds)
{
    Tick();
    Issue(3, 1);
    const auto outcome = Deliver(GoodReply(TaggedValues(9))); // really the read reply
    EXPECT_TRUE(outcome.TakenAsEcho);
    EXPECT_EQ(outcome.Lamp, LinkLamp::Unchanged);
    EXPECT_EQ(state.WritePending, 0);
    EXPECT_EQ(state.RegisterImage[0], 0);
    EXPECT_EQ(state.PhaseDone, 0);
    // the real echo then arrives as a short delivery and fails as a read reply
    const auto echo = kv9::WriteRequestFrame(state, 1);
    EXPECT_EQ(Deliver({echo.begin(), echo.end()}).Lamp, LinkLamp::Dark);
    Tick();
    EXPECT_EQ(sentStarts, (std::vector<int>{0, 0}));
}

TEST_F(PendingWriteFixture, PollingPausesUntilTheEcho)
{
    Tick();
    Deliver(GoodReply(TaggedValues(1)));
    Issue(4, 500);
    Tick();
    Tick();
    const auto echo = kv9::WriteRequestFrame(state, 1);
    EXPECT_TRUE(Deliver({echo.begin(), echo.end()}).TakenAsEcho);
    Tick();
    EXPECT_EQ(sentStarts, (std::vector<int>{0, -1, -1, 10}));
}

TEST_F(PendingWriteFixture, UnansweredWriteExpiresOnTheFourthDisplayTick)
{
    Issue(4, 500);
    for (int i = 1; i <= 3; ++i) {
        DisplayTick();
        EXPECT_EQ(state.WritePending, 1) << "after display tick " << i;
        EXPECT_FALSE(Tick().Send);
    }
    DisplayTick();
    EXPECT_EQ(state.WritePending, 0);
    EXPECT_EQ(state.WritePendingTicks, 0);
    EXPECT_TRUE(Tick().Send);
}

TEST_F(PendingWriteFixture, WriteAfterAnEchoCarriesTheCountOver)
{
    Issue(4, 500);
    DisplayTick();
    DisplayTick(); // k = 2
    Deliver({0x01}); // echo ends the write; the count stays at 2 until the next display tick
    Issue(5, 100);
    DisplayTick(); // k = 3
    EXPECT_EQ(state.WritePending, 1);
    DisplayTick(); // the second tick after the new write expires it
    EXPECT_EQ(state.WritePending, 0);
}

TEST_F(PendingWriteFixture, SecondWriteEndsAtTheFirstWritesExpiry)
{
    Issue(4, 500);
    DisplayTick();
    DisplayTick();
    Issue(5, 100); // not reset by a new write
    DisplayTick();
    EXPECT_EQ(state.WritePending, 1);
    DisplayTick();
    EXPECT_EQ(state.WritePending, 0);
}

TEST_F(PendingWriteFixture, IdleDisplayTickResetsTheCount)
{
    Issue(4, 500);
    DisplayTick();
    Deliver({0x00});
    DisplayTick(); // idle: count back to 0
    EXPECT_EQ(state.WritePendingTicks, 0);
    Issue(5, 100);
    for (int i = 0; i < 3; ++i)
        DisplayTick();
    EXPECT_EQ(state.WritePending, 1);
    DisplayTick();
    EXPECT_EQ(state.WritePending, 0);
}

TEST_F(PendingWriteFixture, UntickedWriteBlocksPollingUntilExpiry)
{
    kv9::IssueWrite(state, 3, 1, false);
    Tick(true);
    for (int i = 0; i < 4; ++i)
        DisplayTick();
    Tick(true);
    EXPECT_EQ(sentStarts, (std::vector<int>{-1, 0}));
}

} // namespace
