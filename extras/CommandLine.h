#pragma once

// The extras' command-line options: --history FILE, --trace FILE and
// --export-csv HISTORY [--from TIME] [--to TIME]. They are added to the panel's parser, and the
// export runs before any window exists, so it works without a display.

#include <QString>

class PanelExtras;
class QCommandLineParser;

struct ExtrasOptions
{
    QString History;
    QString Trace;
    QString ExportCsv;
    QString From;
    QString To;
};

void AddExtrasOptions(QCommandLineParser &parser);
// The options as parsed; false with `error` set for --from or --to without --export-csv.
bool ExtrasOptionsFrom(const QCommandLineParser &parser, ExtrasOptions *options, QString *error);

// The export, with a QCoreApplication in place: CSV on standard output, a reason on standard
// error. Returns the exit code: 0 done, 1 the file could not be read, 2 a bad time.
int RunExportCsv(const ExtrasOptions &options);

// --history and --trace, once the main window is up. A trace file that cannot be opened is
// reported on the status line and on standard error.
void ApplyExtrasOptions(PanelExtras &extras, const ExtrasOptions &options);
