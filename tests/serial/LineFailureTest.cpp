/*
 * Breaks the line by closing the far end of the pseudo-terminal and counts the failure reports
 * that TComm emits. The fixture adds a recorder for OnLineFailed to the delivery recorder it
 * inherits, and both count calls off the window thread in the same counter.
 */
#include "CommHarness.h"

namespace {

// The window must always learn that its line is gone: TComm says so once per open.
class LineFailure : public CommOverPty
{
protected:
    void SetUp() override
    {
        CommOverPty::SetUp();
        QObject::connect(&comm, &TComm::OnLineFailed, &comm, [this](const QString &reason) {
            reasons.push_back(reason);
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++offWindowThread;
        });
    }

    bool waitForFailures(size_t count) const
    {
        return QTest::qWaitFor([&] { return reasons.size() >= count; }, 3000);
    }

    std::vector<QString> reasons;
};

TEST_F(LineFailure, FarEndGoneIsReportedOnceOnTheWindowThread)
{
    open();
    pty.closeMaster();
    ASSERT_TRUE(waitForFailures(1));
    // Waits on after the first report, so that a repeated one would be counted.
    settle();
    ASSERT_EQ(reasons.size(), 1u) << "once per open";
    EXPECT_FALSE(reasons.front().isEmpty()) << "with the system's reason";
    EXPECT_EQ(offWindowThread, 0);
    EXPECT_FALSE(comm.WriteCommData("x", 1));
}

TEST_F(LineFailure, ClosingThePortIsNoFailure)
{
    open();
    // The port closes first, so the far end disappears when no open line is left to fail.
    comm.StopComm();
    pty.closeMaster();
    settle();
    EXPECT_TRUE(reasons.empty());
}

TEST_F(LineFailure, EachOpenReportsItsOwnFailure)
{
    open();
    pty.closeMaster();
    ASSERT_TRUE(waitForFailures(1));
    // A failed line still counts as open, and StartComm refuses an open port, so it must be closed
    // before the next open.
    comm.StopComm();

    PseudoTerminal next;
    ASSERT_TRUE(next.isValid());
    comm.setCommName(next.slavePath());
    open();
    settle();
    EXPECT_EQ(reasons.size(), 1u) << "the first line's failure is not told again";
    next.closeMaster();
    ASSERT_TRUE(waitForFailures(2));
}

} // namespace
