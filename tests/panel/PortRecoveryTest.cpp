/*
 * Follows the panel through the loss and return of an open serial line. ReplugLine plays the
 * adapter with a link to a pseudo-terminal, and PollOverTheLine opens the panel on it and answers
 * one request, so that a test starts from a working link. The tests then unplug, let the window
 * run, and compare button, lamps, port and status text before and after plugging in again. A lost
 * line makes the form wait for the port; a reopening or the operator's click ends that, while a
 * close by the operator or a failed start does not begin it.
 */
#include "PanelFixture.h"

#include "MessageBoxAnswerer.h"
#include "ReplyBuilder.h"
#include "TComm.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <termios.h>

namespace {

// A line that can be unplugged and plugged back under the same name, as a USB adapter under its
// /dev/serial/by-id name: a link to a pseudo-terminal that goes away and comes back.
class ReplugLine
{
public:
    ReplugLine() : path(dir.filePath(QStringLiteral("kv9-line"))) { Plug(); }

    // Each call makes a new pseudo-terminal, so the device behind the link may be another one
    // while `path` stays the same. QFile::link does not replace an existing file, so Unplug has to
    // come between two calls.
    void Plug()
    {
        pty = std::make_unique<PtyPair>();
        QFile::link(QString::fromStdString(pty->slavePath()), path);
    }
    // The link goes first, so that by the time the closed master hangs up the panel's end, the
    // name no longer leads anywhere and a try to reopen it fails.
    void Unplug()
    {
        QFile::remove(path);
        pty->closeMaster();
    }

    // Must stay declared before `path`, which is initialised from it. The folder is removed
    // together with this object.
    QTemporaryDir dir;
    const QString path;
    std::unique_ptr<PtyPair> pty;
};

class PortRecoveryTest : public PanelFixture
{
protected:
    QPushButton *Button() { return Child<QPushButton>("BitBtn7"); }
    bool PortLampLit() { return Child<QLabel>("Image20")->isVisible(); }
    bool LinkLampLit() { return Child<QLabel>("Image14")->isVisible(); }
    QString StatusText() { return Child<QLabel>("StatusLine")->text(); }
    // Button, both lamps and the port itself must agree, so a half-updated window counts as
    // neither closed nor open.
    bool ShowsClosed()
    {
        return Button()->text() == QStringLiteral("打开串口") && !PortLampLit() &&
               Child<QLabel>("Image9")->isVisible() && !form->Comm()->isOpen();
    }
    bool ShowsOpen()
    {
        return Button()->text() == QStringLiteral("关闭串口") && PortLampLit() &&
               form->Comm()->isOpen();
    }

    // The next request the panel puts on the line, while the window runs; empty after 3 s.
    std::vector<std::uint8_t> NextRequest()
    {
        // Each try reads with no waiting, and qWaitFor runs the event loop between tries. A
        // blocking read would stop the panel's timers, and no request would come.
        std::vector<std::uint8_t> bytes;
        (void)QTest::qWaitFor(
            [&] {
                const auto more = line.pty->readUntilQuiet(std::chrono::milliseconds(0));
                bytes.insert(bytes.end(), more.begin(), more.end());
                return bytes.size() >= 8;
            },
            3000);
        // A Modbus RTU read request is 8 bytes: address, function, two each for start, count and
        // CRC. Anything read beyond that is dropped. After a timeout the result can also be
        // shorter, so callers check the size before indexing.
        if (bytes.size() > 8)
            bytes.resize(8);
        return bytes;
    }

    // Opens the panel on the line through the port box, ticks "通讯" and answers one poll, so
    // that the link lamp is lit.
    void PollOverTheLine()
    {
        Child<QComboBox>("ComboBox4")->setCurrentText(line.path);
        QTest::mouseClick(Button(), Qt::LeftButton);
        ASSERT_TRUE(ShowsOpen());
        Child<QCheckBox>("CheckBox2")->click();
        ASSERT_EQ(NextRequest().size(), 8u) << "a read request";
        // Only now, with the request read, is there something to answer.
        line.pty->write(GoodReply());
        ASSERT_TRUE(QTest::qWaitFor([&] { return LinkLampLit(); }, 3000));
    }

    // Clicks the button; a message box that shows is answered, and its texts are kept.
    void ClickAndAnswer()
    {
        // Exists before the click, so that it is there when a box shows in the middle of it.
        MessageBoxAnswerer boxes;
        QTest::mouseClick(Button(), Qt::LeftButton);
        boxText = boxes.Text();
        boxReason = boxes.Reason();
    }

    // Runs the window for `ms` and says whether a message box showed meanwhile.
    bool RunWatchingForBoxes(int ms)
    {
        MessageBoxAnswerer boxes;
        Run(ms);
        return boxes.Answered() > 0;
    }

