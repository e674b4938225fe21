/*
 * Checks how the display tick turns the register image into what the widgets show. Show writes
 * chosen registers straight into PanelState and calls Timer2Timer once, so no serial line is
 * involved and each tick happens exactly when a test wants it. The tables cover number formats and
 * alarm lamps; the single tests cover clamping, the run state, widgets the refresh must leave
 * alone, repaint cost and the expiry of a pending write. Registers keep their values between calls
 * within a test, and several tests build on that.
 */
#include "PanelFixture.h"

#include "TiAnalogDisplay.h"
#include "TiAnalogOutput.h"
#include "TiKnob.h"
#include "TiLedBar.h"
#include "TiLedRound.h"
#include "TiLinearGauge.h"
#include "TiSwitchLed.h"
#include "TiThermometer.h"

#include <QSignalSpy>

#include <functional>

namespace {

class RefreshTest : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        // The display clock is driven by hand here; the form's own ticks would race the checks.
        Child<QTimer>("Timer1")->stop();
        Child<QTimer>("Timer2")->stop();
    }

    // Registers not listed keep what an earlier call gave them, so Show({}) is a tick on which no
    // register has changed.
    void Show(std::initializer_list<std::pair<int, std::int32_t>> registers)
    {
        for (const auto &[reg, value] : registers)
            form->PanelState().RegisterImage[reg] = value;
        form->Timer2Timer();
    }

    QString Text(const char *name)
    {
        // The names belong to two widget types, so the lookup tries TiAnalogOutput first and takes
        // anything else for a TiAnalogDisplay.
        if (auto *out = form->findChild<TiAnalogOutput *>(QString::fromLatin1(name)))
            return out->text();
        return Child<TiAnalogDisplay>(name)->text();
    }
};

struct TextRow
{
    const char *name;
    int reg;
    std::int32_t value;
    const char *widget;
    const char *text;
};

void PrintTo(const TextRow &row, std::ostream *os)
{
    *os << row.name << ": r" << row.reg << " = " << row.value << " shows \"" << row.text << "\" in "
        << row.widget;
}

// RefreshTest already brings in testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class RefreshText : public RefreshTest, public testing::WithParamInterface<TextRow>
{};

TEST_P(RefreshText, RegisterValueShowsAsText)
{
    const TextRow row = GetParam();
    Show({{row.reg, row.value}});
    EXPECT_EQ(Text(row.widget), QString::fromUtf8(row.text));
}

