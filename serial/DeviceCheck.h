#pragma once

#include "ECommsError.h"

#include <QSerialPort>
#include <QString>

#include <utility>

// The one place that asks the operating system what a port name really is: a typed name which
// points at a file, a directory or a pipe is refused before anything opens it, and a refused
// open is told apart by the system's error number, not by QSerialPort's (translated) text.

// QSerialPort keeps the name of its handle type private: an int on POSIX, a HANDLE on Windows.
using PortHandle = decltype(std::declval<const QSerialPort &>().handle());

enum class DeviceKind
{
    Missing,         // nothing there, or it cannot be looked at
    CharacterDevice, // a device a serial port can live on
    Other            // a regular file, directory, pipe, socket, block device
};

// Looks at a path without opening it. For anything but a character device, *failure (if given)
// says why it cannot be opened as a port and *reason (if given) the system's text, if any.
DeviceKind deviceKindAt(const QString &path, OpenFailure *failure = nullptr,
                        QString *reason = nullptr);

// Looks at what an opened handle refers to, closing the gap between the look and the open.
DeviceKind deviceKindOf(PortHandle handle);

// Why QSerialPort could not open the character device at `path`, given the error it reported.
// *reason receives the system's text.
OpenFailure whyOpenFailed(const QString &path, QSerialPort::SerialPortError error,
                          QString *reason);
