#include "CommHarness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <functional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Why an open failed, as the operator will be told, for every reason a test can produce with
// pseudo-terminals, files and permissions.
struct FailureRow
{
    const char *name;
    // Makes what the port name points at inside `dir` (the pseudo-terminal's path is given for
    // rows that need a real terminal) and returns the name to open.
    std::function<QString(const QString &dir, const QString &pty)> make;
    OpenFailure reason;
};

const FailureRow kFailures[] = {
    {"MissingPath", [](const QString &dir, const QString &) { return dir + "/ttyNone"; },
     OpenFailure::NotFound},
    {"MissingComPort", [](const QString &, const QString &) { return QStringLiteral("COM99"); },
     OpenFailure::NotFound},
    {"DanglingLink",
     [](const QString &dir, const QString &) {
         QFile::link(dir + "/gone", dir + "/link");
         return dir + "/link";
     },
     OpenFailure::NotFound},
    {"PathThroughAFile",
     [](const QString &dir, const QString &) {
         QFile file(dir + "/file");
         file.open(QIODevice::WriteOnly);
         return dir + "/file/ttyUSB0";
     },
     OpenFailure::NotFound},
    {"RegularFile",
     [](const QString &dir, const QString &) {
         QFile file(dir + "/notes.txt");
         file.open(QIODevice::WriteOnly);
         return file.fileName();
     },
     OpenFailure::NotSerialPort},
    {"Directory", [](const QString &dir, const QString &) { return dir; },
     OpenFailure::NotSerialPort},
    {"NamedPipe",
     [](const QString &dir, const QString &) {
         ::mkfifo(QFile::encodeName(dir + "/pipe").constData(), 0600);
         return dir + "/pipe";
     },
     OpenFailure::NotSerialPort},
    {"DeviceThatIsNoTerminal",
     [](const QString &, const QString &) { return QStringLiteral("/dev/null"); },
     OpenFailure::NotSerialPort},
    {"NameLongerThanAPath",
     [](const QString &dir, const QString &) { return dir + "/" + QString(5000, u'a'); },
     OpenFailure::NameTooLong},
    {"FileNameLongerThanTheSystemTakes",
     [](const QString &dir, const QString &) { return dir + "/" + QString(300, u'a'); },
     OpenFailure::NameTooLong},
};

void PrintTo(const FailureRow &row, std::ostream *os)
{
    *os << row.name;
}

class OpenFailureReason : public CommOverPty, public testing::WithParamInterface<FailureRow>
{
};

TEST_P(OpenFailureReason, IsToldApart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    comm.setCommName(GetParam().make(dir.path(), pty.slavePath()));
    try {
        comm.StartComm();
        FAIL() << "the open succeeded";
    } catch (const ECommsError &e) {
        EXPECT_EQ(int(e.reason()), int(GetParam().reason)) << e.what();
    }
    EXPECT_FALSE(comm.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Open, OpenFailureReason, testing::ValuesIn(kFailures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommOverPty, PortHeldByAnotherOwnerIsInUse)
{
    TComm holder;
    holder.setCommName(pty.slavePath());
    ASSERT_NO_THROW(holder.StartComm());
    try {
        comm.StartComm();
        FAIL() << "the open succeeded";
    } catch (const ECommsError &e) {
        EXPECT_EQ(int(e.reason()), int(OpenFailure::InUse));
    }
}

TEST_F(CommOverPty, OpeningAnOpenPortIsAlreadyOpen)
{
    open();
    try {
        comm.StartComm();
        FAIL() << "the second open succeeded";
    } catch (const ECommsError &e) {
        EXPECT_EQ(int(e.reason()), int(OpenFailure::AlreadyOpen));
    }
}

// Runs `body` in a child process that has given up root, and returns its exit code (-1 when it
// did not exit normally). Tests run as root, which no permission stops.
int RunAsNobody(const std::function<int()> &body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(200);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The reason a TComm of the child gives for the port at `path`, or 100 when it opened.
int ReasonSeenByNobody(const QString &path)
{
    return RunAsNobody([&path] {
        TComm comm;
        comm.setCommName(path);
        try {
            comm.StartComm();
        } catch (const ECommsError &e) {
            return int(e.reason());
        }
        comm.StopComm();
        return 100;
    });
}

TEST_F(CommOverPty, TerminalTheUserMayNotOpenIsPermissionDenied)
{
    ASSERT_EQ(::chmod(QFile::encodeName(pty.slavePath()).constData(), 0600), 0);
    EXPECT_EQ(ReasonSeenByNobody(pty.slavePath()), int(OpenFailure::PermissionDenied));
}

TEST_F(CommOverPty, TerminalHeldExclusivelyByAnotherProgramIsInUse)
{
    // What another serial program does: an open descriptor with exclusive use. Only root may
    // open the terminal besides it, so the child that sees it must not be root.
    ASSERT_EQ(::chmod(QFile::encodeName(pty.slavePath()).constData(), 0666), 0);
    const int held = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::ioctl(held, TIOCEXCL), 0);
    EXPECT_EQ(ReasonSeenByNobody(pty.slavePath()), int(OpenFailure::InUse));

    ::ioctl(held, TIOCNXCL);
    EXPECT_EQ(ReasonSeenByNobody(pty.slavePath()), 100) << "free again, it opens";
    ::close(held);
}

TEST_F(CommOverPty, FolderTheUserMayNotEnterIsPermissionDenied)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.path() + "/locked/port";
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    ASSERT_TRUE(QFile::link(pty.slavePath(), link));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path() + "/locked").constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    EXPECT_EQ(ReasonSeenByNobody(link), int(OpenFailure::PermissionDenied));
}

} // namespace
