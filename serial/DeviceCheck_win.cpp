#include "DeviceCheck.h"

// Windows opens only devices under the names it is given ("COM4" becomes \\.\COM4), and the
// driver refuses anything that is not a communications device, so there is nothing to look at.

DeviceKind deviceKindAt(const QString &, OpenFailure *, QString *)
{
    return DeviceKind::CharacterDevice;
}

DeviceKind deviceKindOf(PortHandle)
{
    return DeviceKind::CharacterDevice;
}

// Windows answers "access denied" for a port another program has open.
OpenFailure whyOpenFailed(const QString &, QSerialPort::SerialPortError error, QString *)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return OpenFailure::NotFound;
    case QSerialPort::PermissionError:
        return OpenFailure::InUse;
    default:
        return OpenFailure::Other;
    }
}
