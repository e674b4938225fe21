#include "CommHarness.h"

#include <QTemporaryDir>

namespace {

// The port's I/O on the opening thread, as kv9-line runs it. Its writes go out only while that
// thread runs its event loop, so the far end is read here with the loop running.
class CommOnCallerThread : public CommOverPty
{
protected:
    void SetUp() override
    {
        CommOverPty::SetUp();
        comm.setIoOnCallerThread(true);
        QObject::connect(&comm, &TComm::OnLineFailed, &comm,
                         [this](const QString &reason) { failures.push_back(reason); });
    }

    static QByteArray receiveRunning(PseudoTerminal &line, qsizetype count)
    {
        QByteArray got;
        // A short result shows in the comparison that follows.
        (void)QTest::qWaitFor(
            [&] {
                got += line.receive(count - got.size(), 1);
                return got.size() >= count;
            },
            5000);
        return got;
    }

    std::vector<QString> failures;
};

// Four-byte frames: enough to see whole frames cut from a burst and the rest left to the silence.
std::size_t fourByteFrames(const std::uint8_t *, std::size_t length)
{
    return length >= 4 ? 4 : 0;
}

TEST_F(CommOnCallerThread, StartsNoThreadAndDeliversEachBurstFromTheEventLoop)
{
    open();
    EXPECT_EQ(comm.IoThread(), nullptr);
    const std::vector<std::string> expected = sendTwoBurstsApart();

    ASSERT_TRUE(waitForDeliveries(2));
    settle();
    EXPECT_EQ(received, expected);
    EXPECT_EQ(wrongSender, 0);
    EXPECT_EQ(offWindowThread, 0);
}

TEST_F(CommOnCallerThread, WholeFramesGoAtOnceAndTheRestWithTheSilence)
{
    comm.SetFrameRule(&fourByteFrames);
    open();
    const QByteArray burst = patternBytes(10, 3);
    pty.send(burst);

    ASSERT_TRUE(waitForDeliveries(3));
    settle();
    EXPECT_EQ(received, (std::vector{bytes(burst.first(4)), bytes(burst.sliced(4, 4)),
                                     bytes(burst.sliced(8))}));
}

TEST_F(CommOnCallerThread, BlocksGoOutWholeAndInOrder)
{
    open();
    const QByteArray expected = writeVariedBlocks(comm);
    ASSERT_FALSE(expected.isEmpty()) << "a write was refused";

    const QByteArray onLine = receiveRunning(pty, expected.size());
    EXPECT_EQ(onLine.size(), expected.size());
    EXPECT_TRUE(onLine == expected);
}

// The engine closes the port from a delivery's handler (a line it gives up). What was read
// before the close is still handed out, in order, as on a thread of its own; the port opens
// again as new.
TEST_F(CommOnCallerThread, AHandlerMayCloseThePortAndOpenItAgain)
{
    comm.SetFrameRule(&fourByteFrames);
    int closedIn = 0;
    QObject::connect(&comm, &TComm::OnReceiveData, &comm, [&](QObject *, const char *, quint16) {
        if (received.size() == 1 && comm.isOpen()) {
            comm.StopComm();
            ++closedIn;
        }
    });
    open();
    const QByteArray burst = patternBytes(12, 4);
    pty.send(burst);
    ASSERT_TRUE(waitForDeliveries(1));
    settle();
    EXPECT_EQ(closedIn, 1);
    EXPECT_FALSE(comm.isOpen());
    EXPECT_EQ(received, (std::vector{bytes(burst.first(4)), bytes(burst.sliced(4, 4)),
                                     bytes(burst.sliced(8))}));

    open();
    pty.send("next");
    ASSERT_TRUE(waitForDeliveries(4));
    EXPECT_EQ(received.back(), "next");
    ASSERT_TRUE(comm.WriteCommData("ok", 2));
    EXPECT_EQ(receiveRunning(pty, 2), QByteArray("ok"));
}

TEST_F(CommOnCallerThread, FarEndGoneIsToldOnceAndAnotherPortOpens)
{
    open();
    pty.closeMaster();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.empty(); }, 3000));
    settle();
    EXPECT_EQ(failures.size(), 1u) << "once per open";
    EXPECT_FALSE(comm.WriteCommData("x", 1));
    EXPECT_TRUE(comm.isOpen()) << "only the owner closes the port";
    comm.StopComm();

    QTemporaryDir dir;
    comm.setCommName(dir.path() + "/ttyNone");
    try {
        comm.StartComm();
        FAIL() << "a missing port opened";
    } catch (const ECommsError &e) {
        EXPECT_STREQ(e.what(), "Error opening serial port");
    }
    EXPECT_FALSE(comm.isOpen());

    PseudoTerminal next;
    ASSERT_TRUE(next.isValid());
    comm.setCommName(next.slavePath());
    open();
    next.send("in");
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(received, std::vector<std::string>{"in"});
    ASSERT_TRUE(comm.WriteCommData("ok", 2));
    EXPECT_EQ(receiveRunning(next, 2), QByteArray("ok"));
    EXPECT_EQ(failures.size(), 1u);
}

} // namespace
