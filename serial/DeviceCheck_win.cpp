#include "DeviceCheck.h"

// Windows opens only devices under the names it is given ("COM4" becomes \\.\COM4), and the
// driver refuses anything that is not a communications device, so there is nothing to look at.

DeviceKind deviceKindAt(const QString &, QString *)
{
    return DeviceKind::CharacterDevice;
}

DeviceKind deviceKindOf(PortHandle)
{
    return DeviceKind::CharacterDevice;
}
