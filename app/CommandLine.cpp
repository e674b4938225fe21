/*
 * Turns an argument list into one CommandLine value. ParseCommandLine describes the options to Qt,
 * lets ParseRefusal run the parse, then checks the values given and picks the action. The checking
 * helpers share one convention: an empty string means good, anything else is the reason for the
 * refusal, in Chinese. The first such reason ends the reading, and Fail wraps it into an Error
 * result. The shared helpers take the parser as an argument, so they need its options added and,
 * for reading values, its parse done.
 */
#include "CommandLine.h"

#include "ControllerList.h"

#include "Frames.h"
#include "TextToInt.h"

#include <QCommandLineParser>

#include <tuple>

namespace {

const QString kProgram = QStringLiteral("kv9-panel");
// The parity box's items.
const QStringList kFormats = {QStringLiteral("8_N_2"), QStringLiteral("8_E_1"),
                              QStringLiteral("8_O_1")};

// The view borrows the bytes, so the QByteArray must outlive it; callers keep it in a named local.
std::string_view Latin1View(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

// A whole decimal number and nothing else: the boxes' leading-number rule would take "9600x",
// which on a command line is a typing error.
bool IsPlainNumber(const QString &text)
{
    // Nine digits at most, so the largest number passed on is 999999999, which fits a 32-bit int.
    // Ten characters are refused even when they are leading zeros.
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (const QChar c : text) {
        // Compared with the ASCII digits rather than by QChar::isDigit, which also takes digits of
        // other scripts. Signs, points and spaces fail here too.
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

// The parser must already hold its options. After an empty return it also holds the parsed values,
// which the caller then reads with isSet and value.
QString ParseRefusal(QCommandLineParser &parser, const QStringList &arguments,
                     std::initializer_list<const QCommandLineOption *> valued)
{
    // parse() only reports failure; process() would print a message and end the program itself.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return QStringLiteral("未知选项 %1%2")
                .arg(unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                     unknown.first());
        // The other refusal worth its own words: an option that takes a value came last.
        for (const QCommandLineOption *option : valued) {
            // Takes the last name of the option as its long one, so an option with a short name
            // must list that first, as help does with "h", "help".
            const QString name = QStringLiteral("--") + option->names().constLast();
            // The first argument is the program name, so there must be a second before the last
            // one can be an option. For example "--baud 9600 --port" reports --port.
            if (arguments.size() > 1 && arguments.constLast() == name)
                return QStringLiteral("选项 %1 缺少取值").arg(name);
        }
        // What remains gets Qt's own wording, for example a value attached to a plain switch, as
        // in "--connect=1".
        return QStringLiteral("命令行有误（%1）").arg(parser.errorText());
    }
    // Qt accepts stray words as positional arguments, so a port name typed without --port has to
    // be refused here.
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("多余的参数 “%1”").arg(parser.positionalArguments().first());
    return {};
}

QString HelpText(const QCommandLineParser &parser, const QString &usage)
{
    // Qt's usage line names the running file, or nothing before an application exists.
    QString text = parser.helpText();
    // Drops the first line. Without a line break indexOf gives -1, the count becomes 0 and nothing
    // is removed.
    text.remove(0, text.indexOf(QLatin1Char('\n')) + 1);
    // Matches Qt's untranslated heading. main parses the command line before it loads the
    // translations; with another heading the replacement would simply not happen.
    text.replace(QStringLiteral("\nOptions:\n"), QStringLiteral("\n选项：\n"));
    return QStringLiteral("用法：%1\n").arg(usage) + text;
}

// Checks in the order baud, format, address and stops at the first bad one. That text is already
// stored in `texts` by then, while the later ones are still untouched.
QString ReadLineOptions(const QCommandLineParser &parser, const QCommandLineOption &baud,
                        const QCommandLineOption &format, const QCommandLineOption &address,
                        LineOptionTexts *texts)
{
    // The tuple holds references, so assigning to `text` in the loop writes straight into the
    // caller's struct.
    const std::tuple<const QCommandLineOption &, QString &, QString (*)(const QString &)> rows[] = {
        {baud, texts->baud, BaudProblem},
        {format, texts->format, FormatProblem},
        {address, texts->address, AddressProblem}};
    for (const auto &[option, text, problem] : rows) {
        // Tests whether the option was given, not whether its text is empty: "--baud=" goes on to
        // the check and is refused, while an absent option keeps its empty text.
        if (!parser.isSet(option))
            continue;
        text = parser.value(option);
        if (const QString why = problem(text); !why.isEmpty())
            return why;
    }
    return {};
}

// On a refusal `addresses` keeps what it held before.
QString ReadControllers(const QString &text, std::vector<std::uint8_t> *addresses)
{
    const QByteArray utf8 = text.toUtf8();
    const kv9::ControllerListResult list =
        kv9::ParseControllerList(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (!list.Problem.empty())
        return QString::fromStdString(list.Problem);
    *addresses = list.Addresses;
    return {};
}

const QStringList &LineFormats()
{
    return kFormats;
}

QString BaudProblem(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    // The digit test runs first, so the shared reader sees only one to nine ASCII digits, which
    // toLatin1 carries over unchanged.
    if (IsPlainNumber(text) && kv9::BaudRateFromText(Latin1View(latin)))
        return {};
    return QStringLiteral("波特率 “%1” 无效，应为 %2 到 %3 之间的整数")
        .arg(text)
        .arg(kv9::MinBaudRate)
        .arg(kv9::MaxBaudRate);
}

QString FormatProblem(const QString &text)
{
    // An exact, case-sensitive match: "8_n_2" is refused.
    if (kFormats.contains(text))
        return {};
    return QStringLiteral("位元 “%1” 无效，应为 %2").arg(text, kFormats.join(QStringLiteral("、")));
}

QString AddressProblem(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    if (IsPlainNumber(text) && kv9::SlaveAddressFromText(Latin1View(latin)))
        return {};
    return QStringLiteral("从站地址 “%1” 无效，应为 1 到 255 之间的整数").arg(text);
}

namespace {

// Starts from a fresh CommandLine, so options read before the problem do not reach the caller.
CommandLine Fail(const QString &message)
{
    CommandLine result;
    result.action = CommandLine::Action::Error;
    // Both texts go in with one call, so a "%1" that the operator typed and `message` quotes is
    // not filled in again.
    result.text = QStringLiteral("%1: %2\n用法见 %1 --help\n").arg(kProgram, message);
    return result;
}

} // namespace

// The order decides what wins. A parse error beats --help, --help beats --version, and both come
// before the value checks, so "--help --baud abc" prints the help.
CommandLine ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("KV9 三相控制器操作面板（Modbus RTU 主站）"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("显示本帮助并退出。"));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("显示版本并退出。"));
    const QCommandLineOption listPorts(QStringLiteral("list-ports"),
                                       QStringLiteral("列出可用的串口（每行一个）并退出。"));
    // The third argument, the value's name, is what makes Qt expect a value; options without it,
    // such as --connect, are plain switches.
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("端口名称，如 COM4、/dev/ttyUSB0。"),
                                  QStringLiteral("NAME"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("波特率，%1 到 %2。")
                                      .arg(kv9::MinBaudRate)
                                      .arg(kv9::MaxBaudRate),
                                  QStringLiteral("N"));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("位元：%1。").arg(kFormats.join(u'|')),
                                    QStringLiteral("FORMAT"));
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("从站地址，1 到 255；与 --export-csv 同用时只输出该从站的行。"),
                                     QStringLiteral("N"));
    const QCommandLineOption connect(QStringLiteral("connect"),
                                     QStringLiteral("窗口出现后打开串口并勾选“通讯”。"));
    const QCommandLineOption controllers(
        QStringLiteral("controllers"),
        QStringLiteral("同一线路上的控制器地址，如 1-8,12，在控制器总览（F9）中列出并在线路空闲时轮询；"
                       "代替为该端口记住的列表。"),
        QStringLiteral("LIST"));
    const QCommandLineOption history(QStringLiteral("history"),
                                     QStringLiteral("把过程历史记录到 SQLite 文件 FILE。"),
                                     QStringLiteral("FILE"));
    const QCommandLineOption trace(QStringLiteral("trace"),
                                   QStringLiteral("把通讯监视的每一行追加到文件 FILE。"),
                                   QStringLiteral("FILE"));
    const QCommandLineOption exportCsv(QStringLiteral("export-csv"),
                                       QStringLiteral("把历史文件 HISTORY 以 CSV 输出到标准输出后退出。"),
                                       QStringLiteral("HISTORY"));
    const QCommandLineOption from(QStringLiteral("from"),
                                  QStringLiteral("与 --export-csv 同用：起始时间（ISO 8601，未写时区即本地时间），含。"),
                                  QStringLiteral("TIME"));
    const QCommandLineOption to(QStringLiteral("to"),
                                QStringLiteral("与 --export-csv 同用：结束时间，不含。"),
                                QStringLiteral("TIME"));
    parser.addOptions({help, version, listPorts, port, baud, format, address, connect, controllers,
                       history, trace, exportCsv, from, to});
    const kv9::mqtt::PlantOptionSet plant;
    parser.addOptions(plant.All());

