#pragma once

// The ports the panel offers in its port box and prints for --list-ports: "COM1" to "COM9" as
// built into the window, then the port last opened successfully, then what the system reports.
// On Linux each kernel name (/dev/ttyUSB0) is followed by the stable names under
// /dev/serial/by-id that link to it, as those survive an unplug and a different plug order.

#include <QList>
#include <QString>

struct PortOffer
{
    QString name;        // what goes into the box, and so into CommName
    QString device;      // the device it opens, where that differs from the name
    QString description; // what the system says of it ("FT232R USB UART")
    QString maker;       // its manufacturer ("FTDI")

    bool operator==(const PortOffer &) const = default;
};

// The serial ports QSerialPortInfo reports, each with the /dev/serial/by-id names of it.
QList<PortOffer> SystemPorts();

// Kernel-named ports, each followed by the links in `byIdFolder` that lead to it. The links
// take the description and maker of their port.
QList<PortOffer> WithStableNames(const QList<PortOffer> &kernelPorts, const QString &byIdFolder);

// The port box's list: COM1 to COM9, then `lastOpened` (if any), then `system`; each name once.
QList<PortOffer> OfferedPorts(const QList<PortOffer> &system, const QString &lastOpened);

// What a port is, in one line: device, description, maker, as far as known.
QString PortSummary(const PortOffer &offer);

// The name of the port opened successfully last time, kept with QSettings; empty if none.
QString LastOpenedPort();
void RememberOpenedPort(const QString &name);
