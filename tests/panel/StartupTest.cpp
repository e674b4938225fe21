/*
 * Checks the windows as they stand before anyone uses them, and that the poll clock keeps its pace
 * when communication is ticked. The tests on the fixture look at the main form through its child
 * widgets and its panel state. The last two build their forms themselves, and the final one runs
 * the application's event loop to see that closing the window ends it.
 */
#include "PanelFixture.h"
#include "Unit2.h"

#include "TiAnalogOutput.h"
#include "Waiting.h"

#include <QApplication>
#include <QLabel>

namespace {

using StartupTest = PanelFixture;

TEST_F(StartupTest, WindowStartsAtRest)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("QZ_Modbus RTU"));
    EXPECT_EQ(form->pos(), QPoint(352, 105)) << "where the form places it";
    const kv9::PanelState &s = form->PanelState();
    for (std::int32_t r : s.RegisterImage)
        EXPECT_EQ(r, 0);
    EXPECT_EQ(s.PollPhase, 0);
    EXPECT_EQ(s.PhaseDone, 0);
    EXPECT_EQ(s.WritePending, 0);
    EXPECT_EQ(s.WritePendingTicks, 0);

    EXPECT_FALSE(Child<QLabel>("Image14")->isVisible()) << "link lamp dark";
    EXPECT_TRUE(Child<QLabel>("Image7")->isVisible());
    EXPECT_FALSE(Child<QLabel>("Image20")->isVisible()) << "port lamp dark";
    EXPECT_TRUE(Child<QLabel>("Image9")->isVisible());
    for (const char *box : {"iAnalogOutput3", "iAnalogOutput5", "iAnalogOutput6", "iAnalogOutput7",
                            "iAnalogOutput8"})
        EXPECT_FALSE(Child<TiAnalogOutput>(box)->isVisible()) << box;
    EXPECT_FALSE(Child<QCheckBox>("CheckBox2")->isChecked());
    EXPECT_EQ(Child<QPushButton>("BitBtn7")->text(), QStringLiteral("打开串口"));

    for (const char *name : {"Timer1", "Timer2"}) {
        const QTimer *timer = Child<QTimer>(name);
        EXPECT_TRUE(timer->isActive()) << name;
        EXPECT_EQ(timer->interval(), 500) << name;
    }
}

TEST_F(StartupTest, TickingCommunicationDoesNotRestartThePollClock)
{
    QTimer *timer1 = Child<QTimer>("Timer1");
    QCheckBox *box = Child<QCheckBox>("CheckBox2");
    // An even number of clicks covers ticking and unticking twice each and ends where it began.
    for (int click = 0; click < 4; ++click) {
        // Catch the clock well inside its period, so a restart would show as a jump to ~500 ms.
        KV9_ASSERT_WITHIN(2000, timer1->remainingTime() > 50 && timer1->remainingTime() < 300);
        // A running timer's remaining time only falls within a period. With 200 ms left before the
        // click, a restart would show about 500 and fail the check. The lower bound of 50 keeps
        // clear of the period's end, where an ordinary new period would look the same.
        const int before = timer1->remainingTime();
        // A point near the left edge lands on the indicator; the middle of a wide check box may
        // lie beyond its clickable part.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        EXPECT_TRUE(timer1->isActive());
        EXPECT_LE(timer1->remainingTime(), before) << "click " << click;
    }
    EXPECT_FALSE(box->isChecked()) << "four clicks leave the box as it was";
}

TEST_F(StartupTest, WithoutCommunicationTheFirstTicksShowAnAllZeroImage)
{
    // Long enough for two ticks of the 500 ms timers.
    Run(1200);
    EXPECT_EQ(form->PanelState().PollPhase, 0);
    EXPECT_EQ(Child<TiAnalogOutput>("iAnalogOutput2")->text(), QStringLiteral("0.00"));
    EXPECT_FALSE(Child<QLabel>("Image14")->isVisible());
}

TEST(StartupDialog, ParameterDialogIsCreatedHiddenAndItsButtonHidesIt)
{
    TForm2 dialog;
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("修改参数"));
    dialog.show();
    QPushButton *ok = dialog.findChild<QPushButton *>(QStringLiteral("BitBtn1"));
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(StartupLoop, ClosingTheMainWindowEndsTheLoopEvenWithTheLineBusy)
{
    // Declared before the form, so it is destroyed after it and the form never outlives its line.
    PtyPair line;
    TForm1 form;
    form.show();
    form.findChild<QComboBox *>(QStringLiteral("ComboBox4"))
        ->setCurrentText(QString::fromStdString(line.slavePath()));
    form.BitBtn7Click();
    // Comes after the port is open and before the switch changes, so that the write finds both
    // conditions met and stays pending.
    form.findChild<QCheckBox *>(QStringLiteral("CheckBox2"))->setChecked(true);
    form.iSwitchLed1Change(); // a write is pending, never echoed

    bool closedByWindow = false;
    QTimer::singleShot(200, &form, [&] {
        closedByWindow = true;
        form.close();
    });
    // A safety net only: the loop must end through the window, long before this.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    safety.start(10000);
    // Qt ends the loop with 0 when the last window closes, while the safety timer ends it with 1,
    // so the result tells the two apart.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(closedByWindow);
}

} // namespace
