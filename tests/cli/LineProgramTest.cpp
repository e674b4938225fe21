// kv9-line end to end: the program itself against the controller simulator on a
// pseudo-terminal, with no display.

#include "SimulatorProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// Fixture for tests that run the program as a separate process against one simulator. A test
// starts the simulator first, then either uses Run, which waits for the end and fills `out` and
// `err`, or Start, after which it reads `line` itself while the program is still working.
class LineProgramTest : public testing::Test, protected SimulatorProcess
{
protected:
    // A failed assertion can leave a test with the program still running, so it is killed here,
    // and before the simulator whose port it holds open. Programs that ended by themselves skip
    // the kill.
    void TearDown() override
    {
        if (line.state() != QProcess::NotRunning) {
            line.kill();
            line.waitForFinished(3000);
        }
        StopSimulator();
    }

    // The simulator, frozen, with a few registers of its own values.
    void StartControllerWithValues(const QStringList &more = {})
    {
        // Extra arguments follow --static, so a test can add a fault, an address or a link without
        // giving up the fixed values.
        StartSimulator(QStringList{QStringLiteral("--static")} + more);
        // The simulator echoes each register it has set. Comparing the echo makes sure that a
        // value is in place before the program can poll it.
        for (const auto &[reg, value] : kValues)
            ASSERT_EQ(Command(QStringLiteral("set %1 %2").arg(reg).arg(value)),
                      QStringLiteral("r%1: %2").arg(reg).arg(value));
    }

    // Returns as soon as the process has started. Output and exit code are left to the caller,
    // which is what the tests that send signals or faults to a running program need.
    void Start(const QStringList &args)
    {
        line.setProgram(QStringLiteral(KV9_LINE_BINARY));
        line.setArguments(args);
        // Nothing here may need a display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An inherited display, or a platform plugin chosen in the caller's environment, could
        // hide that the program needs one. Removing all three gives the same conditions on a
        // desktop and on a build machine.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        line.setProcessEnvironment(env);
        line.start();
        ASSERT_TRUE(line.waitForStarted(5000));
    }

    // Runs kv9-line to its end; its exit code, or -1 when it did not end within `ms`.
    int Run(const QStringList &args, int ms = 15000)
    {
        Start(args);
        // On a timeout `out` and `err` keep what an earlier Run left in them, and the process goes
        // on until TearDown kills it.
        if (!line.waitForFinished(ms))
            return -1;
        out = QString::fromUtf8(line.readAllStandardOutput());
        err = QString::fromUtf8(line.readAllStandardError());
        // A crash becomes -2, because QProcess's exit code means nothing unless the exit was
        // normal. Neither -1 nor -2 can be mistaken for the codes 0 to 4 that the tests expect.
        return line.exitStatus() == QProcess::NormalExit ? line.exitCode() : -2;
    }

    // `port` is read at the time of the call, so the simulator has to be started before this is
    // used.
    QStringList OnPort() const { return {QStringLiteral("--port"), port}; }

    // Pairs of register and raw word. The tests expect them scaled: 1234 in register 0 reads as
    // 12.34, 1502 in register 35 as 150.2. The word 0x0011 has bits 0 and 4 set, which gives
    // alarm_bits 17 and two alarm names. Changing a value here changes the expectations of several
    // tests.
    static constexpr std::pair<int, int> kValues[] = {
        {0, 1234}, {3, 1},   {4, 805},   {13, 0x0011}, {35, 1502},
        {36, 1500}, {41, 7}, {23, 2301}, {40, 333},    {20, 117}};

    QProcess line;
    QString out;
    QString err;
};

