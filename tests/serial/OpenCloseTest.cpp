#include "CommHarness.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

// Everything about a folder's entries that an open must not change.
QStringList snapshot(const QString &dirPath)
{
    QStringList entries;
    const QFileInfoList infos = QDir(dirPath).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                            QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : infos) {
        QString line = info.fileName() + ' ' + QString::number(info.size()) + ' ' +
                       info.lastModified().toString(Qt::ISODateWithMs);
        if (info.isFile()) {
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly))
                line += ' ' + QString::fromLatin1(file.readAll().toHex());
        }
        entries << line;
    }
    return entries;
}

// What a row may use to make the name it tries.
struct Scene
{
    QString dir;                   // a fresh folder
    QString linePath;              // the test's own pseudo-terminal
    std::unique_ptr<TComm> holder; // another owner of a port, kept open through the test
};

struct RefusedRow
{
    const char *name;
    // Makes the thing the port name points at; returns the name.
    std::function<QString(Scene &scene)> make;
    const char *text;
    // The system's own reason comes with the error, for the message box's details.
    bool withReason;
};

const RefusedRow kRefused[] = {
    {"MissingPath", [](Scene &s) { return s.dir + "/ttyNone"; }, "Error opening serial port", true},
    {"RegularFile",
     [](Scene &s) {
         const QString path = s.dir + "/settings.txt";
         QFile file(path);
         if (file.open(QIODevice::WriteOnly))
             file.write("keep these bytes\n");
         file.close();
         // An old time, so that any touch would show even within the same second.
         file.open(QIODevice::ReadWrite);
         file.setFileTime(QDateTime::fromSecsSinceEpoch(1'000'000'000),
                          QFileDevice::FileModificationTime);
         return path;
     },
     "File handle is not a comm handle ", false},
    {"Directory",
     [](Scene &s) {
         QDir(s.dir).mkdir("sub");
         return s.dir + "/sub";
     },
     "File handle is not a comm handle ", false},
    {"Fifo",
     [](Scene &s) {
         const QString path = s.dir + "/pipe";
         ::mkfifo(QFile::encodeName(path).constData(), 0600);
         return path;
     },
     "File handle is not a comm handle ", false},
    {"DeviceThatIsNoTerminal", [](Scene &) { return QStringLiteral("/dev/null"); },
     "Error opening serial port", true},
    {"PortHeldByAnotherOwner",
     [](Scene &s) {
         s.holder = std::make_unique<TComm>();
         s.holder->setCommName(s.linePath);
         s.holder->StartComm();
         return s.linePath;
     },
     "Error opening serial port", true},
};

void PrintTo(const RefusedRow &row, std::ostream *os)
{
    *os << row.name << " (\"" << row.text << "\")";
}

class RefusedName : public CommOverPty, public testing::WithParamInterface<RefusedRow>
{
};

TEST_P(RefusedName, IsReportedAndLeftUntouched)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Scene scene{dir.path(), pty.slavePath(), nullptr};
    const QString name = GetParam().make(scene);
    const QStringList before = snapshot(dir.path());

    comm.setCommName(name);
    try {
        comm.StartComm();
        FAIL() << "the open succeeded";
    } catch (const ECommsError &e) {
        EXPECT_STREQ(e.what(), GetParam().text);
        EXPECT_EQ(!e.detail().isEmpty(), GetParam().withReason) << e.detail().toStdString();
    }
    EXPECT_FALSE(comm.isOpen());
    EXPECT_FALSE(comm.WriteCommData("x", 1));
    EXPECT_EQ(snapshot(dir.path()), before);

    // The next open on a free port works.
    PseudoTerminal next;
    ASSERT_TRUE(next.isValid());
    comm.setCommName(next.slavePath());
    open();
    ASSERT_TRUE(comm.WriteCommData("ok", 2));
    EXPECT_EQ(next.receive(2), QByteArray("ok"));
}

INSTANTIATE_TEST_SUITE_P(Open, RefusedName, testing::ValuesIn(kRefused),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommOverPty, OpeningAnOpenPortIsRefusedAndTheLineStaysUp)
{
    open();
    try {
        comm.StartComm();
        FAIL() << "the second open succeeded";
    } catch (const ECommsError &e) {
        EXPECT_STREQ(e.what(), "This serial port already opened");
    }
    ASSERT_TRUE(comm.WriteCommData("ok", 2));
    EXPECT_EQ(pty.receive(2), QByteArray("ok"));
    pty.send("in");
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(received, std::vector<std::string>{"in"});
}

