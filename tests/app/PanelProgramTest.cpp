/*
 * Runs the built panel as a child process and checks its exit code, its two output streams, its
 * settings file and the bytes it sends on a serial line. RunPanel starts it in a given environment
 * and waits for its end; the connect test drives a QProcess itself because that run goes on until
 * it is killed. Each test points XDG_CONFIG_HOME at a temporary directory, which keeps the
 * settings of whoever runs the tests out of the results.
 */
#include "PtyPair.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Ran
{
    // These defaults are what a run that timed out or never started returns, so it cannot be taken
    // for a success with exit code 0.
    int exitCode = -1;
    bool exitedNormally = false;
    QString out;
    QString err;
};

// The environment of a machine without any display, its settings in `configHome`.
QProcessEnvironment Headless(const QString &configHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well: an inherited "offscreen" would let a QApplication start
    // without a display and hide that the program had created one.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    return env;
}

Ran RunPanel(const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess panel;
    panel.setProcessEnvironment(env);
    panel.start(QStringLiteral(KV9_PANEL_BINARY), arguments);
    Ran ran;
    if (!panel.waitForFinished(20000)) {
        // The second wait reaps the killed child before the QProcess is destroyed.
        panel.kill();
        panel.waitForFinished();
        return ran;
    }
    ran.exitedNormally = panel.exitStatus() == QProcess::NormalExit;
    ran.exitCode = panel.exitCode();
    ran.out = QString::fromLocal8Bit(panel.readAllStandardOutput());
    ran.err = QString::fromLocal8Bit(panel.readAllStandardError());
    return ran;
}

struct ProgramRow
{
    const char *name;
    QStringList arguments;
    int exitCode;
    const char *out; // a part of standard output, or nullptr when it must be empty
    const char *err; // likewise for standard error
};

// A question answered gives exit code 0 and writes to standard output only; a refused command line
// gives 2 and writes to standard error only.
const ProgramRow kRows[] = {
    {"Help", {"--help"}, 0, "--connect", nullptr},
    {"Version", {"--version"}, 0, "kv9-panel ", nullptr},
    {"ListPorts", {"--list-ports"}, 0, "COM1", nullptr},
    {"BaudOutOfRange", {"--baud", "1"}, 2, nullptr, "1"},
    {"UnknownOption", {"--bogus"}, 2, nullptr, "--bogus"},
    {"MissingValue", {"--port"}, 2, nullptr, "--port"},
    {"FormatNotAnItem", {"--format", "7_N_1"}, 2, nullptr, "7_N_1"},
    {"AddressOutOfRange", {"--address", "256"}, 2, nullptr, "256"},
    // Refused before the history is looked for: the file need not exist.
    {"ExportWithAnAddressOutOfRange", {"--export-csv", "none.sqlite", "--address", "0"}, 2, nullptr, "“0”"},
    {"ExportWithAnAddressThatIsNoNumber", {"--export-csv", "none.sqlite", "--address", "7a"}, 2, nullptr, "7a"},
    {"StrayArgument", {"COM4"}, 2, nullptr, "COM4"},
};

void PrintTo(const ProgramRow &row, std::ostream *os)
{
    *os << row.name;
}

class PanelProgram : public testing::TestWithParam<ProgramRow>
{
protected:
    // GoogleTest builds a new fixture for each row, so each run starts with an empty configuration
    // directory.
    QTemporaryDir config;
};

// Each of these ends before any window: on a machine without a display, QApplication would
// abort the program instead.
TEST_P(PanelProgram, AnswersWithoutADisplay)
{
    const ProgramRow &row = GetParam();
    const Ran ran = RunPanel(row.arguments, Headless(config.path()));
    ASSERT_TRUE(ran.exitedNormally) << ran.err.toStdString();
    EXPECT_EQ(ran.exitCode, row.exitCode) << ran.err.toStdString();
    // A null pointer is a demand for silence and not a skipped check: text on the wrong stream
    // fails the row.
    if (row.out)
        EXPECT_TRUE(ran.out.contains(QString::fromUtf8(row.out))) << ran.out.toStdString();
    else
        EXPECT_TRUE(ran.out.isEmpty()) << ran.out.toStdString();
    if (row.err)
        EXPECT_TRUE(ran.err.contains(QString::fromUtf8(row.err))) << ran.err.toStdString();
    else
        EXPECT_TRUE(ran.err.isEmpty()) << ran.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Options, PanelProgram, testing::ValuesIn(kRows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PanelProgramPorts, ListStartsWithCom1ToCom9ThenThePortOpenedLast)
{
    QTemporaryDir config;
    ASSERT_TRUE(QDir(config.path()).mkpath(QStringLiteral("kv9")));
    {
        // The inner block matters: QSettings writes its changes out when it is destroyed, which
        // has to happen before the panel is started and reads the file.
        QSettings stored(config.filePath(QStringLiteral("kv9/kv9-panel.conf")),
                         QSettings::IniFormat);
        stored.setValue(QStringLiteral("port/lastOpened"), QStringLiteral("/dev/kv9-adapter"));
    }
    const Ran ran = RunPanel({QStringLiteral("--list-ports")}, Headless(config.path()));
    ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    const QStringList lines = ran.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Nine COM names and the stored port make ten. More lines may follow, depending on the
    // machine's own ports.
    ASSERT_GE(lines.size(), 10);
    for (int n = 1; n <= 9; ++n)
        EXPECT_TRUE(lines[n - 1].startsWith(QStringLiteral("COM%1 ").arg(n))) << n;
    EXPECT_TRUE(lines[9].startsWith(QStringLiteral("/dev/kv9-adapter"))) << ran.out.toStdString();
}

TEST(PanelProgramPorts, ConnectOpensTheGivenPortAndPollsAtOnce)
{
    QTemporaryDir config;
    PtyPair line;
    QProcessEnvironment env = Headless(config.path());
    // This run does open the application proper, so it needs a platform plugin that works without
    // a display; Headless has just removed the variable.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess panel;
    panel.setProcessEnvironment(env);
    panel.start(QStringLiteral(KV9_PANEL_BINARY),
                {QStringLiteral("--port"), QString::fromStdString(line.slavePath()),
                 QStringLiteral("--address"), QStringLiteral("9"), QStringLiteral("--connect")});
    ASSERT_TRUE(panel.waitForStarted(5000));

    // Reads from the other end of the pseudo-terminal whose slave side the panel was told to open.
    const auto request = line.read(8, std::chrono::seconds(10));
    // The panel is stopped before the assertions, so a failing one does not leave the test with a
    // running child. Since a kill gives it no chance to save, the port checked below must have
    // been stored while it was running.
    panel.kill();
    panel.waitForFinished(5000);
    ASSERT_EQ(request.size(), 8u) << "a poll, with no click";
    // The first byte is the address from the command line, which shows that --address reached the
    // poll.
    EXPECT_EQ(request[0], 9);
    EXPECT_EQ(request[1], 0x03);

    const QSettings stored(config.filePath(QStringLiteral("kv9/kv9-panel.conf")),
                           QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("port/lastOpened")).toString(),
              QString::fromStdString(line.slavePath()))
        << "the port opened is remembered, in the settings of its environment";
}

} // namespace