TEST_F(LineProgramTest, OnceJsonPrintsOneCompleteCycleWithTheControllersValues)
{
    StartControllerWithValues();
    ASSERT_EQ(Run(OnPort() + QStringList{QStringLiteral("--once"), QStringLiteral("--json")}), 0)
        << err.toStdString();
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    // Exactly one line: the program must wait for the whole cycle instead of printing once per
    // block.
    ASSERT_EQ(lines.size(), 1) << out.toStdString();
    QJsonParseError parseError{};
    const QJsonObject o = QJsonDocument::fromJson(lines[0].toUtf8(), &parseError).object();
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << lines[0].toStdString();
    // An ISO date and time with milliseconds and an explicit zone, either Z or an offset such as
    // +08:00. A local time without its zone would fail.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$)"))
                    .match(o.value(QStringLiteral("time")).toString())
                    .hasMatch())
        << o.value(QStringLiteral("time")).toString().toStdString();
    EXPECT_EQ(o.value(QStringLiteral("address")).toInt(), 1);
    EXPECT_EQ(o.value(QStringLiteral("link")).toString(), QStringLiteral("ok"));
    const QJsonObject v = o.value(QStringLiteral("values")).toObject();
    EXPECT_EQ(v.size(), 18);
    const std::pair<const char *, double> expected[] = {
        {"input", 12.34},  {"max_output_pct", 80.5}, {"pv_c", 150.2},     {"sv_c", 150.0},
        {"i", 7},          {"voltage_v", 230.1},      {"running", 1},      {"alarm_bits", 17},
        {"p", 33.3},       {"current_r_a", 11.7}};
    // The default of -1 makes a missing or non-numeric value fail under its own name, where a
    // default of 0 could look like a reading.
    for (const auto &[name, value] : expected)
        EXPECT_DOUBLE_EQ(v.value(QLatin1String(name)).toDouble(-1), value) << name;
    EXPECT_EQ(o.value(QStringLiteral("alarms")).toArray(),
              (QJsonArray{QStringLiteral("PWER"), QStringLiteral("TEMP MAX")}));
}

TEST_F(LineProgramTest, WithControllersEveryControllerHasItsOwnLines)
{
    StartSimulatorWithSlaves(QStringLiteral("1-3"), 5, {QStringLiteral("--static")});
    Start(OnPort() + QStringList{QStringLiteral("--controllers"), QStringLiteral("1-3"),
                                 QStringLiteral("--json")});
    // SV starts at 590 + 10 x address in the simulator: each line carries its own controller's.
    std::map<int, double> sv;
    // A read can end in the middle of a line. The unfinished rest stays here until its newline
    // arrives, so only whole lines are parsed.
    QByteArray pending;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pending += line.readAllStandardOutput();
            for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0;) {
                const QJsonObject o = QJsonDocument::fromJson(pending.left(nl)).object();
                pending.remove(0, nl + 1);
                const int address = o.value(QStringLiteral("address")).toInt();
                const double value =
                    o.value(QStringLiteral("values")).toObject().value(QStringLiteral("sv_c")).toDouble(-1);
                // Controller 2 starts at 590 + 20 = 610, which is 61.0 °C, or 59.0 + 2. A value
                // filed under the wrong address is off by at least one degree.
                EXPECT_DOUBLE_EQ(value, 59.0 + address) << address;
                sv[address] = value;
            }
            // The map is keyed by address, so repeated lines from one controller do not count
            // twice. The wait ends when three different addresses have been seen.
            return sv.size() == 3;
        },
        15000))
        << "lines seen for " << sv.size() << " controllers";
    line.terminate();
    ASSERT_TRUE(line.waitForFinished(5000));
    EXPECT_EQ(line.exitCode(), 0);
}

