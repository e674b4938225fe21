/*
 * Carries the extras' options from the command line to the plugin. AddExtrasOptions has to run
 * before the parser parses and ExtrasOptionsFrom after it, since the second looks values up by the
 * names the first registered. The filled struct then goes one of two ways: RunExportCsv loads the
 * plugin itself and needs no PanelExtras object, while ApplyExtrasOptions works through the one
 * its caller passes in.
 */
#include "CommandLine.h"

#include "PanelExtras.h"

#include <QCommandLineParser>
#include <QPluginLoader>

#include <cstdio>

void AddExtrasOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("history"),
                      QStringLiteral("Record the process history into FILE (SQLite)."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("trace"),
                      QStringLiteral("Append every line of the traffic monitor to FILE."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("export-csv"),
                      QStringLiteral("Print the history in HISTORY as CSV and exit."),
                      QStringLiteral("HISTORY")});
    parser.addOption({QStringLiteral("from"),
                      QStringLiteral("With --export-csv: first time (ISO 8601, local time "
                                     "unless an offset is given), inclusive."),
                      QStringLiteral("TIME")});
    parser.addOption({QStringLiteral("to"),
                      QStringLiteral("With --export-csv: end time, exclusive."),
                      QStringLiteral("TIME")});
}

bool ExtrasOptionsFrom(const QCommandLineParser &parser, ExtrasOptions *options, QString *error)
{
    // value() gives an empty string for an option that was not given, so an empty field means
    // absent from here on.
    options->History = parser.value(QStringLiteral("history"));
    options->Trace = parser.value(QStringLiteral("trace"));
    options->ExportCsv = parser.value(QStringLiteral("export-csv"));
    options->From = parser.value(QStringLiteral("from"));
    options->To = parser.value(QStringLiteral("to"));
    // isSet() also catches an option given with an empty value, which the copied fields could not
    // tell from an absent one. The fields are already filled when this returns false.
    if (options->ExportCsv.isEmpty() &&
        (parser.isSet(QStringLiteral("from")) || parser.isSet(QStringLiteral("to")))) {
        *error = QStringLiteral("--from and --to go with --export-csv");
        return false;
    }
    return true;
}

int RunExportCsv(const ExtrasOptions &options)
{
    QPluginLoader *loader = nullptr;
    QString error;
    Extras *extras = PanelExtras::LoadPlugin(PanelExtras::DefaultPluginDirs(), &loader, &error);
    if (!extras) {
        std::fprintf(stderr, "kv9-panel: %s\n", error.toUtf8().constData());
        return 1;
    }
    // The plugin's code is passed on unchanged, so a bad time ends as 2; a plugin that fails to
    // load has already returned 1 above.
    const int code = extras->ExportCsv(options.ExportCsv, options.From, options.To, stdout, &error);
    if (code != 0)
        std::fprintf(stderr, "kv9-panel: %s\n", error.toUtf8().constData());
    return code;
}

void ApplyExtrasOptions(PanelExtras &extras, const ExtrasOptions &options)
{
    // A trace that fails to start is reported and does not keep the history from starting.
    if (!options.Trace.isEmpty()) {
        QString error;
        if (!extras.StartTrace(options.Trace, &error)) {
            extras.ShowStatus(error);
            std::fprintf(stderr, "kv9-panel: %s\n", error.toUtf8().constData());
        }
    }
    if (!options.History.isEmpty())
        extras.StartHistory(options.History);
}
