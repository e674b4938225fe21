/*
 * Drives the panel's knobs, switches and entry boxes with simulated mouse and key events and
 * compares the write requests that go out with frames built here. Each test starts with the line
 * open and the earlier frames taken away, so the writes it reads come from its own actions.
 * Reading the sent writes also empties them, which lets a test check one step after another. Where
 * the controls must follow the register image, a test changes the image and calls Timer2Timer
 * itself.
 */
#include "PanelFixture.h"

#include "Frames.h"
#include "TiAnalogOutput.h"
#include "TiKnob.h"
#include "TiSwitchLed.h"

#include <QPlainTextEdit>

namespace {

class CommandTest : public PanelFixture
{
protected:
    void SetUp() override
    {
        // The order matters: the base fixture comes first, then the line is opened, and the frames
        // are dropped last because an open line may already carry polls.
        PanelFixture::SetUp();
        OpenLine();
        SentFrames(); // drop whatever the poll clock sent so far
    }

    // The write request the panel must send for (register, word) at address 1.
    static Frame8 Write(std::uint8_t reg, std::uint16_t word)
    {
        // The word travels as high byte, then low byte: 65526 is 0xFFF6 and goes out as 0xFF,
        // 0xF6.
        return kv9::BuildWriteRequest(1, reg, static_cast<std::uint8_t>(word >> 8),
                                      static_cast<std::uint8_t>(word & 0xFF));
    }

    // A point on the knob's control but outside its dial radius: a click there does not turn it.
    static QPoint BesideTheDial(TiKnob *) { return QPoint(2, 2); }