    ReplugLine line;
    QString boxText;
    QString boxReason;
};

TEST_F(PortRecoveryTest, LineLostWhilePollingShowsTheClosedStateWithinASecond)
{
    PollOverTheLine();
    QElapsedTimer since;
    since.start();
    line.Unplug();
    // The wait is longer than the limit checked below, so a slow reaction is reported with its
    // time instead of as a missing one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsClosed() && !LinkLampLit(); }, 5000))
        << "the closed state";
    EXPECT_LT(since.elapsed(), 1000);
    EXPECT_TRUE(form->WaitingForPort());
    EXPECT_TRUE(StatusText().contains(line.path)) << StatusText().toStdString();
    EXPECT_TRUE(StatusText().contains(QStringLiteral("断开"))) << StatusText().toStdString();

    // The link counting out its lost ticks meanwhile does not hide what happened to the port.
    EXPECT_FALSE(RunWatchingForBoxes(2500)) << "waiting is quiet";
    EXPECT_TRUE(ShowsClosed());
    EXPECT_TRUE(StatusText().contains(line.path)) << StatusText().toStdString();
}

TEST_F(PortRecoveryTest, SamePathComingBackIsReopenedAndPolledWithoutAClick)
{
    PollOverTheLine();
    line.Unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsClosed(); }, 5000));
    EXPECT_FALSE(RunWatchingForBoxes(1500)) << "tries while the device is away are quiet";

    line.Plug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsOpen(); }, 5000)) << "reopened";
    EXPECT_FALSE(form->WaitingForPort());
    EXPECT_TRUE(StatusText().contains(QStringLiteral("已恢复"))) << StatusText().toStdString();
    // Plug made a new pseudo-terminal, so these bytes cannot be left over from before the loss.
    const auto request = NextRequest();
    ASSERT_EQ(request.size(), 8u) << "polling again, as 通讯 is ticked";
    // Byte 1 is the Modbus function code; 0x03 reads holding registers.
    EXPECT_EQ(request[1], 0x03);
    line.pty->write(GoodReply());
    EXPECT_TRUE(QTest::qWaitFor([&] { return LinkLampLit(); }, 3000));
}

TEST_F(PortRecoveryTest, ClickWhileWaitingStopsTheWaitingAndOpensAsAClickDoes)
{
    PollOverTheLine();
    line.Unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsClosed(); }, 5000));

    // The device is still away, so this open has to fail.
    ClickAndAnswer();
    EXPECT_EQ(boxText, QStringLiteral("打开串口错误")) << "the operator's own open reports";
    EXPECT_TRUE(boxReason.contains(line.path)) << boxReason.toStdString();
    EXPECT_FALSE(form->WaitingForPort());
    EXPECT_TRUE(ShowsClosed());

    line.Plug();
    // The port is back, so a try that was still scheduled would find it and open it.
    Run(2500);
    EXPECT_TRUE(ShowsClosed()) << "no more tries after the operator's failed open";
    QTest::mouseClick(Button(), Qt::LeftButton);
    EXPECT_TRUE(ShowsOpen());
}

TEST_F(PortRecoveryTest, ClickWhileWaitingOnAPortThatIsBackOpensIt)
{
    PollOverTheLine();
    line.Unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsClosed(); }, 5000));
    line.Plug();
    // Nothing runs the event loop between plugging in and this click, so it is the click that
    // opens the port and not a try by the form.
    QTest::mouseClick(Button(), Qt::LeftButton);
    EXPECT_TRUE(ShowsOpen());
    EXPECT_FALSE(form->WaitingForPort());
    EXPECT_EQ(NextRequest().size(), 8u);
}

TEST_F(PortRecoveryTest, ClosedByTheOperatorIsNotTriedAgain)
{
    PollOverTheLine();
    QTest::mouseClick(Button(), Qt::LeftButton);
    line.Unplug();
    // The same path is there again, as in the reopening test; the difference is that the port was
    // closed by a click before the loss.
    line.Plug();
    Run(1500);
    EXPECT_TRUE(ShowsClosed());
    EXPECT_FALSE(form->WaitingForPort());
}

TEST_F(PortRecoveryTest, ConnectAtStartOpensAndTicksCommunication)
{
    form->TypeStartSettings(line.path, QStringLiteral("9600"), QStringLiteral("8_O_1"),
                            QStringLiteral("7"));
    form->ConnectAtStart();
    EXPECT_TRUE(ShowsOpen());
    EXPECT_TRUE(Child<QCheckBox>("CheckBox2")->isChecked());
    const auto request = NextRequest();
    ASSERT_EQ(request.size(), 8u);
    EXPECT_EQ(request[0], 7) << "the address given";
    termios tio{};
    // The master side reports the settings the panel made on the slave side, so this reads what
    // reached the line: 9600 baud, and odd parity from "8_O_1".
    ASSERT_EQ(::tcgetattr(line.pty->masterFd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600));
    EXPECT_TRUE(tio.c_cflag & PARODD);
}

TEST_F(PortRecoveryTest, ConnectAtStartThatFailsShowsTheBoxAndLeavesCommunicationOff)
{
    line.Unplug();
    form->TypeStartSettings(line.path, {}, {}, {});
    // Has to be in place before ConnectAtStart, which shows its box during the call.
    MessageBoxAnswerer boxes;
    form->ConnectAtStart();
    EXPECT_EQ(boxes.Text(), QStringLiteral("打开串口错误"));
    EXPECT_FALSE(Child<QCheckBox>("CheckBox2")->isChecked());
    EXPECT_FALSE(form->WaitingForPort());

    line.Plug();
    Run(1500);
    EXPECT_TRUE(ShowsClosed()) << "no tries after a failed start";
}

} // namespace
