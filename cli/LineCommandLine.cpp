/*
 * Turns the argument list into a filled LineCommandLine, or into an Error result carrying the text
 * to print. The options are declared first, then parsed, then read and checked one after another,
 * and the first problem found ends the work. Nothing is printed and no port is opened here; the
 * caller acts on the returned action. Checks on single options come before the checks on
 * combinations, which need the whole result.
 */
#include "LineCommandLine.h"

#include "CommandLine.h"
#include "Commands.h"
#include "TextToInt.h"
#include "Writes.h"

#include <QCommandLineParser>

#include <cmath>

namespace {

const QString kProgram = QStringLiteral("kv9-line");

// Starts from a fresh struct, so values already read from a refused command line do not reach the
// caller. Both texts go into one arg call, which substitutes in a single pass: a "%1" typed by the
// user inside `message` stays as typed.
LineCommandLine Fail(const QString &message)
{
    LineCommandLine result;
    result.action = LineCommandLine::Action::Error;
    result.text = QStringLiteral("%1: %2\n用法见 %1 --help\n").arg(kProgram, message);
    return result;
}

// Built from the NamedWrites table, so the help text and the refusal of an unknown name list the
// same names the table holds.
QString WritableNames()
{
    QStringList names;
    for (const kv9::NamedWrite &w : kv9::NamedWrites)
        names << QString::fromLatin1(w.Name.data(), qsizetype(w.Name.size()));
    return names.join(QStringLiteral("、"));
}

} // namespace

