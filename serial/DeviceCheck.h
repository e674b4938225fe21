#pragma once

#include <QSerialPort>
#include <QString>

#include <utility>

// The one place that asks the operating system what a port name really is, so that a typed
// name which points at a file, a directory or a pipe is refused before anything opens it.

// QSerialPort keeps the name of its handle type private: an int on POSIX, a HANDLE on Windows.
using PortHandle = decltype(std::declval<const QSerialPort &>().handle());

enum class DeviceKind
{
    Missing,         // nothing there, or it cannot be looked at
    CharacterDevice, // a device a serial port can live on
    Other            // a regular file, directory, pipe, socket, block device
};

// Looks at a path without opening it. For Missing, *reason (if given) receives the system's text.
DeviceKind deviceKindAt(const QString &path, QString *reason = nullptr);

// Looks at what an opened handle refers to, closing the gap between the look and the open.
DeviceKind deviceKindOf(PortHandle handle);
