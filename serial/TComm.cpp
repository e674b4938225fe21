#include "TComm.h"

#include "CommWorker.h"
#include "DeviceCheck.h"
#include "SanitizerHandOver.h"

#include <QThread>

#include <limits>
#include <utility>

namespace {

constexpr const char *kCannotOpen = "Error opening serial port";
constexpr const char *kNotCommHandle = "File handle is not a comm handle ";

QSerialPort::DataBits toDataBits(TByteSize size)
{
    switch (size) {
    case TByteSize::_5:
        return QSerialPort::Data5;
    case TByteSize::_6:
        return QSerialPort::Data6;
    case TByteSize::_7:
        return QSerialPort::Data7;
    case TByteSize::_8:
        break;
    }
    return QSerialPort::Data8;
}

QSerialPort::Parity toParity(TParity parity)
{
    switch (parity) {
    case TParity::Odd:
        return QSerialPort::OddParity;
    case TParity::Even:
        return QSerialPort::EvenParity;
    case TParity::Mark:
        return QSerialPort::MarkParity;
    case TParity::Space:
        return QSerialPort::SpaceParity;
    case TParity::None:
        break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits toStopBits(TStopBits stopBits)
{
    switch (stopBits) {
    case TStopBits::_1_5:
        return QSerialPort::OneAndHalfStop;
    case TStopBits::_2:
        return QSerialPort::TwoStop;
    case TStopBits::_1:
        break;
    }
    return QSerialPort::OneStop;
}

// The number of a name "COM" followed by 1 to 6 digits without a leading zero, else 0. Matched by
// hand: a regular expression here would bring the PCRE engine into a panel that has no other use
// for it, about 400 KiB more resident memory for the life of the program.
int comPortNumber(const QString &name)
{
    if (!name.startsWith(QLatin1String("COM")))
        return 0;
    const QStringView digits = QStringView(name).sliced(3);
    if (digits.isEmpty() || digits.size() > 6 || digits.front() == u'0')
        return 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
    }
    return digits.toInt();
}

} // namespace

TComm::TComm(QObject *parent) : QObject(parent) {}

TComm::~TComm()
{
    StopComm();
}

QString TComm::SystemPortName(const QString &commName)
{
#ifdef Q_OS_WIN
    return commName;
#else
    // The /dev/ttyS numbering that compatibility layers give the COM ports: COM1 is ttyS0.
    if (const int number = comPortNumber(commName); number > 0)
        return QStringLiteral("/dev/ttyS%1").arg(number - 1);
    // Any path opens as it is. A bare name is what QSerialPort would look for under /dev; saying
    // so here lets the device check look at the very file that will be opened.
    if (commName.isEmpty() || commName.startsWith(u'/') || commName.startsWith(u"./") ||
        commName.startsWith(u"../"))
        return commName;
    return QStringLiteral("/dev/") + commName;
#endif
}

void TComm::setBaudRate(quint32 baudRate)
{
    if (baudRate == m_baudRate)
        return;
    m_baudRate = baudRate;
    if (!m_worker || m_ioStopped)
        return;
    callWorker([worker = m_worker, settings = lineSettings()] { worker->applyLine(settings); });
}

template <typename Call>
void TComm::callWorker(Call &&call)
{
    if (m_thread)
        QMetaObject::invokeMethod(m_worker, std::forward<Call>(call), Qt::BlockingQueuedConnection);
    else
        call();
}

template <typename Call>
bool TComm::postToWorker(Call &&call)
{
    if (m_thread)
        return QMetaObject::invokeMethod(m_worker, std::forward<Call>(call), Qt::QueuedConnection);
    call();
    return true;
}

CommLineSettings TComm::lineSettings() const
{
    CommLineSettings settings;
    settings.baudRate = m_baudRate;
    settings.dataBits = toDataBits(m_byteSize);
    settings.parity = toParity(m_parity);
    settings.stopBits = toStopBits(m_stopBits);
    if (m_outxCtsFlow)
        settings.flowControl = QSerialPort::HardwareControl;
    else if (m_outxXonXoffFlow || m_inxXonXoffFlow)
        settings.flowControl = QSerialPort::SoftwareControl;
    else
        settings.flowControl = QSerialPort::NoFlowControl;
    settings.dtr = m_dtrControl != TDtrControl::DtrDisable;
    settings.rts =
        m_rtsControl == TRtsControl::RtsEnable || m_rtsControl == TRtsControl::RtsHandshake;
    return settings;
}

void TComm::StartComm()
{
    if (m_worker)
        throw ECommsError("This serial port already opened", OpenFailure::AlreadyOpen);

    // Looked at before anything opens it: a typed name that points at a file, a directory or a
    // pipe must be refused without being created, truncated or waited on.
    const QString path = SystemPortName(m_commName);
    OpenFailure failure = OpenFailure::Other;
    QString reason;
    switch (deviceKindAt(path, &failure, &reason)) {
    case DeviceKind::Missing:
        throw ECommsError(kCannotOpen, failure, reason);
    case DeviceKind::Other:
        throw ECommsError(kNotCommHandle, OpenFailure::NotSerialPort);
    case DeviceKind::CharacterDevice:
        break;
    }

    auto *worker =
        new CommWorker(int(qMin<quint32>(m_readIntervalTimeout, std::numeric_limits<int>::max())),
                       m_frameRule);
    const auto settings = lineSettings();
    CommOpenResult result;
    if (m_ioOnCallerThread) {
        connectWorker(worker);
        result = worker->open(path, settings);
        if (result.outcome != CommOpenResult::Opened)
            delete worker;
    } else {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("TComm I/O"));
        worker->moveToThread(thread);
        connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        // Emitted on the I/O thread as it ends; stopThread() pairs with it after wait().
        connect(
            thread, &QThread::finished, thread,
            [thread] { SanitizerHandOver::release(thread); }, Qt::DirectConnection);

        // Reading waits on the line and must not queue behind other work.
        thread->start(QThread::HighestPriority);
        if (!thread->isRunning()) {
            delete worker;
            delete thread;
            throw ECommsError("Unable to create read thread", OpenFailure::Other);
        }

        // Connected before the open so that nothing the port delivers can be missed.
        connectWorker(worker);
        QMetaObject::invokeMethod(
            worker, [&result, worker, path, settings] { result = worker->open(path, settings); },
            Qt::BlockingQueuedConnection);
        m_thread = thread;
        if (result.outcome != CommOpenResult::Opened)
            stopThread();
    }