// The trace holds the other controllers' exchanges as well as the shown one's, each line that
// carries a frame naming the address in the frame's first byte; a silent controller's requests
// are given up and it goes offline, on lines of its own.
TEST_F(LineProgramTest, WithControllersTheTraceNamesEveryFramesController)
{
    // Only controller 3 is silent. Controllers 1 and 2 keep answering, so the trace gets normal
    // replies and given-up requests in the same run.
    StartSimulatorWithSlaves(QStringLiteral("1-3"), 5,
                             {QStringLiteral("--static"), QStringLiteral("--fault"),
                              QStringLiteral("3:silent")});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.txt"));
    // Controller 1 is not in the list, yet it is polled as the shown one. The first two wanted
    // patterns depend on that.
    Start(OnPort() + QStringList{QStringLiteral("--controllers"), QStringLiteral("2-3"),
                                 QStringLiteral("--trace"), path});
    QString text;
    // The multiline option lets ^ and $ match at every line of the file. `text` is captured by
    // reference, so each call searches what was read last.
    const auto has = [&](const QString &pattern) {
        return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).hasMatch();
    };
    const QString time = QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ");
    // Each pattern has to match somewhere, in no particular order. In a reply, 14 is the byte
    // count in hex: 20 bytes, or ten registers, which is the size of block 3 with its registers 35
    // to 44.
    const QStringList wanted{
        time + QStringLiteral("→ 从站 1  01 03 .*  读请求：块 "),
        time + QStringLiteral("← 从站 1  01 03 14 .*  正常应答，已存入块 "),
        time + QStringLiteral("→ 从站 2  02 03 .*  读请求：块 3（寄存器 35–44）$"),
        time + QStringLiteral("← 从站 2  02 03 14 .*  正常应答，已存入块 3（寄存器 35–44），应答 \\d+ ms$"),
        time + QStringLiteral("→ 从站 3  03 03 .*  读请求：块 0"),
        time + QStringLiteral("· 从站 3  请求超时：块 0（寄存器 0–9），\\d+ ms 内无应答$"),
        time + QStringLiteral("· 从站 3  离线：连续 2 次请求无有效应答，每 5 s 询问一次$"),
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The file is read again from the start on each attempt, while the program is still
            // writing it. Until it exists the condition is simply not met yet.
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            text = QString::fromUtf8(file.readAll());
            return std::all_of(wanted.begin(), wanted.end(), has);
        },
        15000))
        << text.left(3000).toStdString();
    line.terminate();
    ASSERT_TRUE(line.waitForFinished(5000));
    EXPECT_EQ(line.exitCode(), 0);

    // The address part is optional in the pattern on purpose: a frame line without it still
    // matches, and then fails the check on group 2. Lines marked with a dot carry no frame and are
    // passed over.
    const QRegularExpression frameLine(QStringLiteral("^\\S+ [→←] (从站 (\\d+)  )?([0-9A-F]{2})"));
    int frames = 0;
    for (const QString &l : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = frameLine.match(l);
        if (!m.hasMatch())
            continue;
        ++frames;
        ASSERT_TRUE(m.hasCaptured(2)) << l.toStdString();
        // The address is printed in decimal but the frame byte in hex, hence the two bases.
        EXPECT_EQ(m.captured(2).toInt(), m.captured(3).toInt(nullptr, 16)) << l.toStdString();
    }
    // Guards against a pattern that matches nothing, which would let the loop pass without
    // checking a single frame.
    EXPECT_GT(frames, 10);
}

TEST_F(LineProgramTest, AScanPrintsTheAnsweringAddressesAndExitsWithZero)
{
    StartSimulatorWithSlaves(QStringLiteral("1,5,200"), 0, {QStringLiteral("--static")});
    // The scan gets 50 s instead of the usual 15 s. Standard output must hold the addresses alone,
    // one per line in ascending order, so that it can be used by other programs.
    ASSERT_EQ(Run(OnPort() + QStringList{QStringLiteral("--scan")}, 50000), 0) << err.toStdString();
    EXPECT_EQ(out.split(u'\n', Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("200")}));
}

