#include "CRC16.h"
#include "ui_CRC16.h"

#include "Commands.h"
#include "Display.h"
#include "Frames.h"
#include "PanelLook.h"
#include "PlainTyping.h"
#include "PortComboBox.h"
#include "PortTexts.h"
#include "StatusLine.h"
#include "PollCycle.h"
#include "TextToInt.h"
#include "TiAnalogDisplay.h"
#include "TiAnalogOutput.h"
#include "TiKnob.h"
#include "TiLedBar.h"
#include "TiLedRound.h"
#include "TiLinearGauge.h"
#include "TiSwitchLed.h"
#include "TiThermometer.h"
#include "UpDown.h"
#include "ValueText.h"
#include "Writes.h"

#include <QMessageBox>
#include <QPalette>
#include <QResizeEvent>
#include <QTimer>

namespace {

const QString kOpenPort = QStringLiteral("打开串口");
const QString kClosePort = QStringLiteral("关闭串口");

QColor ToQColor(kv9::Rgb c)
{
    return QColor(c.R, c.G, c.B);
}

QString ToQString(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent), ui(new Ui::TForm1), Line1(new LineEngine(this)), Timer2(new QTimer(this)),
      Status(nullptr)
{
    // Before the form measures its first caption.
    InstallFontSubstitutes();
    ui->setupUi(this);
    ApplyPanelLook(this);

    // The status line sits beneath the designed client area, which keeps its size and contents;
    // the window grows by the line alone.
    const QSize client = size();
    Status = new StatusLine(this);
    Status->setGeometry(0, client.height(), client.width(), StatusLine::LineHeight);
    resize(client.width(), client.height() + StatusLine::LineHeight);

    Line1->setObjectName(QStringLiteral("Line1"));
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(500);

    Knobs = {ui->iKnob1, ui->iKnob2, ui->iKnob3};
    SetEntSwitches = {ui->iSwitchLed2, ui->iSwitchLed3, ui->iSwitchLed4, ui->iSwitchLed5,
                      ui->iSwitchLed6};
    SetEntBoxes = {ui->iAnalogOutput3, ui->iAnalogOutput5, ui->iAnalogOutput6,
                   ui->iAnalogOutput7, ui->iAnalogOutput8};
    AlarmLamps = {ui->iLedRound1, ui->iLedRound2, ui->iLedRound3, ui->iLedRound4, ui->iLedRound5,
                  ui->iLedRound6, ui->iLedRound7, ui->iLedRound8, ui->iLedRound9};

    for (QComboBox *box : {ui->ComboBox1, static_cast<QComboBox *>(ui->ComboBox4), ui->ComboBox5,
                           ui->ComboBox6})
        MakeTypingPlain(box);
    // The system is asked for its ports only when the operator opens the list; at start the list
    // is the built-in one and the port last opened.
    PortSource = SystemPorts;
    LastPort = LastOpenedPort();
    ui->ComboBox4->SetPortSource([this] { return OfferedPorts(PortSource(), LastPort); });
    ui->ComboBox4->SetOffers(OfferedPorts({}, LastPort));

    // The engine keeps the poll clock and receives from the port itself; the window shows what
    // it tells.
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    connect(Line1, &LineEngine::LinkLampSet, this, &TForm1::SetLinkLamp);
    // A switch to another controller shows at once what is known of it, and while its blocks
    // come in each shows as it is read: the old controller's values are never left standing,
    // nor the lamp lit over values not yet shown. The write expiry keeps to the display clock.
    connect(Line1, &LineEngine::ControllerSwitched, this,
            [this](std::uint8_t, bool) { ShowRegisters(false); });
    connect(Line1, &LineEngine::BlockStored, this,
            [this](std::uint8_t, std::uint8_t, kv9::Millis) {
                if (ShowingUnknown)
                    ShowRegisters(false);
            });
    connect(Line1, &LineEngine::DeliveryJudged, this,
            [this](const QByteArray &, const kv9::ReceiveOutcome &outcome, kv9::Millis) {
                if (outcome.ResetMemo12)
                    ui->Memo12->setPlainText(QStringLiteral("0"));
            });
    connect(Line1, &LineEngine::PortOpened, this, &TForm1::PortOpened);
    connect(Line1, &LineEngine::PortLost, this, [this] {
        ShowPortOpen(false);
        SetLinkLamp(false);
    });
    connect(Line1, &LineEngine::PortBack, this, [this](const QString &name) {
        ShowPortOpen(true);
        PortOpened(name);
    });
    Status->Watch(Line1);
    connect(ui->CheckBox2, &QCheckBox::toggled, Line1, &LineEngine::SetCommunication);
    connect(ui->CheckBox2, &QCheckBox::clicked, this, &TForm1::CheckBox2Click);
    connect(ui->ComboBox1, &QComboBox::currentTextChanged, this, &TForm1::ComboBox1Change);
    connect(ui->ComboBox4, &QComboBox::currentTextChanged, this, &TForm1::ComboBox4Change);
    connect(ui->ComboBox5, &QComboBox::currentTextChanged, this, &TForm1::ComboBox5Change);
    connect(ui->ComboBox6, &QComboBox::currentTextChanged, this, &TForm1::ComboBox6Change);
    connect(ui->BitBtn7, &QPushButton::clicked, this, &TForm1::BitBtn7Click);
    connect(ui->iKnob1, &TiKnob::OnClick, this, &TForm1::iKnob1Click);
    connect(ui->iKnob2, &TiKnob::OnClick, this, &TForm1::iKnob2Click);
    connect(ui->iKnob3, &TiKnob::OnClick, this, &TForm1::iKnob3Click);
    connect(ui->iSwitchLed1, &TiSwitchLed::OnChange, this, &TForm1::iSwitchLed1Change);
    connect(ui->iSwitchLed2, &TiSwitchLed::OnClick, this, &TForm1::iSwitchLed2Click);
    connect(ui->iSwitchLed3, &TiSwitchLed::OnClick, this, &TForm1::iSwitchLed3Click);
    connect(ui->iSwitchLed4, &TiSwitchLed::OnClick, this, &TForm1::iSwitchLed4Click);
    connect(ui->iSwitchLed5, &TiSwitchLed::OnClick, this, &TForm1::iSwitchLed5Click);
    connect(ui->iSwitchLed6, &TiSwitchLed::OnClick, this, &TForm1::iSwitchLed6Click);
    connect(ui->iAnalogOutput2, &TiAnalogOutput::OnMouseDown, this,
            &TForm1::iAnalogOutput2MouseDown);
    connect(ui->iAnalogOutput2, &TiAnalogOutput::OnMouseUp, this, &TForm1::iAnalogOutput2MouseUp);
    // The arrows have no handler of their own: they hand their number to the box as its text,
    // which the next refresh replaces with the register value again.
    connect(ui->UpDown1, &UpDown::PositionChanged, ui->iAnalogOutput2,
            [this](int position) { ui->iAnalogOutput2->setText(QString::number(position)); });

    // The engine starts on the line as built in (the port box's "COM4", 19200 baud, no
    // parity); the address and "通讯" come from their boxes.
    Line1->SetAddress(SlaveAddress());
    Line1->SetCommunication(ui->CheckBox2->isChecked());
    Timer2->start();
    FormCreate();
}

TForm1::~TForm1()
{
    delete ui;
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    // The title is the only control that follows the window; everything else keeps its place.
    ui->Label1->setGeometry(0, 0, event->size().width(), ui->Label1->height());
    Status->setGeometry(0, event->size().height() - StatusLine::LineHeight, event->size().width(),
                        StatusLine::LineHeight);
    QWidget::resizeEvent(event);
}

void TForm1::FormCreate()
{
    SetLinkLamp(false);
    ui->Image20->hide();
    for (TiAnalogOutput *box : SetEntBoxes)
        box->hide();
}

void TForm1::CheckBox2Click()
{
    // Only makes sure the poll clock runs; the tick itself reads whether "通讯" is ticked.
    Line1->EnablePolling();
}

std::optional<std::uint8_t> TForm1::SlaveAddress() const
{
    const QByteArray text = ui->ComboBox1->currentText().toLocal8Bit();
    return kv9::SlaveAddressFromText(std::string_view(text.constData(), text.size()));
}

void TForm1::ComboBox1Change()
{
    // A text that names no slave is shown in red until it does again; nothing goes on the line
    // for it meanwhile.
    const auto address = SlaveAddress();
    Line1->SetAddress(address);
    ShowTextValid(ui->ComboBox1, address.has_value());
}

void TForm1::ShowTextValid(QComboBox *box, bool valid)
{
    QPalette palette = box->palette();
    const QPalette normal = ui->ComboBox4->palette();
    palette.setColor(QPalette::Text, valid ? normal.color(QPalette::Text) : Qt::red);
    box->setPalette(palette);
}

void TForm1::SetLinkLamp(bool lit)
{
    if (lit) {
        ui->Image14->show();
    } else {
        ui->Image14->hide();
        ui->Image7->show();
    }
}

void TForm1::SetPortLamp(bool lit)
{
    if (lit) {
        ui->Image9->hide();
        ui->Image20->show();
    } else {
        ui->Image20->hide();
        ui->Image9->show();
    }
}

void TForm1::Timer1Timer()
{
    Line1->PollTick();
}

void TForm1::SendReadRequest(std::uint8_t start, std::uint8_t count)
{
    Line1->SendReadRequest(start, count);
}

void TForm1::Comm1ReceiveData(QObject *, const char *Buffer, quint16 BufferLength)
{
    Line1->Receive(Buffer, BufferLength);
}

void TForm1::IssueWrite(std::uint8_t reg, double value)
{
    Line1->IssueWrite(reg, value);
}

void TForm1::SendWriteRequest()
{
    Line1->SendWriteRequest();
}

void TForm1::Timer2Timer()
{
    ShowRegisters(true);
}

void TForm1::ShowRegisters(bool expiryStep)
{
    const kv9::DisplayTick t = kv9::ComputeDisplay(Line1->State().RegisterImage);

    ui->iAnalogOutput4->setValue(t.OutputLevel);
    ui->iLedBar2->setPosition(t.OutputLevel);
    ui->iAnalogOutput2->setValue(t.Input);
    ui->iThermometer1->setPosition(t.Temperature);
    ui->iAnalogOutput1->setValue(t.Temperature);

    if (expiryStep)
        Line1->ExpiryTick();

    // After a switch to a controller nothing was known of, what is not read from it yet shows
    // as unknown, never as the old controller's; a RUN/STOP of unknown state writes nothing.
    const kv9::DisplayUnknowns u = kv9::UnknownOnDisplay(Line1->State().SwitchBlocksOwed);
    ui->iSwitchLed1->setActiveColor(ToQColor(t.RunStopColor));
    ui->iSwitchLed1->setCaption(u.RunStop ? QString::fromLatin1(UnknownValueText)
                                          : ToQString(t.RunStopCaption));
    for (std::size_t i = 0; i < AlarmLamps.size(); ++i)
        AlarmLamps[i]->setActiveColor(ToQColor(t.AlarmColors[i]));

    ui->iAnalogDisplay5->setValue(t.MaxLimit);
    ui->iAnalogDisplay6->setValue(t.MinLimit);
    ui->iAnalogDisplay1->setValue(t.CurrentsAndVoltage[0]);
    ui->iAnalogDisplay2->setValue(t.CurrentsAndVoltage[1]);
    ui->iAnalogDisplay3->setValue(t.CurrentsAndVoltage[2]);
    ui->iAnalogDisplay4->setValue(t.CurrentsAndVoltage[3]);
    // Full scale first, so the pointer is clamped against this tick's scale.
    ui->iLinearGauge1->setPositionMax(t.GaugeFullScale);
    ui->iLinearGauge1->setPosition(t.GaugeVoltage);
    ui->iAnalogDisplay7->setValue(t.ProcessValue);
    ui->iAnalogDisplay8->setValue(t.SetValue);
    ui->iAnalogDisplay9->setValue(t.Alarm1);
    ui->iAnalogDisplay10->setValue(t.ProportionalBand);
    ui->iAnalogDisplay11->setValue(t.IntegralTime);
    ui->iAnalogDisplay12->setValue(t.DerivativeTime);

    ui->iAnalogOutput4->setUnknown(u.OutputLevel);
    ui->iLedBar2->setUnknown(u.OutputLevel);
    ui->iAnalogOutput2->setUnknown(u.Input);
    ui->iThermometer1->setUnknown(u.Temperature);
    ui->iAnalogOutput1->setUnknown(u.Temperature);
    ui->iSwitchLed1->setUnknown(u.RunStop);
    for (TiLedRound *lamp : AlarmLamps)
        lamp->setUnknown(u.Alarms);
    ui->iAnalogDisplay5->setUnknown(u.MaxLimit);
    ui->iAnalogDisplay6->setUnknown(u.MinLimit);
    for (TiAnalogDisplay *d : {ui->iAnalogDisplay1, ui->iAnalogDisplay2, ui->iAnalogDisplay3,
                               ui->iAnalogDisplay4})
        d->setUnknown(u.CurrentsAndVoltage);
    ui->iLinearGauge1->setUnknown(u.Gauge);
    for (TiAnalogDisplay *d : {ui->iAnalogDisplay7, ui->iAnalogDisplay8, ui->iAnalogDisplay9,
                               ui->iAnalogDisplay10, ui->iAnalogDisplay11, ui->iAnalogDisplay12})
        d->setUnknown(u.ControlBlock);
    ShowingUnknown = u.Any();
}

void TForm1::ComboBox4Change()
{
    Line1->SetPortName(ui->ComboBox4->currentText());
}

void TForm1::ComboBox5Change()
{
    // A text that is no baud rate (the "1" on the way to "19200", letters, 0) is shown in red and
    // reaches neither BaudRate nor the line, now or at the next open.
    const QByteArray text = ui->ComboBox5->currentText().toLocal8Bit();
    const auto rate = kv9::BaudRateFromText(std::string_view(text.constData(), text.size()));
    ShowTextValid(ui->ComboBox5, rate.has_value());
    if (rate)
        Line1->SetBaudRate(*rate);
}

void TForm1::ComboBox6Change()
{
    // Three separate exact comparisons: a text naming none of them leaves the parity alone, and
    // the line keeps 8 data bits and 1 stop bit whatever the text says.
    if (ui->ComboBox6->currentText() == QLatin1String("8_N_2"))
        Line1->SetParity(TParity::None);
    if (ui->ComboBox6->currentText() == QLatin1String("8_E_1"))
        Line1->SetParity(TParity::Even);
    if (ui->ComboBox6->currentText() == QLatin1String("8_O_1"))
        Line1->SetParity(TParity::Odd);
}

void TForm1::BitBtn7Click()
{
    if (ui->BitBtn7->text() == kOpenPort) {
        ShowPortOpen(true);
        try {
            Line1->Open();
        } catch (const ECommsError &error) {
            ShowOpenError(error);
            // The port is closed: say so, so that the next click tries the open again.
            ShowPortOpen(false);
        }
    } else {
        ShowPortOpen(false);
        Line1->Close();
    }
}

void TForm1::ShowPortOpen(bool open)
{
    ui->BitBtn7->setText(open ? kClosePort : kOpenPort);
    SetPortLamp(open);
}

void TForm1::ShowOpenError(const ECommsError &error)
{
    const QString typed = Line1->PortName();
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), QStringLiteral("打开串口错误"),
                    QMessageBox::Ok, this);
    box.setInformativeText(PortText::OpenFailed(error.reason(), typed,
                                                TComm::SystemPortName(typed), error.detail()));
    box.exec();
}

