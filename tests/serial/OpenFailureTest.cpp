#include "CommHarness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// The reason TComm gives for the port at `path` when the user is not root (tests run as root,
// which no permission stops), or 100 when it opened; -1 when the probe did not answer. The probe
// is started through setpriv with posix_spawn: ThreadSanitizer cannot follow a fork of this
// threaded process (QProcess forks), and after one it no longer reads Qt's frames, so every
// later report of the run goes unsuppressed.
int ReasonSeenByNobody(const QString &path)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    const QByteArray probePath = QByteArrayLiteral(KV9_OPEN_PROBE);
    const QByteArray portPath = QFile::encodeName(path);
    std::vector<char *> args = {const_cast<char *>("setpriv"),
                                const_cast<char *>("--reuid=65534"),
                                const_cast<char *>("--regid=65534"),
                                const_cast<char *>("--clear-groups"),
                                const_cast<char *>(probePath.constData()),
                                const_cast<char *>(portPath.constData()),
                                nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "setpriv", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return -1;
    }
    QByteArray answer;
    char chunk[64];
    for (;;) {
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n > 0)
            answer.append(chunk, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    answer = answer.trimmed();
    if (answer == "opened")
        return 100;
    bool ok = false;
    const int reason = answer.toInt(&ok);
    return ok ? reason : -1;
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