    if (result.outcome != CommOpenResult::Opened) {
        if (result.outcome == CommOpenResult::NotCommHandle)
            throw ECommsError(kNotCommHandle, result.failure);
        throw ECommsError(kCannotOpen, result.failure, result.detail);
    }

    m_worker = worker;
    m_ioStopped = false;
}

void TComm::connectWorker(CommWorker *worker)
{
    const quint64 session = ++m_session;
    // Queued on the caller's thread too: a handler then runs from the event loop, where it may
    // close the port, never inside the port's own notification.
    connect(worker, &CommWorker::delivered, this, &TComm::deliver, Qt::QueuedConnection);
    connect(
        worker, &CommWorker::stopped, this,
        [this, session](const QString &why) {
            // A notice that crossed a close (or a later open) is about a line no longer in use.
            if (session != m_session || !m_worker || m_ioStopped)
                return;
            m_ioStopped = true;
            emit OnLineFailed(why);
        },
        Qt::QueuedConnection);
}

void TComm::StopComm()
{
    if (!m_worker)
        return;
    callWorker([worker = m_worker] { worker->close(); });
    if (!m_thread) {
        // What it delivered before is already queued for this object, and still handed out.
        delete std::exchange(m_worker, nullptr);
        return;
    }
    // The worker goes with its thread (deleteLater on finished).
    m_worker = nullptr;
    stopThread();
}

bool TComm::WriteCommData(const char *buffer, quint16 count)
{
    if (!m_worker || m_ioStopped || count == 0 || buffer == nullptr)
        return false;
    return postToWorker(
        [worker = m_worker, block = QByteArray(buffer, count)] { worker->write(block); });
}

void TComm::SetFrameRule(FrameRule rule)
{
    m_frameRule = rule;
    if (m_worker)
        postToWorker([worker = m_worker, rule] { worker->setFrameRule(rule); });
}

void TComm::deliver(const QByteArray &block)
{
    emit OnReceiveData(this, block.constData(), quint16(block.size()));
}

void TComm::stopThread()
{
    QThread *thread = std::exchange(m_thread, nullptr);
    thread->quit();
    // JoinTimeoutMs is long enough for any close on a healthy system.
    if (thread->wait(m_joinTimeoutMs)) {
        SanitizerHandOver::acquire(thread);
        delete thread;
        return;
    }
    qWarning("TComm: the I/O thread did not end within %d ms; it is left to end on its own",
             m_joinTimeoutMs);
    // Terminating it could leave the port or one of Qt's locks half-released, and a running
    // QThread must not be deleted: it is deleted here on the window thread once it has ended.
    // Connected only now, so that a thread ending within the wait posts nothing (a post from its
    // last moments would cross the join unseen by ThreadSanitizer); one ending between the wait
    // and the connection is caught by isFinished(). The thread is the context, so this outlives
    // the TComm.
    const auto deleteOnceEnded = [thread] {
        SanitizerHandOver::acquire(thread);
        thread->deleteLater();
    };
    connect(thread, &QThread::finished, thread, deleteOnceEnded);
    if (thread->isFinished())
        deleteOnceEnded();
}