void TForm1::PortOpened(const QString &name)
{
    if (LastPort != name) {
        LastPort = name;
        RememberOpenedPort(name);
    }
}

void TForm1::SetPortSource(std::function<QList<PortOffer>()> source)
{
    PortSource = std::move(source);
}

void TForm1::TypeStartSettings(const QString &port, const QString &baud, const QString &format,
                               const QString &address)
{
    const std::pair<QComboBox *, const QString &> boxes[] = {
        {ui->ComboBox4, port}, {ui->ComboBox5, baud}, {ui->ComboBox6, format},
        {ui->ComboBox1, address}};
    for (const auto &[box, text] : boxes) {
        if (!text.isEmpty())
            box->setCurrentText(text);
    }
}

void TForm1::ConnectAtStart()
{
    if (ui->BitBtn7->text() == kOpenPort)
        BitBtn7Click();
    if (Line1->IsOpen() && !ui->CheckBox2->isChecked())
        ui->CheckBox2->click();
}

void TForm1::KnobClick(int knob)
{
    IssueWrite(kv9::KnobRegister[knob], Knobs[knob]->Position());
}

void TForm1::iKnob1Click() { KnobClick(0); }
void TForm1::iKnob2Click() { KnobClick(1); }
void TForm1::iKnob3Click() { KnobClick(2); }

