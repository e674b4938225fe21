#pragma once

// One serial line with its controller: the serial component, the poll clock, the panel state,
// the write path and the port session (open, a line that failed, a quiet retry once a second,
// reopen). Qt Core and Qt SerialPort only, so the same engine serves the window and programs
// without a display.
//
// Every rule is in modbus/; the engine carries out what the rules decide and works nothing out a
// second time: the poll decision names the address, block and range of the read, the write
// decision carries the frame. What happens is told through signals, in order, on the thread the
// engine lives on; the serial component delivers on that thread too, so nothing here needs a
// lock. The fixed pauses after sending hold up that thread on purpose (see LineEngine.cpp).

#include "ECommsError.h"
#include "LineSchedule.h"
#include "LineTiming.h"
#include "PanelState.h"
#include "PollCycle.h"
#include "TComm.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

class LineEngine : public QObject
{
    Q_OBJECT

public:
    // How often the poll clock ticks and a lost port is tried again.
    static constexpr int PollIntervalMs = 500;
    static constexpr int PortRetryMs = 1000;

    explicit LineEngine(QObject *parent = nullptr);
    ~LineEngine() override;

    // The state the rules work on, for the display and for tests.
    const kv9::PanelState &State() const { return Panel; }
    kv9::PanelState &State() { return Panel; }
    // The serial component, for reading its settings back; only the engine opens, closes and
    // writes through it.
    TComm *Comm() const { return Comm1; }
    // From the next open, the port's I/O runs on the engine's own thread rather than on one of
    // its own: for a program without a window, whose handlers hold that thread no longer than the
    // pauses after sending, it saves two thread wakes an exchange. The window keeps the thread,
    // so that a long handler or a message box can neither merge nor split its deliveries.
    void SetPortIoOnEngineThread(bool on) { Comm1->setIoOnCallerThread(on); }

    // The time the rules are given, in milliseconds on a monotonic clock. Tests replace it to
    // play replies that arrive late or early without waiting.
    void SetClock(std::function<kv9::Millis()> clock) { Clock = std::move(clock); }
    kv9::Millis Now() const { return Clock(); }
    // The fixed pauses after sending (5 ms after a read, 40 ms after a write) go through here,
    // so a test can see them without timing bytes.
    void SetPause(std::function<void(unsigned long ms)> pause) { Pause = std::move(pause); }

    // Line settings. The port name is the one the next open uses; baud rate and parity reach an
    // open port at once when they change.
    void SetPortName(const QString &name) { TypedName = name; }
    QString PortName() const { return TypedName; }
    void SetBaudRate(quint32 rate) { Comm1->setBaudRate(rate); }
    void SetParity(TParity parity) { Comm1->setParity(parity); }
    // "通讯": whether the poll clock puts reads on the line.
    void SetCommunication(bool on) { CommunicationOn = on; }
    bool Communication() const { return CommunicationOn; }
    // The slave address, or none when what was typed names no slave (nothing goes on the line).
    // A change to another controller than the one whose values the panel holds switches the
    // panel to it: at once from what the line knows of it, else with the lamp dark until all of
    // its blocks have been read.
    void SetAddress(std::optional<std::uint8_t> address);
    std::optional<std::uint8_t> SlaveAddress() const { return Address; }

    // Opens PortName. A wait for a lost port ends first (WaitingStopped). Throws ECommsError,
    // whose reason() says why; the port stays closed then.
    void Open();
    // Closes the port; reads still owed stay owed (the controller answers whether the port is
    // open or not, and an answer may come after it is open again).
    void Close();
    bool IsOpen() const { return Comm1->isOpen(); }
    // The name the port was last opened on.
    QString OpenName() const { return OpenedName; }
    // True while a lost port is awaited, with its name.
    bool WaitingForPort() const { return !LostName.isEmpty(); }
    QString LostPort() const { return LostName; }

    // Makes sure the poll clock runs, without restarting its period when it does.
    void EnablePolling();
    // One tick of the poll clock: the rules decide; a read goes out when they say so.
    void PollTick();
    // One read now, of the block that starts at `start`, at the slave address; nothing for a
    // start that begins no block (its reply could be filed nowhere) or without an address.
    void SendReadRequest(std::uint8_t start, std::uint8_t count);
    // The write slot's frame now, at the slave address; not sent without one.
    void SendWriteRequest();
    // One delivery from the serial component.
    void Receive(const char *buffer, quint16 length);
    // The one step every command ends with: a register and a value in register units.
    void IssueWrite(std::uint8_t reg, double value);
    // The same step for the controller at `address`, shown or not (commands from the plant
    // network): the same pending state, range check and echo matching, and the shown
    // controller's cycle pauses for it as for any write.
    void IssueWriteTo(std::optional<std::uint8_t> address, std::uint8_t reg, double value);
    // One step of the pending write's expiry; the panel runs it on its display clock. A program
    // without one has the poll clock take that step at each tick (ExpireOnPollClock).
    void ExpiryTick();
    void ExpireOnPollClock();
    // The other controllers of the line, asked in its idle time; the shown one may be among
    // them. With none (and no scan), the line is the shown controller's alone, as ever.
    void SetControllers(const std::vector<std::uint8_t> &addresses);
    const kv9::LineSchedule &Schedule() const { return Plan; }
    // The line's speed and format as the reply windows see them.
    kv9::LineTiming Timing() const;
    // Asks every address once (all but the shown one) in the line's idle time.
    void StartScan();
    void CancelScan();

