#pragma once

#include "ECommsError.h"

#include <QString>

// What the panel tells the operator about the port: why an open failed (the informative text
// under "打开串口错误") and what became of a line that went away. Kept apart from the window so
// each text can be checked alone.
namespace PortText {

// Why the port named `typed` (which opens `device`) could not be opened, and what to do about
// it. `detail` is the system's text, shown where no better reason is known.
QString OpenFailed(OpenFailure reason, const QString &typed, const QString &device,
                   const QString &detail);

// The open line failed; the panel tries it again every second.
QString Lost(const QString &name, const QString &reason);
// The line is back and open again.
QString Back(const QString &name);
// The operator's click ended the waiting.
QString WaitingStopped(const QString &name);

} // namespace PortText