    // Opens a SET/ENT row, types into its box and confirms with ENT.
    void Enter(const char *switchName, const char *boxName, const QString &typed)
    {
        auto *sw = Child<TiSwitchLed>(switchName);
        auto *box = Child<TiAnalogOutput>(boxName);
        QTest::mouseClick(sw, Qt::LeftButton);
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on to its
        // own comparison of the frames.
        ASSERT_EQ(sw->Caption(), "ENT");
        ASSERT_TRUE(box->isVisible());
        QTest::mouseClick(box, Qt::LeftButton);
        // Selecting everything first makes the typed text replace the old value instead of being
        // added to it. The keys go to whichever widget took the focus from the click.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), typed);
        QTest::mouseClick(sw, Qt::LeftButton);
        EXPECT_EQ(sw->Caption(), "SET");
        EXPECT_FALSE(box->isVisible());
    }
};

TEST_F(CommandTest, KnobClickedWithoutTurningWritesZero)
{
    auto *knob = Child<TiKnob>("iKnob2");
    QTest::mouseClick(knob, Qt::LeftButton, {}, BesideTheDial(knob));
    EXPECT_EQ(SentWrites(), (std::vector<Frame8>{Write(4, 0)}));
}

// 512.5 goes to 512 and 513.5 to 514; rounding halves upwards would give 513 for the first.
TEST_F(CommandTest, KnobPositionIsRoundedHalfToEven)
{
    auto *knob = Child<TiKnob>("iKnob2");
    knob->setPosition(512.5);
    QTest::mouseClick(knob, Qt::LeftButton, {}, BesideTheDial(knob));
    knob->setPosition(513.5);
    QTest::mouseClick(knob, Qt::LeftButton, {}, BesideTheDial(knob));
    EXPECT_EQ(SentWrites(), (std::vector<Frame8>{Write(4, 512), Write(4, 514)}));
}

TEST_F(CommandTest, EachKnobWritesItsOwnRegister)
{
    const std::pair<const char *, std::uint8_t> knobs[] = {{"iKnob1", 0}, {"iKnob2", 4}, {"iKnob3", 5}};
    std::vector<Frame8> expected;
    for (const auto &[name, reg] : knobs) {
        auto *knob = Child<TiKnob>(name);
        knob->setPosition(100);
        QTest::mouseClick(knob, Qt::LeftButton, {}, BesideTheDial(knob));
        expected.push_back(Write(reg, 100));
    }
    EXPECT_EQ(SentWrites(), expected);
}

// The release point decides: a drag that ends off the control neither sends a write nor leaves one
// pending.
TEST_F(CommandTest, DragReleasedOutsideTheKnobWritesNothing)
{
    auto *knob = Child<TiKnob>("iKnob3");
    const QPoint centre = knob->rect().center();
    QTest::mousePress(knob, Qt::LeftButton, {}, centre);
    QTest::mouseMove(knob, centre + QPoint(10, -10));
    QTest::mouseRelease(knob, Qt::LeftButton, {}, QPoint(knob->width() + 40, -40));
    EXPECT_TRUE(SentWrites().empty());
    EXPECT_EQ(form->PanelState().WritePending, 0);
}

TEST_F(CommandTest, DoubleClickOnAKnobWritesOnce)
{
    auto *knob = Child<TiKnob>("iKnob1");
    // What a double-click delivers: press, release, the second press as a double-click, release.
    QTest::mousePress(knob, Qt::LeftButton, {}, BesideTheDial(knob));
    QTest::mouseRelease(knob, Qt::LeftButton, {}, BesideTheDial(knob));
    QTest::mouseDClick(knob, Qt::LeftButton, {}, BesideTheDial(knob));
    QTest::mouseRelease(knob, Qt::LeftButton, {}, BesideTheDial(knob));
    EXPECT_EQ(SentWrites().size(), 1u);
}

TEST_F(CommandTest, SetThenEntWithoutTypingWritesTheBoxNotTheDisplay)
{
    // The image gets 300 while the entry box still holds 0, so the word written tells which of the
    // two was used.
    form->PanelState().RegisterImage[36] = 300;
    form->Timer2Timer();
    auto *sw = Child<TiSwitchLed>("iSwitchLed2");
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_TRUE(SentWrites().empty()) << "SET only opens the row";
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_EQ(SentWrites(), (std::vector<Frame8>{Write(36, 0)}));
}

// One entry case: what is typed into which box, and the register and word that must result. A
// negative result is held as its 16-bit two's complement.
struct EntryRow
{
    const char *name;
    const char *sw;
    const char *box;
    const char *typed;
    std::uint8_t reg;
    std::uint16_t word;
};

void PrintTo(const EntryRow &row, std::ostream *os)
{
    *os << row.name << ": \"" << row.typed << "\" in " << row.box << " writes " << row.word
        << " to register " << int(row.reg);
}

class EntryCommand : public CommandTest, public testing::WithParamInterface<EntryRow>
{};

TEST_P(EntryCommand, TypedValueIsScaledAndWritten)
{
    const EntryRow row = GetParam();
    Enter(row.sw, row.box, QString::fromLatin1(row.typed));
    EXPECT_EQ(SentWrites(), (std::vector<Frame8>{Write(row.reg, row.word)}));
}

// The boxes for registers 36, 39 and 40 write ten times the typed value, those for 41 and 42 the
// value itself. So 12.34 becomes 123.4 and then 123, and -1 becomes -10, sent as 65536 - 10 =
// 65526. Halves go to the even neighbour: 24.5 gives 24 and 23.5 gives 24.
INSTANTIATE_TEST_SUITE_P(
    Rows, EntryCommand,
    testing::Values(EntryRow{"SvHundredthsRoundDown", "iSwitchLed2", "iAnalogOutput3", "12.34", 36, 123},
                    EntryRow{"SvNegativeWraps", "iSwitchLed2", "iAnalogOutput3", "-1", 36, 65526},
                    EntryRow{"Al1HalfToEvenDown", "iSwitchLed3", "iAnalogOutput5", "2.45", 39, 24},
                    EntryRow{"PHalfToEvenUp", "iSwitchLed4", "iAnalogOutput6", "2.35", 40, 24},
                    EntryRow{"IUnscaled", "iSwitchLed5", "iAnalogOutput7", "7", 41, 7},
                    EntryRow{"DNegativeWraps", "iSwitchLed6", "iAnalogOutput8", "-5", 42, 65531}),
    [](const auto &info) { return std::string(info.param.name); });

// "7-" is no number, so the box falls back to the 3 entered before and ENT writes 30 a second
// time.
TEST_F(CommandTest, InvalidEntryRevertsAndWritesThePreviousValue)
{
    Enter("iSwitchLed4", "iAnalogOutput6", QStringLiteral("3"));
    Enter("iSwitchLed4", "iAnalogOutput6", QStringLiteral("7-"));
    EXPECT_EQ(SentWrites(), (std::vector<Frame8>{Write(40, 30), Write(40, 30)}));
}

// The separator key is ignored, so "1.5" arrives as the digits 15.
TEST_F(CommandTest, SeparatorCannotBeTypedIntoWholeNumberBoxes)
{
    Enter("iSwitchLed6", "iAnalogOutput8", QStringLiteral("1.5"));
    EXPECT_EQ(SentWrites(), (std::vector<Frame8>{Write(42, 15)}));
}

TEST_F(CommandTest, RunStopWritesTheBitTheSwitchShows)
{
    auto *sw = Child<TiSwitchLed>("iSwitchLed1");
    form->Timer2Timer(); // all-zero image: the switch reads "RUN"
    ASSERT_EQ(sw->Caption(), "RUN");
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_EQ(Child<QPlainTextEdit>("Memo13")->toPlainText(), "3333");
    QTest::keyClick(sw, Qt::Key_Space);
    EXPECT_EQ(SentWrites(), (std::vector<Frame8>{Write(3, 0), Write(3, 0)}));
    EXPECT_EQ(sw->Caption(), "RUN") << "only a later poll changes the caption";

    // With bit 1 in the image, the next poll step changes the switch, and the click then writes 1.
    form->PanelState().RegisterImage[3] = 1;
    form->Timer2Timer();
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_EQ(Child<QPlainTextEdit>("Memo13")->toPlainText(), "1111");
    EXPECT_EQ(SentWrites(), (std::vector<Frame8>{Write(3, 1)}));
}

TEST_F(CommandTest, ClickingTheInputDisplaySendsNothing)
{
    auto *input = Child<TiAnalogOutput>("iAnalogOutput2");
    const double before = input->Value();
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::mouseClick(input, Qt::RightButton);
    EXPECT_NEAR(input->Value(), before, 1e-9);
    EXPECT_TRUE(SentWrites().empty());
    EXPECT_EQ(form->PanelState().WritePending, 0);
}

// The command is still recorded as pending for register 4, although no frame of any kind leaves.
TEST_F(CommandTest, CommandsWithCommunicationOffSendNothingButStillPend)
{
    Child<QCheckBox>("CheckBox2")->click();
    auto *knob = Child<TiKnob>("iKnob2");
    QTest::mouseClick(knob, Qt::LeftButton, {}, BesideTheDial(knob));
    EXPECT_TRUE(SentFrames().empty());
    EXPECT_EQ(form->PanelState().WritePending, 1);
    EXPECT_EQ(form->PanelState().WriteRegister, 4);
}

} // namespace