// The rows fix the decimal places of each widget: register 11 counts tenths (456 shows 45.6),
// register 0 hundredths (1234 shows 12.34), and register 41 whole numbers. The rows with 65535
// prove that registers are read as unsigned: taken as a signed 16-bit value it would be -1, and
// register 11 would show -0.1 instead of 6553.5.
INSTANTIATE_TEST_SUITE_P(
    Table, RefreshText,
    testing::Values(TextRow{"OutputTenths", 11, 456, "iAnalogOutput4", "45.6"},
                    TextRow{"OutputBelowOne", 11, 5, "iAnalogOutput4", "0.5"},
                    TextRow{"OutputTop", 11, 65535, "iAnalogOutput4", "6553.5"},
                    TextRow{"InputHundredths", 0, 1234, "iAnalogOutput2", "12.34"},
                    TextRow{"InputSmall", 0, 5, "iAnalogOutput2", "0.05"},
                    TextRow{"InputTop", 0, 65535, "iAnalogOutput2", "655.35"},
                    TextRow{"Temperature", 12, 25, "iAnalogOutput1", "25'C"},
                    TextRow{"TemperatureTop", 12, 65535, "iAnalogOutput1", "65535'C"},
                    TextRow{"MaxLimit", 4, 800, "iAnalogDisplay5", "80.0"},
                    TextRow{"MinLimit", 5, 50, "iAnalogDisplay6", "5.0"},
                    TextRow{"CurrentR", 20, 123, "iAnalogDisplay1", "12.3"},
                    TextRow{"CurrentS", 21, 124, "iAnalogDisplay2", "12.4"},
                    TextRow{"CurrentT", 22, 125, "iAnalogDisplay3", "12.5"},
                    TextRow{"Voltage", 23, 2200, "iAnalogDisplay4", "220.0"},
                    TextRow{"PV", 35, 253, "iAnalogDisplay7", "25.3"},
                    TextRow{"SV", 36, 300, "iAnalogDisplay8", "30.0"},
                    TextRow{"AL1", 39, 401, "iAnalogDisplay9", "40.1"},
                    TextRow{"P", 40, 15, "iAnalogDisplay10", "1.5"},
                    TextRow{"I", 41, 7, "iAnalogDisplay11", "7"},
                    TextRow{"DTop", 42, 65535, "iAnalogDisplay12", "65535"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RefreshTest, AllZeroImageAfterTheFirstTick)
{
    Show({});
    EXPECT_EQ(Text("iAnalogOutput4"), "0.0");
    EXPECT_EQ(Text("iAnalogOutput2"), "0.00");
    EXPECT_EQ(Text("iAnalogOutput1"), "0'C");
    // Displays 1 to 10 have one decimal place; 11 and 12, checked below, have none.
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(Text(qPrintable(QStringLiteral("iAnalogDisplay%1").arg(i))), "0.0") << i;
    EXPECT_EQ(Text("iAnalogDisplay11"), "0");
    EXPECT_EQ(Text("iAnalogDisplay12"), "0");
    EXPECT_EQ(Child<TiLedBar>("iLedBar2")->Position(), 0.0);
    EXPECT_EQ(Child<TiThermometer>("iThermometer1")->Position(), 0.0);
    EXPECT_EQ(Child<TiLinearGauge>("iLinearGauge1")->PositionMax(), 0.0);
    EXPECT_EQ(Child<TiSwitchLed>("iSwitchLed1")->Caption(), "RUN");
    // The indicator is drawn at a third of full brightness, 255 / 3 = 85: red beside RUN here,
    // green on the alarm lamps below while their bits are clear.
    EXPECT_EQ(Child<TiSwitchLed>("iSwitchLed1")->indicatorColor(), QColor(85, 0, 0));
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(Child<TiLedRound>(qPrintable(QStringLiteral("iLedRound%1").arg(i)))->paintedColor(),
                  QColor(0, 85, 0));
}

TEST_F(RefreshTest, RunStateFollowsBitZeroOfRegister3)
{
    auto *sw = Child<TiSwitchLed>("iSwitchLed1");
    QSignalSpy changes(sw, &TiSwitchLed::OnChange);
    // 3 is binary 11 and 2 is binary 10, so the last two rows show that bit 1 has no say. The
    // caption flips from row to row, so every step after the first is a real change.
    const std::pair<int, const char *> rows[] = {{1, "STOP"}, {0, "RUN"}, {3, "STOP"}, {2, "RUN"}};
    for (const auto &[value, caption] : rows) {
        Show({{3, value}});
        EXPECT_EQ(sw->Caption(), QString::fromLatin1(caption)) << "register 3 = " << value;
        const bool stop = QString::fromLatin1(caption) == "STOP";
        // The caption and the colour change together: STOP goes with green and RUN with red.
        EXPECT_EQ(sw->ActiveColor(), stop ? QColor(0, 255, 0) : QColor(255, 0, 0));
        EXPECT_EQ(sw->indicatorColor(), stop ? QColor(0, 85, 0) : QColor(85, 0, 0));
    }
    EXPECT_EQ(changes.count(), 0) << "the refresh never looks like the operator's toggle";
}

struct AlarmRow
{
    const char *name;
    std::int32_t value;     // register 13
    std::uint16_t redLamps; // bit i set: iLedRound(i + 1) shows red
};

void PrintTo(const AlarmRow &row, std::ostream *os)
{
    *os << row.name << " (register 13 = 0x" << std::hex << row.value << std::dec << ")";
}

class AlarmLamps : public RefreshTest, public testing::WithParamInterface<AlarmRow>
{};

TEST_P(AlarmLamps, LampNFollowsBitNMinusOneOfRegister13)
{
    Show({{13, GetParam().value}});
    for (int i = 1; i <= 9; ++i) {
        // Lamp i reads bit i - 1: for Bit8, 0x100 >> 8 leaves 1 at i = 9, so only the ninth lamp
        // is red.
        const bool red = (GetParam().redLamps >> (i - 1)) & 1;
        auto *lamp = Child<TiLedRound>(qPrintable(QStringLiteral("iLedRound%1").arg(i)));
        EXPECT_EQ(lamp->paintedColor(), red ? QColor(85, 0, 0) : QColor(0, 85, 0)) << "lamp " << i;
    }
}

// 0xFE00 sets bits 9 to 15 and nothing below, so no lamp may turn red. The single-bit rows would
// catch two lamps wired the wrong way round, which AllNine cannot.
INSTANTIATE_TEST_SUITE_P(
    Table, AlarmLamps,
    testing::Values(AlarmRow{"AllNine", 0x01FF, 0x1FF}, AlarmRow{"BitsAboveEightIgnored", 0xFE00, 0},
                    AlarmRow{"Bit0", 0x0001, 0x001}, AlarmRow{"Bit1", 0x0002, 0x002},
                    AlarmRow{"Bit2", 0x0004, 0x004}, AlarmRow{"Bit3", 0x0008, 0x008},
                    AlarmRow{"Bit4", 0x0010, 0x010}, AlarmRow{"Bit5", 0x0020, 0x020},
                    AlarmRow{"Bit6", 0x0040, 0x040}, AlarmRow{"Bit7", 0x0080, 0x080},
                    AlarmRow{"Bit8", 0x0100, 0x100}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RefreshTest, PositionalWidgetsClampWhileNumbersShowTheFullValue)
{
    // Register 11 gives 105.3 and register 12 gives 120, both past the 100 at which the bar and
    // the thermometer stop. Register 15 sets the gauge's full scale to 380.0, so the 500.0 from
    // register 23 holds the pointer at 380 while the number still reads 500.0.
    Show({{11, 1053}, {12, 120}, {15, 3800}, {23, 5000}});
    EXPECT_EQ(Child<TiLedBar>("iLedBar2")->Position(), 100.0);
    EXPECT_EQ(Text("iAnalogOutput4"), "105.3");
    EXPECT_EQ(Child<TiThermometer>("iThermometer1")->Position(), 100.0);
    EXPECT_EQ(Text("iAnalogOutput1"), "120'C");
    EXPECT_EQ(Child<TiLinearGauge>("iLinearGauge1")->PositionMax(), 380.0);
    EXPECT_EQ(Child<TiLinearGauge>("iLinearGauge1")->Position(), 380.0);
    EXPECT_EQ(Text("iAnalogDisplay4"), "500.0");
}

TEST_F(RefreshTest, GaugeWithoutFullScaleHoldsItsPointerAtZero)
{
    // A full scale of 0 leaves the pointer no room, whatever register 23 says; its number is shown
    // all the same.
    Show({{15, 0}, {23, 2200}});
    auto *gauge = Child<TiLinearGauge>("iLinearGauge1");
    EXPECT_EQ(gauge->PositionMax(), 0.0);
    EXPECT_EQ(gauge->Position(), 0.0);
    EXPECT_EQ(Text("iAnalogDisplay4"), "220.0");
    // Full scale shrinking below the pointer pulls it back on the same tick.
    Show({{15, 3800}, {23, 3000}});
    EXPECT_EQ(gauge->Position(), 300.0);
    // Register 23 still holds 3000 from the call before, so the pointer would stand at 300 and is
    // held at the new full scale of 200.
    Show({{15, 2000}});
    EXPECT_EQ(gauge->Position(), 200.0);
}

TEST_F(RefreshTest, TypedTextIsReplacedAtTheNextTickEvenWhenUnchanged)
{
    Show({{0, 1234}});
    auto *input = Child<TiAnalogOutput>("iAnalogOutput2");
    input->setText(QStringLiteral("99"));
    EXPECT_EQ(input->text(), "99");
    // Register 0 has not changed since the last tick, so a refresh that skipped unchanged
    // registers would leave the typed 99 standing.
    Show({});
    EXPECT_EQ(input->text(), "12.34");
}

TEST_F(RefreshTest, RefreshNeverMovesKnobsOrTouchesEntryBoxes)
{
    // These registers feed the read-only numbers, so the tick has new values to show while the
    // knobs and entry boxes must stay at 0 and the boxes hidden.
    Show({{0, 5000}, {4, 800}, {5, 50}, {36, 300}});
    for (const char *knob : {"iKnob1", "iKnob2", "iKnob3"})
        EXPECT_EQ(Child<TiKnob>(knob)->Position(), 0.0) << knob;
    for (const char *box : {"iAnalogOutput3", "iAnalogOutput5", "iAnalogOutput6", "iAnalogOutput7",
                            "iAnalogOutput8"}) {
        EXPECT_EQ(Child<TiAnalogOutput>(box)->Value(), 0.0) << box;
        EXPECT_FALSE(Child<TiAnalogOutput>(box)->isVisible()) << box;
    }
}

// Counts paint events of every widget in the window.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the widgets still paint as usual while they are
        // counted.
        return false;
    }
};

TEST_F(RefreshTest, UnchangedTickCostsNoRepaintAndAChangedOneRepaintsOnlyWhatChanged)
{
    PaintCounter counter;
    for (QWidget *w : form->findChildren<QWidget *>())
        w->installEventFilter(&counter);

    Show({{11, 456}, {23, 2200}, {15, 3800}});
    // Qt queues repaints and delivers them from the event loop. The wait lets those of the first
    // tick finish before the counter is cleared; the later waits do the same before it is read.
    QTest::qWait(50);
    counter.paints = 0;
    Show({});
    QTest::qWait(50);
    EXPECT_EQ(counter.paints, 0) << "nothing changed, nothing drawn";

    // Register 41 goes from 0 to 7, which changes the text of iAnalogDisplay11 alone.
    Show({{41, 7}});
    QTest::qWait(50);
    EXPECT_GE(counter.paints, 1);
    EXPECT_LE(counter.paints, 2) << "one changed display, drawn once (plus any child of it)";
}

TEST_F(RefreshTest, TickRunsThePendingWriteExpiry)
{
    form->PanelState().WritePending = 1;
    // The pending mark must survive three ticks and be cleared by the fourth, so both sides of the
    // limit are checked.
    for (int i = 0; i < 3; ++i)
        Show({});
    EXPECT_EQ(form->PanelState().WritePending, 1);
    Show({});
    EXPECT_EQ(form->PanelState().WritePending, 0);
}

} // namespace