TEST_F(CommOverPty, RepeatedOpenAndCloseKeepWorking)
{
    for (int round = 0; round < 5; ++round) {
        open();
        const QByteArray out = patternBytes(8, round);
        ASSERT_TRUE(comm.WriteCommData(out.constData(), quint16(out.size())));
        EXPECT_EQ(pty.receive(out.size()), out);
        comm.StopComm();
        comm.StopComm(); // closing a closed port does nothing
        EXPECT_FALSE(comm.isOpen());
    }
}

TEST_F(CommOverPty, PortOpenAtDestructionIsReleased)
{
    {
        TComm first;
        first.setCommName(pty.slavePath());
        ASSERT_NO_THROW(first.StartComm());
    }
    open();
    ASSERT_TRUE(comm.WriteCommData("ok", 2));
    EXPECT_EQ(pty.receive(2), QByteArray("ok"));
}

TEST_F(CommOverPty, BytesWaitingBeforeTheOpenAreNotDelivered)
{
    // An answer to nobody, left in the line before the port opens.
    pty.send("stale reply");
    QTest::qWait(50);
    open();
    pty.send("fresh");

    ASSERT_TRUE(waitForDeliveries(1));
    settle();
    EXPECT_EQ(received, std::vector<std::string>{"fresh"});
}

TEST_F(CommOverPty, BytesNotYetWrittenAtACloseNeverGoOut)
{
    open();
    // Far more than the line's buffers hold while the far end reads nothing.
    const QByteArray block = patternBytes(60000, 3);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(comm.WriteCommData(block.constData(), quint16(block.size())));
    QTest::qWait(300);
    const qsizetype reached = pty.unreadCount();
    ASSERT_GT(reached, 0) << "the writing has begun";

    comm.StopComm();
    EXPECT_EQ(pty.receiveFor(500).size(), reached) << "only what had reached the far end";
}

TEST_F(CommOverPty, FarEndGoneStopsTheIOQuietlyAndReopeningRecovers)
{
    open();
    pty.send("before");
    ASSERT_TRUE(waitForDeliveries(1));

    pty.closeMaster();
    // The failing read alone stops the I/O: nothing is written to find it out.
    QTest::qWait(500);
    EXPECT_FALSE(comm.WriteCommData("x", 1));
    EXPECT_TRUE(comm.isOpen()) << "only the operator closes the port";
    EXPECT_EQ(received, std::vector<std::string>{"before"});

    comm.StopComm();
    PseudoTerminal next;
    ASSERT_TRUE(next.isValid());
    comm.setCommName(next.slavePath());
    open();
    next.send("after");
    ASSERT_TRUE(waitForDeliveries(2));
    EXPECT_EQ(received, (std::vector<std::string>{"before", "after"}));
    ASSERT_TRUE(comm.WriteCommData("ok", 2));
    EXPECT_EQ(next.receive(2), QByteArray("ok"));
}

// A close whose I/O thread does not end in time still returns with the port closed. The thread
// is neither terminated nor deleted while it runs: it is left to end, and its object goes once
// it has. Its end is held back here by a handler of its own finished signal, which runs on it.
TEST_F(CommOverPty, ACloseThatGivesUpWaitingLeavesTheThreadToEndOnItsOwn)
{
    open();
    const QPointer<QThread> thread = comm.IoThread();
    ASSERT_TRUE(thread);
    // Shared with the handler, which may still be leaving it after the test is done.
    const auto endAllowed = std::make_shared<QSemaphore>();
    const auto allowEnd = qScopeGuard([endAllowed] { endAllowed->release(); });
    QObject::connect(
        thread, &QThread::finished, thread, [endAllowed] { endAllowed->tryAcquire(1, 30000); },
        Qt::DirectConnection);

    comm.setJoinTimeoutMs(50);
    comm.StopComm();
    EXPECT_FALSE(comm.isOpen());
    ASSERT_TRUE(thread) << "deleted before it ended";
    EXPECT_FALSE(thread->wait(QDeadlineTimer(0))) << "it has not ended";

    // The port was closed before the wait: it opens again at once, on a thread of its own.
    open();
    EXPECT_NE(comm.IoThread(), thread.data());
    ASSERT_TRUE(comm.WriteCommData("ok", 2));
    EXPECT_EQ(pty.receive(2), QByteArray("ok"));

    endAllowed->release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread.isNull(); }, 5000))
        << "the thread object was not deleted after the thread ended";
}

} // namespace