TEST_F(LineProgramTest, TheReadableLineHasAHeaderAndTheValues)
{
    StartControllerWithValues();
    ASSERT_EQ(Run(OnPort() + QStringList{QStringLiteral("--once")}), 0) << err.toStdString();
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << out.toStdString();
    EXPECT_TRUE(lines[0].contains(QLatin1String("pv_c"))) << lines[0].toStdString();
    // The spaces on both sides make sure that 150.2 stands as a column of its own and is not part
    // of a longer number.
    EXPECT_TRUE(lines[1].contains(QLatin1String(" 150.2 "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QLatin1String("PWER,TEMP MAX"))) << lines[1].toStdString();
}

TEST_F(LineProgramTest, OnceWithoutAnAnswerEndsWithOneAfterFiveSeconds)
{
    // The set commands are still echoed under this fault: they go to the simulator itself and not
    // over the serial line.
    StartControllerWithValues({QStringLiteral("--fault"), QStringLiteral("silent")});
    EXPECT_EQ(Run(OnPort() + QStringList{QStringLiteral("--once")}), 1);
    // Nothing may be printed as a reading when none came in; the reason goes to standard error.
    EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    EXPECT_FALSE(err.isEmpty());
}

// One --set run: the fault in force, the assignment, and what the exit code and the register must
// be afterwards.
struct SetCase
{
    const char *name;
    QString fault;       // the simulator's fault mode
    QString assignment;  // NAME=VALUE
    int exitCode;
    int reg;             // the register that must (or must not) hold `word` afterwards
    int word;
    // False means that the register must hold something other than `word`.
    bool written;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const SetCase &c, std::ostream *os)
{
    *os << c.name;
}

class LineProgramSet : public LineProgramTest, public testing::WithParamInterface<SetCase>
{
};

TEST_P(LineProgramSet, OneWriteEndsWithItsOutcomesExitCode)
{
    const SetCase &c = GetParam();
    StartControllerWithValues({QStringLiteral("--fault"), c.fault});
    EXPECT_EQ(Run(OnPort() + QStringList{QStringLiteral("--set"), c.assignment}), c.exitCode)
        << out.toStdString() << err.toStdString();
    if (c.exitCode == 2)
        EXPECT_FALSE(err.isEmpty()) << "a refused command line says why";
    else
        EXPECT_FALSE(out.isEmpty()) << "the outcome is printed";
    ASSERT_EQ(Command(QStringLiteral("fault none")), QStringLiteral("fault: none"));
    const QString held = Command(QStringLiteral("get %1").arg(c.reg));
    // Compares two truths, so one line covers both directions. For Refused, register 36 still
    // holds the 1500 it was given at the start, 1605 is not found, and that equals `written` being
    // false.
    EXPECT_EQ(held == QStringLiteral("r%1: %2").arg(c.reg).arg(c.word), c.written)
        << held.toStdString();
    // A refused command line must not reach the controller at all. 01 06 is address 1 with Modbus
    // function 6, write single register.
    if (c.exitCode == 2) {
        for (const Request &r : requests)
            EXPECT_FALSE(r.hex.startsWith(QLatin1String("01 06"))) << "nothing is written";
    }
}

// For the cases that write nothing, `word` is the value a mistake would leave behind. An input of
// 700 scales to 70000, which does not fit 16 bits and would wrap to 4464; a text taken for a
// number would give 0. NoAnswer expects 900 in register 4 in place of 805, since the write arrives
// although its outcome stays unknown, hence exit code 4.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, LineProgramSet,
    testing::Values(
        SetCase{"Confirmed", QStringLiteral("none"), QStringLiteral("sv_c=160.5"), 0, 36, 1605,
                true},
        SetCase{"Refused", QStringLiteral("exception:write"), QStringLiteral("sv_c=160.5"), 3, 36,
                1605, false},
        // Silent takes writes and answers nothing.
        SetCase{"NoAnswer", QStringLiteral("silent"), QStringLiteral("max_output_pct=90"), 4, 4,
                900, true},
        SetCase{"UnknownName", QStringLiteral("none"), QStringLiteral("pv_c=100"), 2, 35, 1000,
                false},
        SetCase{"OutOfRange", QStringLiteral("none"), QStringLiteral("input=700"), 2, 0, 70000 % 65536,
                false},
        SetCase{"NotANumber", QStringLiteral("none"), QStringLiteral("sv_c=hot"), 2, 36, 0,
                false}),
    [](const testing::TestParamInfo<SetCase> &info) { return std::string(info.param.name); });

