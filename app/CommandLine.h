#pragma once

// The panel's command line: one plain struct of what was asked and one function that reads it,
// so that new options go into one place and the reading is tested without starting anything.
// It works on the argument list alone, before any application object exists, so that --help,
// --version, --list-ports and every error work without a display.
//
// To add an option: a field in CommandLineOptions, its QCommandLineOption and its check in
// ParseCommandLine (CommandLine.cpp), a row in tests/app/CommandLineTest.cpp.

#include "PlantOptions.h"
#include "PortList.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

class QCommandLineOption;
class QCommandLineParser;

struct CommandLineOptions
{
    // Texts for the port box's boxes, as the operator would type them; empty means "as designed".
    QString port;
    QString baud;
    QString format;
    QString address;
    // Open the port and tick "通讯" once the window shows.
    bool connect = false;
    // --controllers: the line's controllers, in place of those remembered for the port.
    std::optional<std::vector<std::uint8_t>> controllers;
};

// The extras' options (the process history, the trace file, the CSV export).
struct ExtrasCommandOptions
{
    // Record the process history into this file; append every monitor line to this file.
    QString history;
    QString trace;
    // Print this history as CSV and exit (Action::ExportCsv), rows from `from` to `to`; with
    // `address` (--address beside --export-csv), those of that controller alone.
    QString exportCsv;
    QString from;
    QString to;
    std::optional<std::uint8_t> address;
    // --mqtt and its companions: every controller of the line on the plant's broker.
    kv9::mqtt::PlantOptions mqtt;
};

struct CommandLine
{
    enum class Action
    {
        Run,       // start the panel with `options`
        Help,      // print `text` on standard output, exit 0
        Version,   // likewise
        ListPorts, // print the port list, exit 0
        ExportCsv, // print options.exportCsv as CSV, exit with the export's code
        Error      // print `text` on standard error, exit ExitBadUsage
    };

    static constexpr int ExitBadUsage = 2;

    Action action = Action::Run;
    CommandLineOptions options;
    ExtrasCommandOptions extras;
    QString text;
};

// The line options every program of the line shares (--baud, --format, --address): the reason
// a text is refused, empty when it is good.
QString BaudProblem(const QString &text);
QString FormatProblem(const QString &text);
QString AddressProblem(const QString &text);
// What every program's command line shares: why `parser` refuses `arguments` (an unknown option,
// one of `valued` given last without its value, a stray argument), empty when it read them; and
// the help text under a usage line.
QString ParseRefusal(QCommandLineParser &parser, const QStringList &arguments,
                     std::initializer_list<const QCommandLineOption *> valued);
QString HelpText(const QCommandLineParser &parser, const QString &usage);
// --baud, --format and --address as given (each empty when not given): the reason the first bad
// one is refused, empty when they are good.
struct LineOptionTexts
{
    QString baud;
    QString format;
    QString address;
};
QString ReadLineOptions(const QCommandLineParser &parser, const QCommandLineOption &baud,
                        const QCommandLineOption &format, const QCommandLineOption &address,
                        LineOptionTexts *texts);
// The formats, as the parity box lists them.
const QStringList &LineFormats();
// --controllers LIST ("1-8,12"): the reason it is refused, empty when `addresses` holds it.
QString ReadControllers(const QString &text, std::vector<std::uint8_t> *addresses);

// Reads `arguments` (the program name first, as in argv).
CommandLine ParseCommandLine(const QStringList &arguments);

// What --list-ports prints: one port a line, the name, then what is known of it.
QString PortListText(const QList<PortOffer> &offers);
