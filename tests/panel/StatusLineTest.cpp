/*
 * Checks that a write which cannot go out is reported in the status line with its register or its
 * reason. The tests work the panel's knobs, switches and boxes as an operator would, then compare
 * the end of the status text. Where the line is open, they also look at the frames that reached
 * its far end.
 */
#include "PanelFixture.h"

#include "StatusLine.h"
#include "TComm.h"
#include "TiAnalogOutput.h"
#include "TiKnob.h"
#include "TiSwitchLed.h"


namespace {

class StatusLineTest : public PanelFixture
{
protected:
    QString Status() const { return Child<StatusLine>("StatusLine")->text(); }

    void ClickKnob(const char *name)
    {
        QTest::mouseClick(Child<TiKnob>(name), Qt::LeftButton, {}, QPoint(2, 2));
    }
};

TEST_F(StatusLineTest, AWriteWithCommunicationOffIsReportedAsNotSent)
{
    ClickKnob("iKnob2");
    EXPECT_TRUE(Status().endsWith(QStringLiteral("写入未发送：寄存器 4，未勾选“通讯”")))
        << Status().toStdString();
}

TEST_F(StatusLineTest, AWriteWithThePortClosedIsReportedAsNotSent)
{
    // Communication is ticked but the port left closed, so the reason reported is the port and not
    // the missing tick.
    Child<QCheckBox>("CheckBox2")->click();
    ClickKnob("iKnob3");
    EXPECT_TRUE(Status().endsWith(QStringLiteral("写入未发送：寄存器 5，串口未打开")))
        << Status().toStdString();
}

// An empty box or "0" (the broadcast address every controller obeys) used to go out as address
// 0: one knob click wrote to every controller on the bus. Nothing goes on the line now.
TEST_F(StatusLineTest, NoByteGoesOnTheLineWithoutASlaveAddress)
{
    OpenLine();
    auto *address = Child<QComboBox>("ComboBox1");
    const QColor normal = address->palette().color(QPalette::Text);
    // Nothing, the broadcast address, and a number above 247, the highest Modbus slave address.
    for (const QString &text : {QString(), QStringLiteral("0"), QStringLiteral("300")}) {
        SCOPED_TRACE(text.toStdString());
        address->setCurrentText(text);
        EXPECT_EQ(address->palette().color(QPalette::Text), QColor(Qt::red));
        Run(600); // a poll tick passes
        // The result is dropped on purpose: polls sent while the address was still valid must not
        // count in the check below.
        SentFrames();
        for (const char *knob : {"iKnob1", "iKnob2", "iKnob3"})
            ClickKnob(knob);
        Run(1100);
        EXPECT_TRUE(SentFrames().empty());
        EXPECT_TRUE(Status().endsWith(QStringLiteral("从站地址无效"))) << Status().toStdString();
        EXPECT_FALSE(Child<QLabel>("Image14")->isVisible());
    }
    address->setCurrentText(QStringLiteral("1"));
    EXPECT_EQ(address->palette().color(QPalette::Text), normal);
    Run(2100); // the unsent writes expire, then polling goes on
    const auto frames = SentFrames();
    ASSERT_FALSE(frames.empty());
    // The first byte of a frame is the slave address, here the one just typed.
    EXPECT_EQ(frames.back()[0], 1);
}

TEST_F(StatusLineTest, AValueThatDoesNotFitARegisterIsNotSent)
{
    OpenLine();
    SentFrames();
    // The switch is clicked twice: first to bring up iAnalogOutput3, which starts hidden, then to
    // write the value typed there.
    auto *sw = Child<TiSwitchLed>("iSwitchLed2");
    QTest::mouseClick(sw, Qt::LeftButton);
    QTest::mouseClick(Child<TiAnalogOutput>("iAnalogOutput3"), Qt::LeftButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    // 70000 is past 65535, the most a 16-bit register holds.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7000")); // 70000 tenths
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_TRUE(SentWrites().empty());
    EXPECT_TRUE(Status().endsWith(QStringLiteral("写入未发送：寄存器 36，数值超出寄存器范围")))
        << Status().toStdString();
}

} // namespace
