#include "PanelFixture.h"

#include "Frames.h"
#include "MessageBoxAnswerer.h"
#include "ReplyBuilder.h"
#include "TComm.h"

#include <QLabel>

#include <memory>

namespace {

class PortBoxTest : public PanelFixture
{
protected:
    QPushButton *Button() { return Child<QPushButton>("BitBtn7"); }
    bool PortLampLit() { return Child<QLabel>("Image20")->isVisible(); }
    bool PortLampDarkShown() { return Child<QLabel>("Image9")->isVisible(); }

    // Clicks the button and dismisses the message box it shows as the operator would, after
    // 1.2 s, long enough for the display clock to tick under it; remembers what it said.
    void ClickAndAnswerAfterAWhile()
    {
        MessageBoxAnswerer boxes(std::chrono::milliseconds(1200));
        boxes.OnBox(
            [this](QMessageBox &) { ticksWhileOpen = form->PanelState().WritePendingTicks; });
        QTest::mouseClick(Button(), Qt::LeftButton);
        boxText = boxes.Text();
        boxReason = boxes.Reason();
    }

    QString boxText;
    QString boxReason;
    int ticksWhileOpen = -1;
};

TEST_F(PortBoxTest, OpenAndCloseAlternateCaptionAndLamp)
{
    PtyPair line;
    Child<QComboBox>("ComboBox4")->setCurrentText(QString::fromStdString(line.slavePath()));
    for (int round = 0; round < 3; ++round) {
        QTest::mouseClick(Button(), Qt::LeftButton);
        EXPECT_EQ(Button()->text(), QStringLiteral("关闭串口"));
        EXPECT_TRUE(PortLampLit());
        EXPECT_TRUE(form->Comm()->isOpen());
        QTest::mouseClick(Button(), Qt::LeftButton);
        EXPECT_EQ(Button()->text(), QStringLiteral("打开串口"));
        EXPECT_FALSE(PortLampLit());
        EXPECT_TRUE(PortLampDarkShown());
        EXPECT_FALSE(form->Comm()->isOpen());
    }
}

TEST_F(PortBoxTest, FailedOpenShowsTheMessageAndTellsTheTruth)
{
    // A pending write lets the test see that the display clock kept ticking under the box.
    form->PanelState().WritePending = 1;
    Child<QComboBox>("ComboBox4")->setCurrentText(QStringLiteral("/dev/kv9-no-such-port"));
    ClickAndAnswerAfterAWhile();
    EXPECT_EQ(boxText, QStringLiteral("打开串口错误"));
    EXPECT_TRUE(boxReason.contains(QStringLiteral("/dev/kv9-no-such-port")))
        << boxReason.toStdString();
    EXPECT_TRUE(boxReason.contains(QStringLiteral("找不到串口"))) << boxReason.toStdString();
    EXPECT_GE(ticksWhileOpen, 1) << "timers keep ticking while the box is open";
    EXPECT_EQ(Button()->text(), QStringLiteral("打开串口"));
    EXPECT_FALSE(PortLampLit());
    EXPECT_TRUE(PortLampDarkShown());
    EXPECT_FALSE(form->Comm()->isOpen());

    // The next click tries the open again.
    PtyPair line;
    Child<QComboBox>("ComboBox4")->setCurrentText(QString::fromStdString(line.slavePath()));
    QTest::mouseClick(Button(), Qt::LeftButton);
    EXPECT_TRUE(form->Comm()->isOpen());
}

TEST_F(PortBoxTest, FailedOpenOfAComPortNamesTheDeviceItMapsTo)
{
    Child<QComboBox>("ComboBox4")->setCurrentText(QStringLiteral("COM99"));
    ClickAndAnswerAfterAWhile();
    EXPECT_EQ(boxText, QStringLiteral("打开串口错误"));
    EXPECT_TRUE(boxReason.contains(QStringLiteral("COM99"))) << boxReason.toStdString();
    EXPECT_TRUE(boxReason.contains(TComm::SystemPortName(QStringLiteral("COM99"))))
        << boxReason.toStdString();
}

TEST_F(PortBoxTest, NewPortNameWaitsForTheNextOpen)
{
    OpenLine();
    PtyPair other;
    Child<QComboBox>("ComboBox4")->setCurrentText(QString::fromStdString(other.slavePath()));
    Child<QComboBox>("ComboBox4")->setCurrentText(QStringLiteral("COM5"));
    form->iSwitchLed1Change();
    const auto frames = SentFrames();
    ASSERT_FALSE(frames.empty()) << "the open port is still the one it was opened on";
    EXPECT_EQ(frames.back()[1], 0x06);
    EXPECT_EQ(form->Line()->PortName(), QStringLiteral("COM5"));
}

TEST_F(PortBoxTest, BaudRateBoxReadsTheLeadingNumberWhenItIsARate)
{
    auto *box = Child<QComboBox>("ComboBox5");
    const std::pair<const char *, quint32> rows[] = {
        {"9600", 9600},   {"38400 baud", 38400}, {"", 38400},
        {"0", 38400},     {"4800", 4800},        {"19200", 19200}};
    for (const auto &[text, rate] : rows) {
        box->setCurrentText(QString::fromLatin1(text));
        EXPECT_EQ(form->Comm()->BaudRate(), rate) << "text '" << text << "'";
    }
}

TEST_F(PortBoxTest, ParityBoxMatchesExactTextsOnly)
{
    auto *box = Child<QComboBox>("ComboBox6");
    const std::pair<const char *, TParity> rows[] = {{"8_E_1", TParity::Even},
                                                     {"8_e_1", TParity::Even},
                                                     {"8_O_1", TParity::Odd},
                                                     {"8_O_", TParity::Odd},
                                                     {"8_N_2", TParity::None}};
    for (const auto &[text, parity] : rows) {
        box->setCurrentText(QString::fromLatin1(text));
        EXPECT_EQ(form->Comm()->Parity(), parity) << "text '" << text << "'";
    }
    EXPECT_EQ(form->Comm()->StopBits(), TStopBits::_1);
}

// A controller answers whether the panel's port is open or not: a reply to a read sent before
// the port was closed may arrive after it is opened again, and must not be taken for the answer
// to a read sent since, which asks for another block.
TEST_F(PortBoxTest, AReplyOnItsWayWhileThePortIsClosedAndOpenedNeverLandsInAnotherBlock)
{
    // Shared with the window's clock, which may still be read while the window is torn down.
    const auto now = std::make_shared<kv9::Millis>(0);
    form->SetClock([now] { return *now; });
    OpenLine();
    form->findChild<QTimer *>(QStringLiteral("Timer1"))->stop(); // the test is the poll clock
    std::array<std::uint16_t, 10> values{};
    for (std::uint16_t r = 0; r < 10; ++r)
        values[r] = static_cast<std::uint16_t>(1000 + r);
    const auto reply = GoodReply(values);
    const QByteArray block0(reinterpret_cast<const char *>(reply.data()),
                            static_cast<qsizetype>(reply.size()));
    const auto deliver = [&](kv9::Millis at) {
        *now = at;
        form->Comm1ReceiveData(form->Comm(), block0.constData(),
                               static_cast<quint16>(block0.size()));
    };

    *now = 500;
    form->Timer1Timer(); // block 0
    *now = 1000;
    form->Timer1Timer(); // block 0 again: the controller takes 700 ms to answer
    deliver(1344);       // the answer to the read at 500
    ASSERT_EQ(form->PanelState().RegisterImage[0], 1000);
    QTest::mouseClick(Button(), Qt::LeftButton);
    QTest::mouseClick(Button(), Qt::LeftButton);
    ASSERT_TRUE(form->Comm()->isOpen());
    *now = 1500;
    form->Timer1Timer(); // block 10
    deliver(1844);       // the answer to the read at 1000
    EXPECT_EQ(form->PanelState().RegisterImage[10], 0) << "block 0's values in block 10's slots";
    EXPECT_EQ(form->PanelState().RegisterImage[0], 1000);
}

TEST_F(PortBoxTest, PollingWithThePortClosedSendsNothingAndReceivesNothing)
{
    Child<QCheckBox>("CheckBox2")->click();
    Run(1100);
    EXPECT_EQ(form->PanelState().PollPhase, 0);
    EXPECT_FALSE(Child<QLabel>("Image14")->isVisible());
}

} // namespace
