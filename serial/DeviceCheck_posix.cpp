#include "DeviceCheck.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

DeviceKind kindOfMode(mode_t mode)
{
    return S_ISCHR(mode) ? DeviceKind::CharacterDevice : DeviceKind::Other;
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

OpenFailure failureOfErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENXIO:  // a device node without its device (an adapter that is gone)
    case ENODEV:
    case EIO:    // an on-board port name without a UART behind it
        return OpenFailure::NotFound;
    case EACCES:
    case EPERM:
        return OpenFailure::PermissionDenied;
    case EBUSY: // held exclusively (TIOCEXCL) by another program
        return OpenFailure::InUse;
    case ENAMETOOLONG:
        return OpenFailure::NameTooLong;
    default:
        return OpenFailure::Other;
    }
}

void tell(OpenFailure *failure, OpenFailure value, QString *reason, const QString &text)
{
    if (failure)
        *failure = value;
    if (reason)
        *reason = text;
}

} // namespace

DeviceKind deviceKindAt(const QString &path, OpenFailure *failure, QString *reason)
{
    if (path.isEmpty()) {
        tell(failure, OpenFailure::NotFound, reason, systemText(ENOENT));
        return DeviceKind::Missing;
    }
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        const int error = errno;
        tell(failure, failureOfErrno(error), reason, systemText(error));
        return DeviceKind::Missing;
    }
    const DeviceKind kind = kindOfMode(info.st_mode);
    if (kind != DeviceKind::CharacterDevice)
        tell(failure, OpenFailure::NotSerialPort, reason, {});
    return kind;
}

DeviceKind deviceKindOf(PortHandle handle)
{
    struct stat info = {};
    if (::fstat(handle, &info) != 0)
        return DeviceKind::Missing;
    return kindOfMode(info.st_mode);
}

OpenFailure whyOpenFailed(const QString &path, QSerialPort::SerialPortError error,
                          QString *reason)
{
    // QSerialPort reports a port locked by another program and a device the user may not open
    // alike. Opening it once more, without blocking and without taking it as a controlling
    // terminal, gives the system's own answer; a port another program holds keeps its lines
    // as they are when this second descriptor closes.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int openError = errno;
        if (reason)
            *reason = systemText(openError);
        return failureOfErrno(openError);
    }
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    if (!terminal) {
        if (reason)
            *reason = systemText(ENOTTY);
        return OpenFailure::NotSerialPort;
    }
    // We may open it, so what QSerialPort met was the lock file of the program that has it.
    if (error == QSerialPort::PermissionError)
        return OpenFailure::InUse;
    return error == QSerialPort::DeviceNotFoundError ? OpenFailure::NotFound : OpenFailure::Other;
}
