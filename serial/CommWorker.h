#pragma once

#include "ECommsError.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <cstddef>
#include <cstdint>

class QTimer;

// Line settings in QSerialPort's terms, worked out by TComm on the window thread and handed
// over by value.
struct CommLineSettings
{
    quint32 baudRate = 19200;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;
    bool dtr = true;
    bool rts = false;
};

struct CommOpenResult
{
    enum Outcome
    {
        Opened,
        CannotOpen,
        NotCommHandle
    };
    Outcome outcome = CannotOpen;
    OpenFailure failure = OpenFailure::Other;
    QString detail;
};

// The I/O side of one open port. Lives in TComm's I/O thread; every member function runs there,
// called through queued invocations from TComm (or, with the I/O on the opening thread, directly
// on that thread).
class CommWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype MaxDelivery = 4096;

    using FrameRule = std::size_t (*)(const std::uint8_t *bytes, std::size_t length);

    CommWorker(int readIntervalMs, FrameRule frameRule);
    void setFrameRule(FrameRule rule) { m_frameRule = rule; }

    CommOpenResult open(const QString &systemPath, const CommLineSettings &settings);
    void applyLine(const CommLineSettings &settings);
    void write(const QByteArray &block);
    void close();

signals:
    void delivered(const QByteArray &block);
    // The port failed while open; nothing more is read or written until the next open. The
    // reason is the system's text.
    void stopped(const QString &reason);

private:
    void readAvailable();
    void endDelivery();
    void portError(QSerialPort::SerialPortError error);
    void releaseAfterFailure();
    void dropPendingInput();

    const int m_readIntervalMs;
    FrameRule m_frameRule = nullptr;
    QSerialPort *m_port = nullptr;
    QTimer *m_silence = nullptr;
    QByteArray m_pending;
    bool m_failed = false;
};
