#pragma once

// The main window: the operator panel of a KV9 three-phase power controller, Modbus RTU master.
//
// Layout lives in CRC16.ui. The handlers here are glue: every rule (what to send, what to store,
// what the link lamp becomes, how a value becomes a register word, what a tick shows) is in
// modbus/, so it is tested without a window. All handlers run on the window thread, including the
// serial component's receive event, so the panel state needs no lock.

#include "PanelState.h"
#include "PollCycle.h"
#include "PortList.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QTimer;
class TComm;
class ECommsError;
class TiAnalogOutput;
class TiKnob;
class TiLedRound;
class TiSwitchLed;
class StatusLine;

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The panel state, for tests and benchmarks that drive the window.
    const kv9::PanelState &PanelState() const { return Panel; }
    kv9::PanelState &PanelState() { return Panel; }
    TComm *Comm() const { return Comm1; }
    // The time the rules are given, in milliseconds on a monotonic clock. Tests replace it to
    // play replies that arrive late or early without waiting.
    void SetClock(std::function<kv9::Millis()> clock) { Clock = std::move(clock); }
    kv9::Millis Now() const { return Clock(); }
    // The fixed pauses after sending (5 ms after a read, 40 ms after a write) go through here,
    // so a test can see them without timing bytes.
    void SetPause(std::function<void(unsigned long ms)> pause) { Pause = std::move(pause); }
    // Where the port box's list finds the system's ports (SystemPorts). Tests feed a fixed list.
    void SetPortSource(std::function<QList<PortOffer>()> source);
    // True while the panel waits for a lost port to come back.
    bool WaitingForPort() const { return !LostPort.isEmpty(); }

    // Start-up choices from the command line, put into their boxes as if typed (each box's
    // handler runs); an empty text leaves the box as designed.
    void TypeStartSettings(const QString &port, const QString &baud, const QString &format,
                           const QString &address);
    // Opens the port as a click on "打开串口" does, with the same message box on failure, and
    // once it is open ticks "通讯".
    void ConnectAtStart();

    // The form's handlers are public, as the form's published methods: tests drive them directly
    // where a real event would only add waiting.
    void FormCreate();
    void CheckBox2Click();

    // Poll cycle and reply decoding.
    void Timer1Timer();
    void SendReadRequest(std::uint8_t start, std::uint8_t count);
    void Comm1ReceiveData(QObject *Sender, const char *Buffer, quint16 BufferLength);

    // Register writes.
    void IssueWrite(std::uint8_t reg, double value);
    void SendWriteRequest();

    // Display refresh.
    void Timer2Timer();

    // Port box.
    void ComboBox4Change();
    void ComboBox5Change();
    void ComboBox6Change();
    void BitBtn7Click();
    // The serial component reports that the open line failed.
    void Comm1LineFailed(const QString &reason);
    // Once a second while a lost port is awaited: tries it again, quietly.
    void PortRetryTimer();

    // Operator commands.
    void iKnob1Click();
    void iKnob2Click();
    void iKnob3Click();
    void iSwitchLed1Change();
    void iSwitchLed2Click();
    void iSwitchLed3Click();
    void iSwitchLed4Click();
    void iSwitchLed5Click();
    void iSwitchLed6Click();
    void iAnalogOutput2MouseDown(Qt::MouseButton button);
    void iAnalogOutput2MouseUp(Qt::MouseButton button);

signals:
    // What went on the line and what came back, for whoever watches the traffic. Emitted on the
    // window thread as it happens; nothing is done for them when nobody listens.
    void ReadRequestSent(const kv9::Frame &frame, std::uint8_t phase, kv9::Millis at);
    void WriteRequestSent(const kv9::Frame &frame, kv9::Millis at);
    void PollTickDone(const kv9::PollDecision &decision, kv9::Millis at);
    void DeliveryHandled(const QByteArray &bytes, const kv9::ReceiveOutcome &outcome,
                         kv9::Millis at);
    void WriteFinished(const kv9::WriteOutcome &outcome, kv9::Millis at);
    void LinkChanged(kv9::LinkEvent event, kv9::Millis at);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void KnobClick(int knob);
    void SetEntClick(int row);
    void SetLinkLamp(bool lit);
    void ApplyLamp(kv9::LinkLamp lamp);
    void SetPortLamp(bool lit);
    std::optional<std::uint8_t> SlaveAddress() const;
    bool CommunicationOn() const;
    void ComboBox1Change();
    void ReportWrite(const kv9::WriteOutcome &outcome);
    void ReportLink(kv9::LinkEvent event);
    void ShowTextValid(QComboBox *box, bool valid);
    void ShowOpenError(const ECommsError &error);
    void PortOpened(const QString &name);
    void StopWaitingForPort();

    Ui::TForm1 *ui;
    // The panel's one instance of the shared state.
    kv9::PanelState Panel;
    TComm *Comm1;
    QTimer *Timer1;
    QTimer *Timer2;
    QTimer *PortRetry;
    StatusLine *Status;
    QElapsedTimer Uptime;
    std::function<kv9::Millis()> Clock;
    std::function<void(unsigned long ms)> Pause;
    bool LinkWasLost = false;
    // The name the port was last opened on, the lost one while waiting for it, and the one
    // opened successfully last (offered first after COM9).
    QString OpenName;
    QString LostPort;
    QString LastPort;
    std::function<QList<PortOffer>()> PortSource;
    std::array<TiKnob *, 3> Knobs{};
    std::array<TiSwitchLed *, 5> SetEntSwitches{};
    std::array<TiAnalogOutput *, 5> SetEntBoxes{};
    std::array<TiLedRound *, 9> AlarmLamps{};
};
