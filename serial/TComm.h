#pragma once

// Threading: TComm lives on the window thread; all port I/O runs on one I/O thread of its own
// that holds a CommWorker and the QSerialPort, both created and used only there, because
// QSerialPort is not thread-safe and so reading and writing must share its thread. The worker
// measures line silence with a precise timer restarted on every chunk that arrives, in that same
// thread, so a busy window thread can neither merge nor split deliveries. Finished deliveries
// travel to the window thread as QByteArray in a queued signal (the event queue is the FIFO);
// blocks to send travel the other way as queued calls. Open, close and a baud-rate change are
// blocking queued calls into the I/O thread. Close drops unread and unsent bytes, closes the port,
// quits the thread's event loop and joins it with a time bound; it never terminates the thread.
// Deliveries already queued for the window thread are still handed out after the close. A thread
// that has not ended within the bound is left to finish on its own: the close returns all the
// same, and the thread object is deleted on the window thread once the thread has ended.
//
// A program without a window may ask for the port's I/O on its own thread instead
// (setIoOnCallerThread): no thread is started, and an exchange costs two thread wakes fewer. The
// silence is then measured when that thread gets to the bytes, so a caller that holds its thread
// longer than the silence may get two deliveries as one; whole frames are still cut by the frame
// rule. Deliveries and failures still come from the event loop, never from inside the port's own
// notification, so a handler may close the port.

#include "ECommsError.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>

class CommWorker;
struct CommLineSettings;
class QThread;

enum class TByteSize
{
    _5,
    _6,
    _7,
    _8
};

enum class TParity
{
    None,
    Odd,
    Even,
    Mark,
    Space
};

enum class TStopBits
{
    _1,
    _1_5,
    _2
};

enum class TDtrControl
{
    DtrDisable,
    DtrEnable,
    DtrHandshake
};

enum class TRtsControl
{
    RtsDisable,
    RtsEnable,
    RtsHandshake,
    RtsToggle
};

class TComm : public QObject
{
    Q_OBJECT

public:
    explicit TComm(QObject *parent = nullptr);
    ~TComm() override;

    // Opens the port named by CommName with the current settings. Throws ECommsError, whose
    // reason() says why in terms the operator can act on.
    void StartComm();
    // Does nothing when closed. The port is closed when it returns. It waits up to
    // JoinTimeoutMs for the I/O thread to end; a thread still running then (stuck in a driver,
    // say) is neither terminated nor waited for: it is left to end on its own, and its thread
    // object is deleted on the window thread when it has (never while it runs). Opening again
    // meanwhile starts a new thread.
    void StopComm();
    // Copies the block and hands it to the I/O thread; true once handed over, not once sent.
    bool WriteCommData(const char *buffer, quint16 count);
    bool isOpen() const { return m_worker != nullptr; }

    // The device a port name opens on this system: "COM1" to "COM9" and on are the /dev/ttyS
    // ports counted from 0 on Linux; a path is used as it is; a bare name is looked up in /dev
    // as QSerialPort does. Windows names pass unchanged.
    static QString SystemPortName(const QString &commName);

    // How long a close waits for the I/O thread to end.
    static constexpr int JoinTimeoutMs = 5000;
    // For tests, which hold the I/O thread's end back to see a close that gives up waiting: the
    // thread while open, and a shorter wait.
    QThread *IoThread() const { return m_thread; }
    void setJoinTimeoutMs(int ms) { m_joinTimeoutMs = ms; }
    // Whether the next open does the port's I/O on the thread that opens it, without a thread of
    // its own (see the top of this file). Off by default.
    bool IoOnCallerThread() const { return m_ioOnCallerThread; }
    void setIoOnCallerThread(bool on) { m_ioOnCallerThread = on; }

    // Settings that reach the line, at the next open or, while open, at a change of baud rate.
    QString CommName() const { return m_commName; }
    void setCommName(const QString &name) { m_commName = name; }
    quint32 BaudRate() const { return m_baudRate; }
    // An equal value changes nothing; a different one is stored and, while open, all line
    // settings go to the port at once.
    void setBaudRate(quint32 baudRate);
    TByteSize ByteSize() const { return m_byteSize; }
    void setByteSize(TByteSize size) { m_byteSize = size; }
    TParity Parity() const { return m_parity; }
    void setParity(TParity parity) { m_parity = parity; }
    TStopBits StopBits() const { return m_stopBits; }
    void setStopBits(TStopBits stopBits) { m_stopBits = stopBits; }
    bool Outx_CtsFlow() const { return m_outxCtsFlow; }
    void setOutx_CtsFlow(bool on) { m_outxCtsFlow = on; }
    bool Outx_XonXoffFlow() const { return m_outxXonXoffFlow; }
    void setOutx_XonXoffFlow(bool on) { m_outxXonXoffFlow = on; }
    bool Inx_XonXoffFlow() const { return m_inxXonXoffFlow; }
    void setInx_XonXoffFlow(bool on) { m_inxXonXoffFlow = on; }
    TDtrControl DtrControl() const { return m_dtrControl; }
    void setDtrControl(TDtrControl control) { m_dtrControl = control; }
    TRtsControl RtsControl() const { return m_rtsControl; }
    void setRtsControl(TRtsControl control) { m_rtsControl = control; }
    // A rule that finds a whole frame at the start of the bytes come in so far (its length, 0
    // while there is none): each whole frame is delivered at once, and the silence ends only
    // what no frame accounts for. None (the default) leaves every delivery to the silence.
    // Takes effect at once, also while open.
    using FrameRule = std::size_t (*)(const std::uint8_t *bytes, std::size_t length);
    void SetFrameRule(FrameRule rule);
    FrameRule WholeFrameRule() const { return m_frameRule; }
    // Milliseconds of line silence that end a delivery; read at the next open.
    quint32 ReadIntervalTimeout() const { return m_readIntervalTimeout; }
    void setReadIntervalTimeout(quint32 ms) { m_readIntervalTimeout = ms; }

