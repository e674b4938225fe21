/*
 * Checks which writes a port on a pseudo-terminal refuses, and that accepted blocks reach the far
 * end complete and in order.
 */
#include "CommHarness.h"

namespace {

TEST_F(CommOverPty, WriteIsRefusedWhileClosedAndForNoBytes)
{
    EXPECT_FALSE(comm.WriteCommData("\x01\x03", 2)) << "before the open";

    open();
    EXPECT_FALSE(comm.WriteCommData("\x01\x03", 0));
    EXPECT_TRUE(pty.receiveFor(200).isEmpty());

    comm.StopComm();
    EXPECT_FALSE(comm.WriteCommData("\x01\x03", 2)) << "after the close";
}

TEST_F(CommOverPty, BlocksGoOutWholeAndInOrder)
{
    open();
    const QByteArray expected = writeVariedBlocks(comm);
    ASSERT_FALSE(expected.isEmpty()) << "a write was refused";

    const QByteArray onLine = pty.receive(expected.size());
    EXPECT_EQ(onLine.size(), expected.size());
    EXPECT_TRUE(onLine == expected);
    // Waiting another 200 ms shows that nothing extra or repeated follows the expected bytes.
    EXPECT_TRUE(pty.receiveFor(200).isEmpty());
}

} // namespace
