#include "PanelFixture.h"

#include "Crc.h"
#include "StatusLine.h"
#include "TComm.h"
#include "TiAnalogOutput.h"
#include "TiKnob.h"
#include "TiSwitchLed.h"

#include <QPlainTextEdit>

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
    for (const QString &text : {QString(), QStringLiteral("0"), QStringLiteral("300")}) {
        SCOPED_TRACE(text.toStdString());
        address->setCurrentText(text);
        EXPECT_EQ(address->palette().color(QPalette::Text), QColor(Qt::red));
        Run(600); // a poll tick passes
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
    EXPECT_EQ(frames.back()[0], 1);
}

TEST_F(StatusLineTest, AValueThatDoesNotFitARegisterIsNotSent)
{
    OpenLine();
    SentFrames();
    auto *sw = Child<TiSwitchLed>("iSwitchLed2");
    QTest::mouseClick(sw, Qt::LeftButton);
    QTest::mouseClick(Child<TiAnalogOutput>("iAnalogOutput3"), Qt::LeftButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7000")); // 70000 tenths
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_TRUE(SentWrites().empty());
    EXPECT_TRUE(Status().endsWith(QStringLiteral("写入未发送：寄存器 36，数值超出寄存器范围")))
        << Status().toStdString();
}

// The timers are stopped and the handlers called by hand on a clock of the test's own, so each
// reply arrives exactly when the case needs it.
class HandCrankedPanel : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        OpenLine();
        for (QTimer *timer : form->findChildren<QTimer *>())
            timer->stop();
        form->SetClock([this] { return now; });
        form->SetPause([this](unsigned long ms) { pauses.push_back(ms); });
        SentFrames();
    }

    void Reply(int phase)
    {
        std::vector<std::uint8_t> reply{0x01, 0x03, 20};
        for (int k = 0; k < 10; ++k) {
            reply.push_back(0);
            reply.push_back(static_cast<std::uint8_t>(phase * 10 + k));
        }
        const std::uint16_t crc = kv9::ModbusCrc(reply.data(), reply.size());
        reply.push_back(static_cast<std::uint8_t>(crc >> 8));
        reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        now += 150;
        form->Comm1ReceiveData(form->Comm(), reinterpret_cast<const char *>(reply.data()),
                               static_cast<quint16>(reply.size()));
    }

    void Tick()
    {
        now += 500;
        form->Timer1Timer();
    }

    kv9::Millis now = 10'000;
    std::vector<unsigned long> pauses;
};

TEST_F(HandCrankedPanel, ReadsPauseFiveAndWritesFortyMilliseconds)
{
    Tick();
    form->IssueWrite(4, 100);
    EXPECT_EQ(pauses, (std::vector<unsigned long>{5, 40}));
}

// Memo12 is reset to "0" after each good reply to block 2, and only then.
TEST_F(HandCrankedPanel, TextTypedIntoMemo12IsReplacedAfterABlock2Reply)
{
    auto *memo = Child<QPlainTextEdit>("Memo12");
    for (int phase = 0; phase < 4; ++phase) {
        memo->setPlainText(QStringLiteral("typed"));
        Tick();
        Reply(phase);
        EXPECT_EQ(memo->toPlainText(), phase == 2 ? QStringLiteral("0") : QStringLiteral("typed"))
            << "after the reply to block " << phase;
    }
}

TEST_F(HandCrankedPanel, TheLinkLampGoesDarkAfterFourTicksWithoutAGoodReply)
{
    Tick();
    Reply(0);
    ASSERT_TRUE(Child<QLabel>("Image14")->isVisible());
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_TRUE(Child<QLabel>("Image14")->isVisible()) << "a slow reply may still come";
    Tick();
    EXPECT_FALSE(Child<QLabel>("Image14")->isVisible());
    EXPECT_TRUE(Child<StatusLine>("StatusLine")->text().contains(QStringLiteral("通讯中断")));
    Reply(1);
    EXPECT_TRUE(Child<QLabel>("Image14")->isVisible());
    EXPECT_TRUE(Child<StatusLine>("StatusLine")->text().endsWith(QStringLiteral("通讯恢复")));
}

} // namespace
