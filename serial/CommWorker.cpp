#include "CommWorker.h"

#include "DeviceCheck.h"

#include <QTimer>

#include <limits>
#include <utility>

namespace {

bool isUsableBaudRate(quint32 baudRate)
{
    // QSerialPort takes a signed rate and refuses anything not above zero.
    return baudRate > 0 && baudRate <= quint32(std::numeric_limits<qint32>::max());
}

} // namespace

CommWorker::CommWorker(int readIntervalMs, FrameRule frameRule)
    : m_readIntervalMs(readIntervalMs), m_frameRule(frameRule)
{
}

CommOpenResult CommWorker::open(const QString &systemPath, const CommLineSettings &settings)
{
    m_port = new QSerialPort(this);
    m_port->setPortName(systemPath);

    if (!m_port->open(QIODevice::ReadWrite)) {
        CommOpenResult result{CommOpenResult::CannotOpen, OpenFailure::Other, {}};
        result.failure = whyOpenFailed(systemPath, m_port->error(), &result.detail);
        if (result.detail.isEmpty())
            result.detail = m_port->errorString();
        delete std::exchange(m_port, nullptr);
        return result;
    }
    if (deviceKindOf(m_port->handle()) != DeviceKind::CharacterDevice) {
        m_port->close();
        delete std::exchange(m_port, nullptr);
        return {CommOpenResult::NotCommHandle, OpenFailure::NotSerialPort, {}};
    }

    // QSerialPort grows its own buffers and the tty layer's queues have a fixed size, so there
    // is no queue size to ask for here. The port opened with QSerialPort's defaults; a baud rate
    // it refuses leaves the line at those, and the open still succeeds.
    m_port->clear(QSerialPort::AllDirections);
    applyLine(settings);

    m_silence = new QTimer(this);
    m_silence->setSingleShot(true);
    m_silence->setTimerType(Qt::PreciseTimer);
    m_silence->setInterval(m_readIntervalMs);
    connect(m_silence, &QTimer::timeout, this, &CommWorker::endDelivery);
    connect(m_port, &QSerialPort::readyRead, this, &CommWorker::readAvailable);
    connect(m_port, &QSerialPort::errorOccurred, this, &CommWorker::portError);
    return {CommOpenResult::Opened, OpenFailure::Other, {}};
}

void CommWorker::applyLine(const CommLineSettings &settings)
{
    if (!m_port || m_failed)
        return;
    // The rate goes first: if the driver refuses it, the line keeps everything it had, as a
    // refused settings block would. Nothing is reported either way.
    if (!isUsableBaudRate(settings.baudRate) || !m_port->setBaudRate(qint32(settings.baudRate)))
        return;
    m_port->setDataBits(settings.dataBits);
    m_port->setParity(settings.parity);
    m_port->setStopBits(settings.stopBits);
    m_port->setFlowControl(settings.flowControl);
    // Lines without modem signals (pseudo-terminals, some adapters) refuse these; that is fine.
    m_port->setDataTerminalReady(settings.dtr);
    m_port->setRequestToSend(settings.rts);
}

void CommWorker::write(const QByteArray &block)
{
    // QSerialPort queues the block behind earlier ones and writes it out whole as the line
    // takes it, with no time limit.
    if (m_port && !m_failed)
        m_port->write(block);
}

void CommWorker::close()
{
    dropPendingInput();
    if (m_port) {
        if (m_port->isOpen()) {
            m_port->clear(QSerialPort::AllDirections);
            m_port->close();
        }
        delete std::exchange(m_port, nullptr);
    }
}

void CommWorker::readAvailable()
{
    if (m_failed)
        return;
    m_pending += m_port->readAll();
    while (m_pending.size() >= MaxDelivery) {
        emit delivered(m_pending.first(MaxDelivery));
        m_pending.remove(0, MaxDelivery);
    }
    // Whole frames go at once; what is left waits for more bytes or for the silence.
    while (m_frameRule && !m_pending.isEmpty()) {
        const std::size_t whole = m_frameRule(
            reinterpret_cast<const std::uint8_t *>(m_pending.constData()), std::size_t(m_pending.size()));
        if (whole == 0 || whole > std::size_t(m_pending.size()))
            break;
        emit delivered(m_pending.first(qsizetype(whole)));
        m_pending.remove(0, qsizetype(whole));
    }
    // Every chunk restarts the silence, so a delivery ends only after a quiet gap longer than
    // the read interval, measured here where the bytes arrive.
    if (m_pending.isEmpty())
        m_silence->stop();
    else
        m_silence->start();
}

void CommWorker::endDelivery()
{
    if (!m_pending.isEmpty())
        emit delivered(std::exchange(m_pending, QByteArray()));
}

void CommWorker::portError(QSerialPort::SerialPortError error)
{
    // Refused settings and modem-line calls also land here; only a failing read or write
    // stops the I/O.
    const bool fatal = error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                       error == QSerialPort::WriteError;
    if (!fatal || m_failed)
        return;
    m_failed = true;
    dropPendingInput();
    emit stopped(m_port->errorString());
    // A dead line keeps its notifiers firing; the port is closed once control is back in the
    // event loop, as QSerialPort must not be closed from inside its own notification.
    QMetaObject::invokeMethod(this, &CommWorker::releaseAfterFailure, Qt::QueuedConnection);
}

void CommWorker::releaseAfterFailure()
{
    if (m_port && m_port->isOpen())
        m_port->close();
}

void CommWorker::dropPendingInput()
{
    if (m_silence)
        m_silence->stop();
    m_pending.clear();
}