TEST_F(LineProgramTest, SigtermCommitsTheHistoryAndClosesCleanly)
{
    // A controller at another address than the built-in one: every row carries its own.
    StartControllerWithValues({QStringLiteral("--slave"), QStringLiteral("9")});
    QTemporaryDir dir;
    const QString history = dir.filePath(QStringLiteral("line.sqlite"));
    Start(OnPort() + QStringList{QStringLiteral("--address"), QStringLiteral("9"),
                                 QStringLiteral("--json"), QStringLiteral("--history"), history});
    // Two complete cycles printed: there is something to commit.
    QByteArray printed;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            printed += line.readAllStandardOutput();
            return printed.count('\n') >= 2;
        },
        10000));
    // And the controller falls silent: its link event is recorded with its address too.
    ASSERT_EQ(Command(QStringLiteral("fault silent")), QStringLiteral("fault: silent"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            printed += line.readAllStandardOutput();
            // The search relies on compact JSON, with no space after the colon.
            return printed.contains("\"link\":\"lost\"");
        },
        10000));
    line.terminate();
    ASSERT_TRUE(line.waitForFinished(10000));
    EXPECT_EQ(line.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(line.exitCode(), 0) << line.readAllStandardError().toStdString();

    {
        // The inner scope destroys the queries and the database handle before removeDatabase
        // below, since Qt warns about a connection that is still in use and leaves its queries
        // unusable.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                    QStringLiteral("check"));
        db.setDatabaseName(history);
        ASSERT_TRUE(db.open());
        QSqlQuery check(db);
        ASSERT_TRUE(check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next());
        EXPECT_EQ(check.value(0).toString(), QStringLiteral("ok"));
        QSqlQuery rows(db);
        ASSERT_TRUE(rows.exec(QStringLiteral("SELECT COUNT(*), MAX(pv_c) FROM samples")) &&
                    rows.next());
        // Two printed cycles of four blocks each make at least 8 rows; polling that went on until
        // the silence may add more.
        EXPECT_GE(rows.value(0).toInt(), 8) << "every block of the printed cycles";
        EXPECT_DOUBLE_EQ(rows.value(1).toDouble(), 150.2);
        QSqlQuery addresses(db);
        // A single address gives the plain text 9. A row with any other address would add a second
        // entry and a comma.
        ASSERT_TRUE(addresses.exec(QStringLiteral("SELECT group_concat(DISTINCT address) FROM samples")) &&
                    addresses.next());
        EXPECT_EQ(addresses.value(0).toString(), QStringLiteral("9"));
        QSqlQuery links(db);
        ASSERT_TRUE(links.exec(QStringLiteral("SELECT state, address FROM link_events ORDER BY time_ms")));
        QStringList events;
        while (links.next())
            events << links.value(0).toString() + QString::number(links.value(1).toInt());
        EXPECT_EQ(events, (QStringList{QStringLiteral("back9"), QStringLiteral("lost9")}))
            << "the first reply, then the silence";
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

TEST_F(LineProgramTest, ALostLineIsToldAndReopened)
{
    QTemporaryDir dir;
    // The program is given this path and not `port`, so that it reopens the line by the same name
    // after the drop.
    const QString link = dir.filePath(QStringLiteral("kv9-line"));
    StartControllerWithValues({QStringLiteral("--link"), link});
    Start({QStringLiteral("--port"), link, QStringLiteral("--json")});
    QByteArray printed;
    // Collects the output so far and lists the link state of each line again from the start. A
    // last line that is still incomplete does not parse, gives an empty object and is left out
    // until the rest arrives. The suffix tells a line with readings, "ok+values", from one that
    // only reports the link, "ok".
    const auto linkStates = [&] {
        printed += line.readAllStandardOutput();
        QStringList states;
        for (const QByteArray &l : printed.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(l).object();
            if (!o.isEmpty())
                states << o.value(QStringLiteral("link")).toString() +
                              (o.contains(QStringLiteral("values")) ? QStringLiteral("+values")
                                                                     : QString());
        }
        return states;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !linkStates().isEmpty(); }, 10000));
    ASSERT_EQ(Command(QStringLiteral("fault drop-line:1500")),
              QStringLiteral("fault: drop-line:1500"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList s = linkStates();
            const qsizetype lost = s.indexOf(QStringLiteral("lost"));
            // Readings from before the loss do not count, so the search starts at the loss. The
            // first test is needed because a start of -1 would mean the last item.
            return lost >= 0 && s.indexOf(QStringLiteral("ok+values"), lost) > lost;
        },
        15000))
        << linkStates().join(u' ').toStdString();
    const QStringList s = linkStates();
    const qsizetype lost = s.indexOf(QStringLiteral("lost"));
    EXPECT_EQ(s.mid(lost, 2), (QStringList{QStringLiteral("lost"), QStringLiteral("ok")}))
        << "the loss, then the return, each once";
}

TEST_F(LineProgramTest, ABadCommandLineExitsWithTwoAndSaysWhy)
{
    // Wrong in turn: no port, an option without its value, values out of range or malformed, an
    // unknown option, and two modes that exclude each other. Exit code 2, where a port that fails
    // to open gives 1, shows that the arguments are judged before COM1 is tried.
    const QStringList bad[] = {
        {},
        {QStringLiteral("--port")},
        {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--baud"),
         QStringLiteral("12")},
        {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--address"),
         QStringLiteral("0")},
        {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--format"),
         QStringLiteral("7_N_1")},
        {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--frobnicate")},
        {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--controllers"),
         QStringLiteral("1-300")},
        {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--scan"),
         QStringLiteral("--once")},
    };
    for (const QStringList &args : bad) {
        EXPECT_EQ(Run(args), 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(err.contains(QLatin1String("kv9-line"))) << err.toStdString();
    }
    EXPECT_EQ(Run({QStringLiteral("--help")}), 0);
    EXPECT_TRUE(out.contains(QLatin1String("--set"))) << out.toStdString();
}

TEST_F(LineProgramTest, APortThatCannotBeOpenedSaysWhyAndExitsWithOne)
{
    QTemporaryDir dir;
    // The name lies in a fresh, empty directory, so it cannot exist. The command line itself is
    // valid, hence 1 and not 2.
    EXPECT_EQ(Run({QStringLiteral("--port"), dir.filePath(QStringLiteral("missing"))}), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("打开串口错误"))) << err.toStdString();
}

} // namespace
