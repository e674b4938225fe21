/*
 * Feeds argument lists to ParseCommandLine and checks the action, the option values and the
 * message text that come back. Two tables drive the parameterised cases: rows that must parse
 * carry the expected option struct, rows that must fail carry a fragment of the message. The
 * remaining tests cover what a row cannot express: which option wins over another, what is kept in
 * extras for the export and the plant network, and the layout of the port list. No case leaves
 * state for another, so rows can be added or reordered freely.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Puts a program name first, as QCoreApplication::arguments() does, so Args({}) stands for a start
// without options and not for an empty list. The strings are read as UTF-8.
QStringList Args(std::initializer_list<const char *> args)
{
    QStringList list{QStringLiteral("kv9-panel")};
    for (const char *arg : args)
        list << QString::fromUtf8(arg);
    return list;
}

struct AcceptedRow
{
    const char *name;
    QStringList arguments;
    // Filled by position in the table: port, baud, format, address, connect, controllers. A field
    // inserted in the middle of CommandLineOptions would shift the values of the rows.
    CommandLineOptions expected;
};

// Baud, format and address are expected as the text that was typed, not as numbers. The baud rows
// 300 and 4000000 are the two ends of the accepted range; their refused neighbours 299 and 4000001
// stand in kRefused. Controllers is the exception that is expanded: "1-3,12" becomes 1, 2, 3, 12.
const AcceptedRow kAccepted[] = {
    {"NothingStartsAsDesigned", Args({}), {}},
    {"Port", Args({"--port", "/dev/ttyUSB0"}), {"/dev/ttyUSB0", {}, {}, {}, false, {}}},
    {"PortWithEquals", Args({"--port=COM5"}), {"COM5", {}, {}, {}, false, {}}},
    {"Baud", Args({"--baud", "9600"}), {{}, "9600", {}, {}, false, {}}},
    {"LowestBaud", Args({"--baud", "300"}), {{}, "300", {}, {}, false, {}}},
    {"HighestBaud", Args({"--baud", "4000000"}), {{}, "4000000", {}, {}, false, {}}},
    {"EvenParity", Args({"--format", "8_E_1"}), {{}, {}, "8_E_1", {}, false, {}}},
    {"Address", Args({"--address", "247"}), {{}, {}, {}, "247", false, {}}},
    {"Controllers", Args({"--controllers", "1-3,12"}),
     {{}, {}, {}, {}, false, std::vector<std::uint8_t>{1, 2, 3, 12}}},
    {"Everything",
     Args({"--port", "/tmp/kv9-line", "--baud", "19200", "--format", "8_O_1", "--address", "3",
           "--connect"}),
     {"/tmp/kv9-line", "19200", "8_O_1", "3", true, {}}},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const AcceptedRow &row, std::ostream *os)
{
    *os << row.name;
}

class Accepted : public testing::TestWithParam<AcceptedRow>
{
};

TEST_P(Accepted, GivesTheOptions)
{
    const CommandLine line = ParseCommandLine(GetParam().arguments);
    // Stops here on a refusal, printing the parser's message, since comparing options would then
    // only add noise.
    ASSERT_EQ(line.action, CommandLine::Action::Run) << line.text.toStdString();
    const CommandLineOptions &got = line.options;
    const CommandLineOptions &want = GetParam().expected;
    // Compared field by field so that a failure names the option that differs. A new field in
    // CommandLineOptions goes unchecked until it gets a line here.
    EXPECT_EQ(got.port, want.port);
    EXPECT_EQ(got.baud, want.baud);
    EXPECT_EQ(got.format, want.format);
    EXPECT_EQ(got.address, want.address);
    EXPECT_EQ(got.connect, want.connect);
    EXPECT_EQ(got.controllers, want.controllers);
}

// The row's name becomes the last part of the test's name, as in
// CommandLine/Accepted.GivesTheOptions/Port. Names must therefore be unique within the table and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(CommandLine, Accepted, testing::ValuesIn(kAccepted),
                         [](const auto &info) { return std::string(info.param.name); });

struct RefusedRow
{
    const char *name;
    QStringList arguments;
    const char *says; // a part of the message on standard error
};

// Each row holds one fault, so that the message can only be about that one. Where a value is wrong
// the fragment is mostly the value itself, and where a value is missing or empty it is the
// option's name. Values are matched as typed: "8_e_1" is refused although "8_E_1" is accepted, and
// "$4B00" is not read as hexadecimal.
const RefusedRow kRefused[] = {
    {"UnknownOption", Args({"--speed", "9600"}), "--speed"},
    {"UnknownShortOption", Args({"-x"}), "-x"},
    {"PortWithoutValue", Args({"--port"}), "--port"},
    {"EmptyPort", Args({"--port", ""}), "--port"},
    {"BaudWithoutValue", Args({"--baud"}), "--baud"},
    {"BaudTooLow", Args({"--baud", "299"}), "299"},
    {"BaudTooHigh", Args({"--baud", "4000001"}), "4000001"},
    {"BaudZero", Args({"--baud", "0"}), "0"},
    {"BaudNegative", Args({"--baud", "-9600"}), "-9600"},
    {"BaudWithLetters", Args({"--baud", "9600x"}), "9600x"},
    {"BaudInHex", Args({"--baud", "$4B00"}), "$4B00"},
    {"FormatNotAnItem", Args({"--format", "8_N_1"}), "8_N_1"},
    {"FormatInOtherCase", Args({"--format", "8_e_1"}), "8_e_1"},
    {"AddressZero", Args({"--address", "0"}), "0"},
    {"AddressTooHigh", Args({"--address", "256"}), "256"},
    {"AddressWord", Args({"--address", "one"}), "one"},
    {"ConnectWithValue", Args({"--connect=yes"}), "--connect"},
    {"ControllerOutOfRange", Args({"--controllers", "1,248"}), "248"},
    {"ControllersWithoutValue", Args({"--controllers"}), "--controllers"},
    {"StrayArgument", Args({"/dev/ttyUSB0"}), "/dev/ttyUSB0"},
    // The plant network's options, read by one function for both programs.
    {"MqttWritesWithoutMqtt", Args({"--mqtt-writes", "sv_c"}), "--mqtt-writes 需要 --mqtt"},
    {"LineNameWithoutMqtt", Args({"--line-name", "hall"}), "--line-name 需要 --mqtt"},
    {"MqttOtherScheme", Args({"--mqtt", "http://broker"}), "--mqtt"},
    {"MqttCaWithoutTls", Args({"--mqtt", "mqtt://broker", "--mqtt-ca", "/etc/ca.pem"}),
     "mqtts://"},
    {"MqttWritesUnknownName", Args({"--mqtt", "mqtt://broker", "--mqtt-writes", "sv_c,pv_c"}),
     "pv_c"},
    {"LineNameWithATopicLevel", Args({"--mqtt", "mqtt://broker", "--line-name", "hall/1"}),
     "--line-name"},
    {"DiscoveryPrefixWithAWildcard",
     Args({"--mqtt", "mqtt://broker", "--mqtt-discovery", "home#"}), "--mqtt-discovery"},
    {"CredentialsFileMissing",
     Args({"--mqtt", "mqtt://broker", "--mqtt-credentials", "/nonexistent/kv9-login"}),
     "/nonexistent/kv9-login"},
    {"MqttWithoutValue", Args({"--mqtt"}), "--mqtt"},
};

void PrintTo(const RefusedRow &row, std::ostream *os)
{
    *os << row.name;
}

class Refused : public testing::TestWithParam<RefusedRow>
{
};

TEST_P(Refused, IsAnErrorThatNamesTheFault)
{
    const CommandLine line = ParseCommandLine(GetParam().arguments);
    // Only the action and the text are looked at; the options of a refused line are left
    // unchecked.
    ASSERT_EQ(line.action, CommandLine::Action::Error);
    EXPECT_TRUE(line.text.contains(QString::fromUtf8(GetParam().says))) << line.text.toStdString();
    // Besides naming the fault, a refusal has to point the user to the help.
    EXPECT_TRUE(line.text.contains(QStringLiteral("--help"))) << line.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Refused, testing::ValuesIn(kRefused),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CommandLine, HelpNamesTheProgramAndEveryOption)
{
    const CommandLine line = ParseCommandLine(Args({"--help"}));
    ASSERT_EQ(line.action, CommandLine::Action::Help);
    for (const char *part : {"kv9-panel", "--port", "--baud", "--format", "--address", "--connect",
                             "--controllers", "--list-ports", "--version", "8_N_2|8_E_1|8_O_1"})
        EXPECT_TRUE(line.text.contains(QString::fromLatin1(part))) << part;
    // QCommandLineParser prints this marker in its usage line when no application object exists.
    // The help has to carry the real name in that case too.
    EXPECT_FALSE(line.text.contains(QStringLiteral("<executable_name>")));
}

TEST(CommandLine, HelpAndListPortsWinOverOtherOptions)
{
    // The short form -h counts as --help, and it wins although a valid option stands before it.
    EXPECT_EQ(ParseCommandLine(Args({"--port", "COM1", "-h"})).action, CommandLine::Action::Help);
    EXPECT_EQ(ParseCommandLine(Args({"--version"})).action, CommandLine::Action::Version);
    EXPECT_EQ(ParseCommandLine(Args({"--list-ports", "--connect"})).action,
              CommandLine::Action::ListPorts);
    // Values are checked before the action is chosen: baud 1 lies below 300, so the result is
    // Error and not ListPorts. The line above differs only in having nothing invalid.
    EXPECT_EQ(ParseCommandLine(Args({"--list-ports", "--baud", "1"})).action,
              CommandLine::Action::Error)
        << "a bad value is an error whatever else is asked";
}

TEST(PortListText, OnePortALineWithWhatIsKnownOfIt)
{
    const QString text = PortListText({{"COM1", "/dev/ttyS0", {}, {}},
                                       {"/dev/ttyUSB0", {}, "FT232R USB UART", "FTDI"},
                                       {"/dev/pts/3", {}, {}, {}}});
    // The details start in one column, two spaces after the longest name: "/dev/ttyUSB0" has 12
    // characters, so "COM1" is padded with 10 spaces to reach column 14. Known details are joined
    // with a comma, and a port without details ends right after its name, with no trailing spaces.
    EXPECT_EQ(text, QStringLiteral("COM1          /dev/ttyS0\n"
                                   "/dev/ttyUSB0  FT232R USB UART, FTDI\n"
                                   "/dev/pts/3\n"));
}

TEST(CommandLineExtras, HistoryTraceAndExportOptions)
{
    // History and trace go into extras beside the ordinary options and leave the action at Run.
    const CommandLine run = ParseCommandLine(
        Args({"--history", "/data/h.sqlite", "--trace", "/data/t.txt", "--port", "COM5"}));
    ASSERT_EQ(run.action, CommandLine::Action::Run) << run.text.toStdString();
    EXPECT_EQ(run.extras.history, QStringLiteral("/data/h.sqlite"));
    EXPECT_EQ(run.extras.trace, QStringLiteral("/data/t.txt"));
    EXPECT_EQ(run.options.port, QStringLiteral("COM5"));

    // --export-csv alone turns the action into ExportCsv. The bounds stay text here, both the one
    // with a time and the one with a date only.
    const CommandLine exported = ParseCommandLine(
        Args({"--export-csv", "h.sqlite", "--from", "2026-12-14T08:00", "--to", "2026-12-15"}));
    ASSERT_EQ(exported.action, CommandLine::Action::ExportCsv) << exported.text.toStdString();
    EXPECT_EQ(exported.extras.exportCsv, QStringLiteral("h.sqlite"));
    EXPECT_EQ(exported.extras.from, QStringLiteral("2026-12-14T08:00"));
    EXPECT_EQ(exported.extras.to, QStringLiteral("2026-12-15"));
}

// Beside --export-csv, --address picks one controller's rows; it is checked as the line's
// address is, with the same refusal, before anything is opened.
TEST(CommandLineExtras, AnAddressBesideTheExportPicksOneController)
{
    const CommandLine one = ParseCommandLine(Args({"--export-csv", "h.sqlite", "--address", "247"}));
    ASSERT_EQ(one.action, CommandLine::Action::ExportCsv) << one.text.toStdString();
    // Beside an export the address arrives parsed, in extras; in a plain run it stays text in
    // options.address and extras.address remains empty, as the checks below show.
    EXPECT_EQ(one.extras.address, std::optional<std::uint8_t>(247));
    const CommandLine all = ParseCommandLine(Args({"--export-csv", "h.sqlite"}));
    ASSERT_EQ(all.action, CommandLine::Action::ExportCsv);
    EXPECT_EQ(all.extras.address, std::nullopt) << "every controller";
    const CommandLine run = ParseCommandLine(Args({"--address", "5"}));
    ASSERT_EQ(run.action, CommandLine::Action::Run);
    EXPECT_EQ(run.options.address, QStringLiteral("5"));
    EXPECT_EQ(run.extras.address, std::nullopt) << "without an export it is the line's address";

    struct Row
    {
        const char *address;
        const char *says;
    };
    // The curly quotes belong to the expected fragment. They tie "0" to the quoted value, where a
    // bare 0 could match a digit elsewhere in the message, and they make the empty value checkable
    // as an empty pair of quotes.
    for (const Row &row : {Row{"0", "“0”"}, Row{"256", "“256”"}, Row{"-3", "“-3”"},
                           Row{"one", "“one”"}, Row{"3x", "“3x”"}, Row{"", "“”"}}) {
        const CommandLine line =
            ParseCommandLine(Args({"--export-csv", "h.sqlite", "--address", row.address}));
        ASSERT_EQ(line.action, CommandLine::Action::Error) << row.address;
        EXPECT_TRUE(line.text.contains(QString::fromUtf8(row.says))) << line.text.toStdString();
        // The message must also say which value is meant: the text is Chinese for slave address.
        EXPECT_TRUE(line.text.contains(QStringLiteral("从站地址"))) << line.text.toStdString();
    }
    // No value at all is a different case from the empty value above: there is nothing to quote,
    // so the option is named.
    const CommandLine last = ParseCommandLine(Args({"--export-csv", "h.sqlite", "--address"}));
    ASSERT_EQ(last.action, CommandLine::Action::Error);
    EXPECT_TRUE(last.text.contains(QStringLiteral("--address"))) << last.text.toStdString();
}

TEST(CommandLineExtras, RefusesBoundsWithoutAnExportAndOptionsWithoutAFile)
{
    struct Row
    {
        QStringList arguments;
        const char *named;
    };
    // The first two rows give a bound without an export and must be told which option is missing;
    // --history does not count as one. The other three lack a file name, either left out or empty,
    // and must name the option itself.
    for (const Row &row : {Row{Args({"--from", "2026-12-14"}), "--export-csv"},
                           Row{Args({"--history", "h", "--to", "2026-12-14"}), "--export-csv"},
                           Row{Args({"--history"}), "--history"},
                           Row{Args({"--trace", ""}), "--trace"},
                           Row{Args({"--export-csv", ""}), "--export-csv"}}) {
        const CommandLine line = ParseCommandLine(row.arguments);
        EXPECT_EQ(line.action, CommandLine::Action::Error) << row.arguments.join(' ').toStdString();
        EXPECT_TRUE(line.text.contains(QLatin1String(row.named))) << line.text.toStdString();
    }
}

TEST(CommandLinePlant, GivesTheBrokerTheNameAndTheAllowedWrites)
{
    // The space after the comma in "running, sv_c" is deliberate: it must not become part of the
    // second name.
    const CommandLine line = ParseCommandLine(
        Args({"--mqtt", "mqtts://broker.plant:8884", "--mqtt-ca", "/etc/kv9/ca.pem", "--line-name",
              "hall-1", "--mqtt-writes", "running, sv_c", "--mqtt-discovery", "homeassistant"}));
    ASSERT_EQ(line.action, CommandLine::Action::Run) << line.text.toStdString();
    const kv9::mqtt::PlantOptions &mqtt = line.extras.mqtt;
    EXPECT_TRUE(mqtt.Enabled);
    EXPECT_EQ(mqtt.Broker.Host, "broker.plant");
    // Host, port and TLS all come out of the one URL: mqtts switches TLS on, and 8884 is taken
    // from the text after the colon.
    EXPECT_EQ(mqtt.Broker.Port, 8884);
    EXPECT_TRUE(mqtt.Broker.Tls);
    EXPECT_EQ(mqtt.CaFile, QStringLiteral("/etc/kv9/ca.pem"));
    EXPECT_EQ(mqtt.LineName, "hall-1");
    ASSERT_EQ(mqtt.Writes.size(), 2u);
    // The writes keep the order in which they were typed.
    EXPECT_EQ(mqtt.Writes[0].Name, "running");
    EXPECT_EQ(mqtt.Writes[1].Name, "sv_c");
    EXPECT_EQ(mqtt.DiscoveryPrefix, "homeassistant");
    // A given line name is used as it is, and the port passed here has no influence.
    EXPECT_EQ(kv9::mqtt::PlantLineName(mqtt, QStringLiteral("/dev/ttyUSB0")), "hall-1");

    // Without --mqtt nothing of it is on, and the line is named by the host and the port.
    const CommandLine plain = ParseCommandLine(Args({}));
    EXPECT_FALSE(plain.extras.mqtt.Enabled);
    EXPECT_TRUE(plain.extras.mqtt.Writes.empty());
    const std::string name = kv9::mqtt::PlantLineName(plain.extras.mqtt, QStringLiteral("/dev/ttyUSB0"));
    // Slashes become underscores, so "/dev/ttyUSB0" turns into "_dev_ttyUSB0", with one more
    // underscore between it and the host. Only the ending is compared because the host part
    // differs between machines.
    EXPECT_TRUE(name.ends_with("__dev_ttyUSB0")) << name;
}

} // namespace