    // Stored only. QSerialPort has no counterpart for these; the built-in values (no parity
    // check, no DSR gating or flow, no replacing, no overall time limits) are what the port
    // does anyway.
    bool ParityCheck() const { return m_parityCheck; }
    void setParityCheck(bool on) { m_parityCheck = on; }
    bool Outx_DsrFlow() const { return m_outxDsrFlow; }
    void setOutx_DsrFlow(bool on) { m_outxDsrFlow = on; }
    bool DsrSensitivity() const { return m_dsrSensitivity; }
    void setDsrSensitivity(bool on) { m_dsrSensitivity = on; }
    bool ReplaceWhenParityError() const { return m_replaceWhenParityError; }
    void setReplaceWhenParityError(bool on) { m_replaceWhenParityError = on; }
    bool IgnoreNullChar() const { return m_ignoreNullChar; }
    void setIgnoreNullChar(bool on) { m_ignoreNullChar = on; }
    quint32 ReadTotalTimeoutMultiplier() const { return m_readTotalTimeoutMultiplier; }
    void setReadTotalTimeoutMultiplier(quint32 ms) { m_readTotalTimeoutMultiplier = ms; }
    quint32 ReadTotalTimeoutConstant() const { return m_readTotalTimeoutConstant; }
    void setReadTotalTimeoutConstant(quint32 ms) { m_readTotalTimeoutConstant = ms; }
    quint32 WriteTotalTimeoutMultiplier() const { return m_writeTotalTimeoutMultiplier; }
    void setWriteTotalTimeoutMultiplier(quint32 ms) { m_writeTotalTimeoutMultiplier = ms; }
    quint32 WriteTotalTimeoutConstant() const { return m_writeTotalTimeoutConstant; }
    void setWriteTotalTimeoutConstant(quint32 ms) { m_writeTotalTimeoutConstant = ms; }

    // Without effect while XON/XOFF flow control is off.
    bool TxContinueOnXoff() const { return m_txContinueOnXoff; }
    void setTxContinueOnXoff(bool on) { m_txContinueOnXoff = on; }
    quint16 XonLimit() const { return m_xonLimit; }
    void setXonLimit(quint16 limit) { m_xonLimit = limit; }
    quint16 XoffLimit() const { return m_xoffLimit; }
    void setXoffLimit(quint16 limit) { m_xoffLimit = limit; }
    quint8 XonChar() const { return m_xonChar; }
    void setXonChar(quint8 c) { m_xonChar = c; }
    quint8 XoffChar() const { return m_xoffChar; }
    void setXoffChar(quint8 c) { m_xoffChar = c; }
    quint8 ReplacedChar() const { return m_replacedChar; }
    void setReplacedChar(quint8 c) { m_replacedChar = c; }

signals:
    // One call per delivery, on the window thread, in the order received. Buffer is valid only
    // during the call.
    void OnReceiveData(QObject *Sender, const char *Buffer, quint16 BufferLength);
    // The open line failed (device removed, I/O error, far end gone): nothing more is read or
    // written. Once per open, on the window thread; the port stays open until StopComm.
    void OnLineFailed(const QString &reason);

private:
    void deliver(const QByteArray &block);
    void stopThread();
    void connectWorker(CommWorker *worker);
    // Runs `call` on the worker's thread and waits for it: at once on the caller's own.
    template <typename Call>
    void callWorker(Call &&call);
    // Hands `call` to the worker's thread without waiting (in order with the others); on the
    // caller's own thread it runs at once. True once handed over.
    template <typename Call>
    bool postToWorker(Call &&call);
    CommLineSettings lineSettings() const;

    QString m_commName = QStringLiteral("COM4");
    quint32 m_baudRate = 19200;
    TByteSize m_byteSize = TByteSize::_8;
    TParity m_parity = TParity::None;
    TStopBits m_stopBits = TStopBits::_1;
    bool m_parityCheck = false;
    bool m_outxCtsFlow = false;
    bool m_outxDsrFlow = false;
    bool m_dsrSensitivity = false;
    TDtrControl m_dtrControl = TDtrControl::DtrEnable;
    TRtsControl m_rtsControl = TRtsControl::RtsDisable;
    bool m_outxXonXoffFlow = false;
    bool m_inxXonXoffFlow = false;
    bool m_replaceWhenParityError = false;
    bool m_ignoreNullChar = false;
    quint32 m_readIntervalTimeout = 100;
    FrameRule m_frameRule = nullptr;
    quint32 m_readTotalTimeoutMultiplier = 0;
    quint32 m_readTotalTimeoutConstant = 0;
    quint32 m_writeTotalTimeoutMultiplier = 0;
    quint32 m_writeTotalTimeoutConstant = 0;
    bool m_txContinueOnXoff = true;
    quint16 m_xonLimit = 500;
    quint16 m_xoffLimit = 500;
    quint8 m_xonChar = 0x11;
    quint8 m_xoffChar = 0x13;
    quint8 m_replacedChar = 0x00;

    QThread *m_thread = nullptr;
    int m_joinTimeoutMs = JoinTimeoutMs;
    bool m_ioOnCallerThread = false;
    CommWorker *m_worker = nullptr; // set while open
    bool m_ioStopped = false;       // the I/O failed since the open
    quint64 m_session = 0;          // tells a stale failure notice from the current open's
};
