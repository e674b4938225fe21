#pragma once

#include <QString>

#include <stdexcept>

// Why an open failed, in terms an operator can act on. Told apart by the system's error numbers
// and our own checks (DeviceCheck), never by QSerialPort's text, which is translated.
enum class OpenFailure
{
    AlreadyOpen,
    NotFound,         // no such device, or nothing behind the name
    PermissionDenied, // the user may not open the device
    InUse,            // another program holds the port
    NotSerialPort,    // the name opens something that is no serial line
    NameTooLong,      // the system refuses the name before looking
    Other
};

// Raised by TComm::StartComm. what() is the component's own text; reason() says why in the
// terms above; detail() carries the operating system's text where there is one.
class ECommsError : public std::runtime_error
{
public:
    explicit ECommsError(const char *text, OpenFailure reason = OpenFailure::Other,
                         QString detail = {})
        : std::runtime_error(text), m_reason(reason), m_detail(std::move(detail))
    {
    }

    OpenFailure reason() const { return m_reason; }
    QString detail() const { return m_detail; }

private:
    OpenFailure m_reason;
    QString m_detail;
};
