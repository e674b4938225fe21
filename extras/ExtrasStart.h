#pragma once

// What the command line's extras options do: --export-csv runs before any window exists, so it
// works without a display; --history and --trace start once the main window is up.

#include <QString>

#include <cstdint>
#include <optional>

class PanelExtras;

// The export, with a QCoreApplication in place: CSV on standard output, a reason on standard
// error; with `address`, the rows of that controller alone. Returns the exit code: 0 done, 1 the
// file could not be read, 2 a bad time.
int RunExportCsv(const QString &history, const QString &from, const QString &to,
                 std::optional<std::uint8_t> address);

// --history and --trace (either may be empty). A trace file that cannot be opened is reported
// on the status line and on standard error.
void StartExtras(PanelExtras &extras, const QString &history, const QString &trace);
