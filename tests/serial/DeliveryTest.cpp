#include "CommHarness.h"

namespace {

// A 25-byte reply to a ten-register read, as the controller sends it.
const QByteArray kReply = QByteArray::fromHex("010314000100020003000400050006000700080009000a1b2c");

TEST_F(CommOverPty, OneBurstArrivesAsOneDeliveryOnTheWindowThread)
{
    open();
    pty.send(kReply);

    ASSERT_TRUE(waitForDeliveries(1));
    settle();
    EXPECT_EQ(received, std::vector{bytes(kReply)});
    EXPECT_EQ(wrongSender, 0);
    EXPECT_EQ(offWindowThread, 0);
}

// The silence that ends a delivery is pinned here as a number; the timing tests around it keep
// wide margins, since a shared or sanitized machine can be tens of milliseconds late.
TEST(Silence, IsOneHundredMillisecondsUnlessSet)
{
    const TComm comm;
    EXPECT_EQ(comm.ReadIntervalTimeout(), 100u);
}

TEST_F(CommOverPty, BurstsFurtherApartThanTheSilenceArriveSeparately)
{
    open();
    const std::vector<std::string> expected = sendTwoBurstsApart();

    ASSERT_TRUE(waitForDeliveries(2));
    settle();
    EXPECT_EQ(received, expected);
}

TEST_F(CommOverPty, PiecesCloserThanTheSilenceArriveTogether)
{
    open();
    // Eight pieces 20 ms apart last longer than the silence in all: each piece restarts it.
    QByteArray all;
    for (int piece = 0; piece < 8; ++piece) {
        if (piece > 0)
            blockWindowThread(20);
        const QByteArray bytes = patternBytes(8, piece);
        pty.send(bytes);
        all += bytes;
    }

    ASSERT_TRUE(waitForDeliveries(1));
    settle();
    EXPECT_EQ(received, std::vector{bytes(all)});
}

TEST_F(CommOverPty, ConfiguredSilenceDecidesWhereADeliveryEnds)
{
    comm.setReadIntervalTimeout(400);
    open();
    const QByteArray first = patternBytes(10, 1);
    const QByteArray second = patternBytes(10, 2);
    pty.send(first);
    QTest::qWait(150);
    pty.send(second);

    ASSERT_TRUE(waitForDeliveries(1));
    QTest::qWait(600);
    EXPECT_EQ(received, std::vector{bytes(first + second)});
}

TEST_F(CommOverPty, BusyWindowThreadNeitherMergesNorSplitsDeliveries)
{
    open();
    // The window thread stays blocked from the first byte until everything has arrived.
    const QByteArray a1 = patternBytes(9, 1), a2 = patternBytes(9, 2), a3 = patternBytes(9, 3);
    const QByteArray b = patternBytes(9, 4);
    pty.send(a1);
    blockWindowThread(40);
    pty.send(a2);
    blockWindowThread(40);
    pty.send(a3);
    blockWindowThread(250);
    pty.send(b);
    blockWindowThread(250);

    ASSERT_TRUE(waitForDeliveries(2));
    settle();
    EXPECT_EQ(received, (std::vector{bytes(a1 + a2 + a3), bytes(b)}));
}

TEST_F(CommOverPty, DeliveriesQueuedBeforeACloseArriveAfterIt)
{
    open();
    const QByteArray first = patternBytes(25, 1);
    const QByteArray second = patternBytes(25, 2);
    pty.send(first);
    blockWindowThread(250);
    pty.send(second);
    blockWindowThread(300); // both deliveries are now waiting in the window thread's queue

    comm.StopComm();
    EXPECT_TRUE(received.empty()) << "nothing is handed out while the close runs";

    ASSERT_TRUE(waitForDeliveries(2));
    settle();
    EXPECT_EQ(received, (std::vector{bytes(first), bytes(second)}));
}

TEST_F(CommOverPty, CloseDropsADeliveryThatSilenceHasNotEnded)
{
    open();
    pty.send(patternBytes(25, 1));
    blockWindowThread(30);

    comm.StopComm();
    settle();
    EXPECT_TRUE(received.empty());
}

struct LengthRow
{
    const char *name;
    qsizetype burst;
    std::vector<qsizetype> deliveries;
};

const LengthRow kLengths[] = {
    {"JustUnderTheLimit", 4095, {4095}},
    {"ExactlyTheLimit", 4096, {4096}},
    {"OneOver", 4097, {4096, 1}},
    {"SeveralTimesTheLimit", 10000, {4096, 4096, 1808}},
};

void PrintTo(const LengthRow &row, std::ostream *os)
{
    *os << row.name;
}

class LongBurst : public CommOverPty, public testing::WithParamInterface<LengthRow>
{
};

TEST_P(LongBurst, IsCutEvery4096BytesInOrder)
{
    open();
    const QByteArray burst = patternBytes(GetParam().burst, 5);
    pty.send(burst);

    ASSERT_TRUE(waitForDeliveries(GetParam().deliveries.size()));
    settle();
    std::vector<qsizetype> sizes;
    std::string joined;
    for (const auto &delivery : received) {
        sizes.push_back(qsizetype(delivery.size()));
        joined += delivery;
    }
    EXPECT_EQ(sizes, GetParam().deliveries);
    EXPECT_EQ(joined, bytes(burst));
}

INSTANTIATE_TEST_SUITE_P(Burst, LongBurst, testing::ValuesIn(kLengths),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