    // List each option that takes a value here. One left out is still refused when its value is
    // missing, but in Qt's general wording.
    if (const QString refusal = ParseRefusal(
            parser, arguments,
            {&port, &baud, &format, &address, &controllers, &history, &trace, &exportCsv, &from,
             &to, &plant.Url, &plant.Ca, &plant.CredentialsFile, &plant.LineName, &plant.Writes,
             &plant.Discovery});
        !refusal.isEmpty())
        return Fail(refusal);

    CommandLine result;
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::Help;
        result.text = HelpText(parser, QStringLiteral("%1 [选项]").arg(kProgram));
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::Version;
        result.text = QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(KV9_VERSION));
        return result;
    }

    CommandLineOptions &options = result.options;
    if (parser.isSet(port)) {
        options.port = parser.value(port);
        // An empty port text means "as designed", so an explicit "--port=" would otherwise be
        // ignored without a word.
        if (options.port.isEmpty())
            return Fail(QStringLiteral("--port 需要一个端口名称"));
    }
    LineOptionTexts line;
    if (const QString problem = ReadLineOptions(parser, baud, format, address, &line);
        !problem.isEmpty())
        return Fail(problem);
    options.baud = line.baud;
    options.format = line.format;
    options.address = line.address;
    options.connect = parser.isSet(connect);
    // Without the option the optional stays unset, and main then leaves the overview's own list
    // alone.
    if (parser.isSet(controllers)) {
        std::vector<std::uint8_t> list;
        if (const QString problem = ReadControllers(parser.value(controllers), &list);
            !problem.isEmpty())
            return Fail(problem);
        options.controllers = list;
    }
    ExtrasCommandOptions &extras = result.extras;
    for (const auto &[option, value] : {std::pair{&history, &extras.history},
                                        std::pair{&trace, &extras.trace},
                                        std::pair{&exportCsv, &extras.exportCsv}}) {
        if (!parser.isSet(*option))
            continue;
        *value = parser.value(*option);
        // Later code reads an empty name as "not given", so an empty one must stop here.
        if (value->isEmpty())
            return Fail(QStringLiteral("--%1 需要一个文件名").arg(option->names().constLast()));
    }
    // Kept as typed, without a check of the time; value() gives an empty text for an option not
    // given.
    extras.from = parser.value(from);
    extras.to = parser.value(to);
    // The address was checked with the line's options: the export takes the same addresses the
    // panel polls, and so records.
    if (!extras.exportCsv.isEmpty() && !line.address.isEmpty())
        extras.address = std::uint8_t(line.address.toUInt());
    // Asks isSet rather than looking at the texts, so an empty "--from=" without an export is
    // refused as well.
    if (extras.exportCsv.isEmpty() && (parser.isSet(from) || parser.isSet(to)))
        return Fail(QStringLiteral("--from 和 --to 只能与 --export-csv 同用"));
    if (const QString problem = kv9::mqtt::ReadPlantOptions(parser, plant, &extras.mqtt);
        !problem.isEmpty())
        return Fail(problem);
    // Chosen only after every check, so a bad --baud is an error even beside --list-ports. With
    // both options --list-ports wins; with neither the action stays Run.
    if (parser.isSet(listPorts))
        result.action = CommandLine::Action::ListPorts;
    else if (!extras.exportCsv.isEmpty())
        result.action = CommandLine::Action::ExportCsv;
    return result;
}

QString PortListText(const QList<PortOffer> &offers)
{
    // The longest name sets the column. With COM4 and /dev/ttyUSB0 the width is 12, so COM4 gets 8
    // spaces of padding and then the 2 of the gap.
    qsizetype width = 0;
    for (const PortOffer &offer : offers)
        width = qMax(width, offer.name.size());
    QString text;
    for (const PortOffer &offer : offers) {
        const QString summary = PortSummary(offer);
        // A port without a summary is written unpadded, which leaves no trailing spaces on its
        // line.
        text += summary.isEmpty() ? offer.name
                                  : offer.name.leftJustified(width) + QStringLiteral("  ") + summary;
        text += QLatin1Char('\n');
    }
    return text;
}
