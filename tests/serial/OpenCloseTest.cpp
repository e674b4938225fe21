#include "CommHarness.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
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

struct RefusedRow
{
    const char *name;
    // Makes the thing the port name points at, inside the given folder; returns the name.
    std::function<QString(const QString &dir)> make;
    const char *text;
};

const RefusedRow kRefused[] = {
    {"MissingPath", [](const QString &dir) { return dir + "/ttyNone"; },
     "Error opening serial port"},
    {"RegularFile",
     [](const QString &dir) {
         const QString path = dir + "/settings.txt";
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
     "File handle is not a comm handle "},
    {"Directory",
     [](const QString &dir) {
         QDir(dir).mkdir("sub");
         return dir + "/sub";
     },
     "File handle is not a comm handle "},
    {"Fifo",
     [](const QString &dir) {
         const QString path = dir + "/pipe";
         ::mkfifo(QFile::encodeName(path).constData(), 0600);
         return path;
     },
     "File handle is not a comm handle "},
};

void PrintTo(const RefusedRow &row, std::ostream *os)
{
    *os << row.name;
}

class RefusedName : public CommOverPty, public testing::WithParamInterface<RefusedRow>
{
};

TEST_P(RefusedName, IsReportedAndLeftUntouched)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = GetParam().make(dir.path());
    const QStringList before = snapshot(dir.path());

    comm.setCommName(name);
    try {
        comm.StartComm();
        FAIL() << "the open succeeded";
    } catch (const ECommsError &e) {
        EXPECT_STREQ(e.what(), GetParam().text);
    }
    EXPECT_FALSE(comm.isOpen());
    EXPECT_FALSE(comm.WriteCommData("x", 1));
    EXPECT_EQ(snapshot(dir.path()), before);

    // The next open on a real port works.
    comm.setCommName(pty.slavePath());
    open();
    ASSERT_TRUE(comm.WriteCommData("ok", 2));
    EXPECT_EQ(pty.receive(2), QByteArray("ok"));
}

INSTANTIATE_TEST_SUITE_P(Open, RefusedName, testing::ValuesIn(kRefused),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommOverPty, MissingPortGivesTheSystemsReasonAsDetail)
{
    comm.setCommName("/dev/kv9-no-such-port");
    try {
        comm.StartComm();
        FAIL() << "the open succeeded";
    } catch (const ECommsError &e) {
        EXPECT_STREQ(e.what(), "Error opening serial port");
        EXPECT_FALSE(e.detail().isEmpty());
    }
}

TEST_F(CommOverPty, DeviceThatIsNoTerminalCannotBeOpened)
{
    comm.setCommName("/dev/null");
    try {
        comm.StartComm();
        FAIL() << "the open succeeded";
    } catch (const ECommsError &e) {
        EXPECT_STREQ(e.what(), "Error opening serial port");
    }
    EXPECT_FALSE(comm.isOpen());
}

TEST_F(CommOverPty, PortHeldByAnotherOwnerCannotBeOpened)
{
    TComm holder;
    holder.setCommName(pty.slavePath());
    ASSERT_NO_THROW(holder.StartComm());

    try {
        comm.StartComm();
        FAIL() << "the open succeeded";
    } catch (const ECommsError &e) {
        EXPECT_STREQ(e.what(), "Error opening serial port");
        EXPECT_FALSE(e.detail().isEmpty());
    }
    EXPECT_FALSE(comm.isOpen());
}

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

} // namespace