void TForm1::SetEntClick(int row)
{
    TiSwitchLed *button = SetEntSwitches[row];
    TiAnalogOutput *box = SetEntBoxes[row];
    const QByteArray caption = button->Caption().toLocal8Bit();
    const kv9::SetEntStep step =
        kv9::SetEntClick(std::string_view(caption.constData(), caption.size()));
    button->setCaption(ToQString(step.NewCaption));
    box->setVisible(step.ShowBox);
    if (step.Write)
        IssueWrite(kv9::SetEntRows[row].Register, box->Value() * kv9::SetEntRows[row].Scale);
}

void TForm1::iSwitchLed2Click() { SetEntClick(0); }
void TForm1::iSwitchLed3Click() { SetEntClick(1); }
void TForm1::iSwitchLed4Click() { SetEntClick(2); }
void TForm1::iSwitchLed5Click() { SetEntClick(3); }
void TForm1::iSwitchLed6Click() { SetEntClick(4); }

void TForm1::iSwitchLed1Change()
{
    const QByteArray caption = ui->iSwitchLed1->Caption().toLocal8Bit();
    const auto command = kv9::RunStopChange(std::string_view(caption.constData(), caption.size()));
    if (!command)
        return;
    ui->Memo13->setPlainText(ToQString(command->Memo));
    IssueWrite(kv9::RunStopRegister, command->Value);
}

void TForm1::iAnalogOutput2MouseDown(Qt::MouseButton)
{
    ui->iAnalogOutput2->setValue(ui->iAnalogOutput2->Value() - 0.1);
}

void TForm1::iAnalogOutput2MouseUp(Qt::MouseButton)
{
    ui->iAnalogOutput2->setValue(ui->iAnalogOutput2->Value() + 0.1);
}
