#include "DeviceCheck.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

DeviceKind kindOfMode(mode_t mode)
{
    return S_ISCHR(mode) ? DeviceKind::CharacterDevice : DeviceKind::Other;
}

} // namespace

DeviceKind deviceKindAt(const QString &path, QString *reason)
{
    struct stat info = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(path.isEmpty() ? ENOENT : errno));
        return DeviceKind::Missing;
    }
    return kindOfMode(info.st_mode);
}

DeviceKind deviceKindOf(PortHandle handle)
{
    struct stat info = {};
    if (::fstat(handle, &info) != 0)
        return DeviceKind::Missing;
    return kindOfMode(info.st_mode);
}
