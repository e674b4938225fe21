#pragma once

// The main window: the operator panel of a KV9 three-phase power controller, Modbus RTU master.
//
// Layout lives in CRC16.ui. The handlers here are glue: the line (the serial component, the poll
// clock, the panel state, writes, the port session) is the LineEngine's, every rule is in
// modbus/, and the window only shows what the engine tells and hands it what the operator does.
// The engine lives on the window thread, so the panel state needs no lock.

#include "LineEngine.h"
#include "PanelState.h"
#include "PollCycle.h"
#include "PortList.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QTimer;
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

    // The line the window shows and drives.
    LineEngine *Line() const { return Line1; }
    // The line beneath the client area, for others that report there.
    StatusLine *StatusLineWidget() const { return Status; }
    // The panel state and the serial component, for tests and benchmarks that drive the window.
    const kv9::PanelState &PanelState() const { return Line1->State(); }
    kv9::PanelState &PanelState() { return Line1->State(); }
    TComm *Comm() const { return Line1->Comm(); }
    // The rules' clock and the pauses after sending, as the engine takes them.
    void SetClock(std::function<kv9::Millis()> clock) { Line1->SetClock(std::move(clock)); }
    kv9::Millis Now() const { return Line1->Now(); }
    void SetPause(std::function<void(unsigned long ms)> pause)
    {
        Line1->SetPause(std::move(pause));
    }
    // Where the port box's list finds the system's ports (SystemPorts). Tests feed a fixed list.
    void SetPortSource(std::function<QList<PortOffer>()> source);
    // True while the panel waits for a lost port to come back.
    bool WaitingForPort() const { return Line1->WaitingForPort(); }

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

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void KnobClick(int knob);
    void SetEntClick(int row);
    void SetLinkLamp(bool lit);
    void SetPortLamp(bool lit);
    std::optional<std::uint8_t> SlaveAddress() const;
    void ComboBox1Change();
    void ShowTextValid(QComboBox *box, bool valid);
    // The register image onto the widgets; the display clock's tick also takes the write
    // expiry step among them.
    void ShowRegisters(bool expiryStep);
    void ShowOpenError(const ECommsError &error);
    void ShowPortOpen(bool open);
    void PortOpened(const QString &name);

    Ui::TForm1 *ui;
    LineEngine *Line1;
    QTimer *Timer2;
    StatusLine *Status;
    // The port opened successfully last (offered first after COM9).
    QString LastPort;
    std::function<QList<PortOffer>()> PortSource;
    std::array<TiKnob *, 3> Knobs{};
    std::array<TiSwitchLed *, 5> SetEntSwitches{};
    std::array<TiAnalogOutput *, 5> SetEntBoxes{};
    std::array<TiLedRound *, 9> AlarmLamps{};
    // Some values show as unknown (a switch to a controller not yet read).
    bool ShowingUnknown = false;
};