LineCommandLine ParseLineCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("KV9 三相控制器的串口线路（Modbus RTU 主站），无需显示器：轮询并逐周期输出，"
                       "或写入一个值。"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("显示本帮助并退出。"));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("显示版本并退出。"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("端口名称，如 COM4、/dev/ttyUSB0（必需）。"),
                                  QStringLiteral("NAME"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("波特率，%1 到 %2，默认 19200。")
                                      .arg(kv9::MinBaudRate)
                                      .arg(kv9::MaxBaudRate),
                                  QStringLiteral("N"));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("位元：%1，默认 8_N_2。").arg(LineFormats().join(u'|')),
        QStringLiteral("FORMAT"));
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("从站地址，1 到 255，默认 1。"),
                                     QStringLiteral("N"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("每个完整的轮询周期输出一行 JSON 对象。"));
    const QCommandLineOption once(
        QStringLiteral("once"),
        QStringLiteral("输出第一个完整的周期后退出（0）；5 秒内没有则退出码为 1。"));
    const QCommandLineOption set(
        QStringLiteral("set"),
        QStringLiteral("写入一个值（显示单位），NAME 为 %1；输出结果后退出：0 已确认，3 被拒绝，"
                       "4 无应答。")
            .arg(WritableNames()),
        QStringLiteral("NAME=VALUE"));
    const QCommandLineOption history(QStringLiteral("history"),
                                     QStringLiteral("把过程历史记录到 SQLite 文件 FILE。"),
                                     QStringLiteral("FILE"));
    const QCommandLineOption trace(QStringLiteral("trace"),
                                   QStringLiteral("把通讯监视的每一行追加到文件 FILE。"),
                                   QStringLiteral("FILE"));
    const QCommandLineOption controllers(
        QStringLiteral("controllers"),
        QStringLiteral("同一线路上的控制器地址，如 1-8,12：在线路空闲时轮询，每个控制器刷新后输出它的一行。"),
        QStringLiteral("LIST"));
    const QCommandLineOption scan(
        QStringLiteral("scan"),
        QStringLiteral("扫描线路上的地址 1 到 247，逐行输出有应答的地址后退出：0 找到，1 没有找到。"));
    parser.addOptions({help, version, port, baud, format, address, json, once, set, history,
                       trace, controllers, scan});
    // Kept as a named object because the same option objects are needed three times: to register
    // them, to check them and to read their values.
    const kv9::mqtt::PlantOptionSet plant;
    parser.addOptions(plant.All());

    // The parsing happens in this call, so the isSet and value calls below depend on it. The list
    // names this program's own options that take a value; plain switches such as --json are left
    // out, and a new option with a value belongs here too. Because this runs first, a refused
    // command line gives an error even when --help is present.
    if (const QString refusal = ParseRefusal(
            parser, arguments,
            {&port, &baud, &format, &address, &set, &history, &trace, &controllers, &plant.Url,
             &plant.Ca, &plant.CredentialsFile, &plant.LineName, &plant.Writes,
             &plant.Discovery});
        !refusal.isEmpty())
        return Fail(refusal);

    LineCommandLine result;
    // Help and version are answered before --port is required, so both work without it. With both
    // given, help wins.
    if (parser.isSet(help)) {
        result.action = LineCommandLine::Action::Help;
        result.text = HelpText(parser, QStringLiteral("%1 --port NAME [选项]").arg(kProgram));
        return result;
    }
    if (parser.isSet(version)) {
        result.action = LineCommandLine::Action::Version;
        result.text = QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(KV9_VERSION));
        return result;
    }

    result.port = parser.value(port);
    // Covers a missing --port as well as one given with an empty name.
    if (result.port.isEmpty())
        return Fail(QStringLiteral("需要 --port NAME"));
    LineOptionTexts line;
    if (const QString problem = ReadLineOptions(parser, baud, format, address, &line);
        !problem.isEmpty())
        return Fail(problem);
    result.baud = line.baud;
    result.format = line.format;
    result.address = line.address;
    result.json = parser.isSet(json);
    result.once = parser.isSet(once);
    if (parser.isSet(set)) {
        const QString assignment = parser.value(set);
        // Splits at the first '='. Without one, eq is -1 and the whole text serves as the name in
        // the refusal. A second '=' stays in the value, so "X=1=2" yields "1=2", which is then
        // refused as not a number.
        const qsizetype eq = assignment.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? assignment : assignment.left(eq);
        // The string_view only borrows these bytes, so the array must be a named local that
        // outlives the lookup.
        const QByteArray latin = name.toLatin1();
        const auto write = kv9::NamedWriteFor(std::string_view(latin.constData(), latin.size()));
        if (eq < 0 || !write)
            return Fail(QStringLiteral("--set 的名称 “%1” 无效，应为 %2").arg(name, WritableNames()));
        bool ok = false;
        const QString valueText = assignment.mid(eq + 1);
        const double value = valueText.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return Fail(QStringLiteral("--set %1 的值 “%2” 不是数字").arg(name, valueText));
        // Checked here, so that a value no register can hold never opens the port.
        if (!kv9::RegisterWordFromValue(value * write->Factor))
            return Fail(QStringLiteral("--set %1 的值 %2 超出寄存器范围（换算后须在 -32768 到 "
                                       "65535 之间）")
                            .arg(name, valueText));
        result.set = true;
        result.setName = name;
        // Stored in display units, as typed; the product with Factor served only the range check.
        // With a Factor of 10, for example, 7000 would become 70000, above 65535, and be refused
        // before this point.
        result.setValue = value;
    }
    // An option that is absent leaves its path empty, so an explicitly empty file name is refused
    // rather than passing for "not asked for".
    for (const auto &[option, value] :
         {std::pair{&history, &result.history}, std::pair{&trace, &result.trace}}) {
        if (!parser.isSet(*option))
            continue;
        *value = parser.value(*option);
        if (value->isEmpty())
            return Fail(QStringLiteral("--%1 需要一个文件名").arg(option->names().constLast()));
    }
    if (parser.isSet(controllers)) {
        if (const QString problem = ReadControllers(parser.value(controllers), &result.controllers);
            !problem.isEmpty())
            return Fail(problem);
    }
    result.scan = parser.isSet(scan);
    if (const QString problem = kv9::mqtt::ReadPlantOptions(parser, plant, &result.mqtt);
        !problem.isEmpty())
        return Fail(problem);
    // From here on the combinations are checked. A result that passes has at most one of set, once
    // and scan, and none of them together with MQTT. The order decides which message appears when
    // several conflicts exist: --mqtt with --set and --once reports the MQTT conflict.
    if (result.mqtt.Enabled && (result.set || result.once || result.scan))
        return Fail(QStringLiteral("--mqtt 不能与 --set、--once 或 --scan 同用"));
    if (result.set && result.once)
        return Fail(QStringLiteral("--set 与 --once 不能同用"));
    if (result.scan && (result.set || result.once))
        return Fail(QStringLiteral("--scan 不能与 --set 或 --once 同用"));
    // action still has its default, Run, since the other actions return earlier.
    return result;
}