    // The open line failed: closed at once, then tried again every second.
    void LineFailed(const QString &reason);
    // Once a second while a lost port is awaited: tries it again, quietly.
    void RetryTick();

signals:
    // In the order things happen, on the engine's thread.
    void PollTickDone(const kv9::PollDecision &decision, kv9::Millis at);
    void ReadRequestSent(const kv9::Frame &frame, std::uint8_t phase, kv9::Millis at);
    void WriteRequestSent(const kv9::Frame &frame, kv9::Millis at);
    // A delivery and what the rules made of it, piece by piece.
    void DeliveryJudged(const QByteArray &bytes, const kv9::ReceiveOutcome &outcome,
                        kv9::Millis at);
    // A good reply was stored in the register image (after DeliveryJudged of its delivery).
    void BlockStored(std::uint8_t phase, std::uint8_t address, kv9::Millis at);
    void LinkChanged(kv9::LinkEvent event, kv9::Millis at);
    void WriteFinished(const kv9::WriteOutcome &outcome, kv9::Millis at);
    // What the link lamp shows now (only when the rules set it).
    void LinkLampSet(bool lit);
    // The port session.
    void PortOpened(const QString &name);
    void PortClosed();
    void PortLost(const QString &name, const QString &reason);
    void PortBack(const QString &name);
    void WaitingStopped(const QString &name);
    // The other controllers of the line.
    void OverviewRequestSent(const kv9::Frame &frame, const kv9::LineRequest &request,
                             kv9::Millis at);
    void OverviewReplyJudged(const QByteArray &bytes, const kv9::ReplyJudgement &judgement,
                             kv9::Millis at);
    void OverviewRequestExpired(const kv9::LineRequest &request, kv9::Millis at);
    void ControllerBlockStored(std::uint8_t address, std::uint8_t phase, kv9::Millis at);
    void ControllerPresenceChanged(std::uint8_t address, kv9::Presence presence, kv9::Millis at);
    // The panel changed from one controller to another (SetAddress).
    void ControllerSwitched(std::uint8_t address, bool filled);
    void ScanProgress(int asked, int total, const QList<quint8> &found);
    void ScanFinished(const QList<quint8> &found, bool cancelled);

private:
    void SendRead(const kv9::PollDecision &decision);
    void SendWrite(const kv9::Frame &frame);
    void ApplyLamp(kv9::LinkLamp lamp);
    void ReportLink(kv9::LinkEvent event, kv9::Millis at);
    void ReportWrite(const kv9::WriteOutcome &outcome);
    void StopWaiting();
    // The line's idle time: puts the next request of the schedule on it when one is due.
    void DriveLine();
    bool LineFreed();
    void ScheduleChanged();
    void RouteDelivery(const char *buffer, quint16 length, kv9::Millis now);
    void JudgeShown(const char *buffer, quint16 length, kv9::Millis now);
    void ReportScan();
    QList<quint8> FoundList() const;

    kv9::PanelState Panel;
    TComm *Comm1;
    QTimer *Timer1;
    QTimer *PortRetry;
    // Wakes the engine when the schedule's request is given up or its next one is due.
    QTimer *LineClock;
    kv9::LineSchedule Plan;
    // The poll tick waits while the schedule's request is still on the line.
    bool TickDeferred = false;
    // A write issued while the schedule's request was on the line, sent once it is not.
    std::optional<kv9::Frame> DeferredWrite;
    bool ScanReported = true;
    // The controller whose values the panel holds.
    std::optional<std::uint8_t> ValuesOf;
    QElapsedTimer Uptime;
    std::function<kv9::Millis()> Clock;
    std::function<void(unsigned long ms)> Pause;
    QString TypedName;
    QString OpenedName;
    QString LostName;
    bool CommunicationOn = false;
    bool ExpiryOnPollClock = false;
    std::optional<std::uint8_t> Address;
};
