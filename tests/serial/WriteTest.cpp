/*
 * Checks that WriteCommData refuses what it can't send and that accepted blocks reach the far end
 * complete and in order. The pseudo-terminal of the fixture serves as that far end.
 */
#include "CommHarness.h"

#include <cstring>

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
    QByteArray expected;
    char buffer[64];
    for (int i = 0; i < 300; ++i) {
        // Sizes run from 1 to 64 (1, 38, 11, ...), so a block is never empty, which would be
        // refused, and never overruns `buffer`.
        const quint16 count = quint16(1 + (i * 37) % 64);
        const QByteArray block = patternBytes(count, i);
        std::memcpy(buffer, block.constData(), count);
        ASSERT_TRUE(comm.WriteCommData(buffer, count));
        // The caller may reuse its block at once.
        std::memset(buffer, 0xEE, sizeof buffer);
        expected += block;
        if (i == 150) {
            // One block bigger than the terminal's buffers goes out in many pieces.
            const QByteArray big = patternBytes(20000, 99);
            ASSERT_TRUE(comm.WriteCommData(big.constData(), quint16(big.size())));
            expected += big;
        }
    }

    // Reading starts only after the last write, so blocks had to be accepted while the far end
    // took nothing.
    const QByteArray onLine = pty.receive(expected.size());
    EXPECT_EQ(onLine.size(), expected.size());
    EXPECT_TRUE(onLine == expected);
    EXPECT_TRUE(pty.receiveFor(200).isEmpty());
}

} // namespace
