#pragma once

#include <QString>

#include <stdexcept>

// Raised by TComm::StartComm. what() is the component's own text; detail() carries the
// operating system's reason where there is one, for an operator who has to fix the cause.
class ECommsError : public std::runtime_error
{
public:
    explicit ECommsError(const char *text, QString detail = {})
        : std::runtime_error(text), m_detail(std::move(detail))
    {
    }

    QString detail() const { return m_detail; }

private:
    QString m_detail;
};
