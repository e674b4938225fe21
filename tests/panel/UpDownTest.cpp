// The up-down arrows beside the input box: steps within the range, repeat while held, and only
// the operator's clicks announce a new position.

#include "UpDown.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh, visible control at position 0, with the range 0 to 100 and a step of 1
// until a test changes them.
class UpDownArrows : public testing::Test
{
protected:
    void SetUp() override
    {
        arrows.resize(15, 21);
        arrows.show();
        up = arrows.findChild<QToolButton *>(QStringLiteral("up"));
        down = arrows.findChild<QToolButton *>(QStringLiteral("down"));
        // A fatal failure in SetUp skips the test body, so the tests can use both pointers
        // unchecked.
        ASSERT_NE(up, nullptr);
        ASSERT_NE(down, nullptr);
    }

    UpDown arrows;
    QToolButton *up = nullptr;
    QToolButton *down = nullptr;
    // Must stay below arrows: members are built in order of declaration, and the spy connects to a
    // finished control.
    QSignalSpy changes{&arrows, &UpDown::PositionChanged};
};

TEST_F(UpDownArrows, ShareTheControlUpperOverLower)
{
    // The height of 21 is odd, and the upper button gets the extra pixel: 11 above, 10 below.
    EXPECT_EQ(up->geometry(), QRect(0, 0, 15, 11));
    EXPECT_EQ(down->geometry(), QRect(0, 11, 15, 10));
    EXPECT_TRUE(up->autoRepeat());
    EXPECT_TRUE(down->autoRepeat());
}

TEST_F(UpDownArrows, StepByTheIncrementAndStopAtTheEnds)
{
    arrows.setMax(3);
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(arrows.Position(), 0);
    EXPECT_EQ(changes.count(), 0);

    // Only the clicks to 1, 2 and 3 move the position. The last two meet the upper end and
    // announce nothing.
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(arrows.Position(), 3);
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 1);
    EXPECT_EQ(changes.at(2).at(0).toInt(), 3);

    arrows.setIncrement(2);
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(arrows.Position(), 1);
    // A step that would pass the end is shortened, not refused: 1 - 2 gives 0, and this still
    // counts as a change.
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(arrows.Position(), 0);
    EXPECT_EQ(changes.count(), 5);
    EXPECT_EQ(changes.last().at(0).toInt(), 0);
}

TEST_F(UpDownArrows, PositionSetFromCodeIsClampedAndSilent)
{
    arrows.setPosition(250);
    EXPECT_EQ(arrows.Position(), 100);
    arrows.setPosition(-4);
    EXPECT_EQ(arrows.Position(), 0);
    arrows.setPosition(40);
    // Lowering the maximum below the current position pulls the position down with it, from 40 to
    // 30, without a signal.
    arrows.setMax(30);
    EXPECT_EQ(arrows.Position(), 30);
    EXPECT_EQ(changes.count(), 0);
}

} // namespace
