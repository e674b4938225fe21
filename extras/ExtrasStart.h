#pragma once

// What the command line's extras options do: --export-csv runs before any window exists, so it
// works without a display; --history and --trace start once the main window is up.

#include <QString>

class PanelExtras;

// The export, with a QCoreApplication in place: CSV on standard output, a reason on standard
// error. Returns the exit code: 0 done, 1 the file could not be read, 2 a bad time.
int RunExportCsv(const QString &history, const QString &from, const QString &to);

// --history and --trace (either may be empty). A trace file that cannot be opened is reported
// on the status line and on standard error.
void StartExtras(PanelExtras &extras, const QString &history, const QString &trace);
