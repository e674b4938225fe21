/*
 * Turns the line engine's signals into printed lines, history rows, trace lines and an exit code.
 * The constructor configures the engine and connects its signals; Start then opens the trace, the
 * port and the history and chooses one mode: scan, one write, one cycle or endless polling. Stored
 * blocks gather per controller until all four phases are in, and then PrintCycle prints a line.
 * Scan, write and single-cycle runs end themselves through Stop, which closes things in order and
 * hands the code to Exit. Once Stopping is set, the handlers may still record but print nothing
 * more.
 */
#include "LineProgram.h"

#include "Commands.h"
#include "Display.h"
#include "EnginePlantLine.h"
#include "PlantWiring.h"
#include "HistoryRow.h"
#include "HistoryStore.h"
#include "IsoTime.h"
#include "MonitorLines.h"
#include "PlantModule.h"
#include "PortTexts.h"
#include "StateJson.h"
#include "TraceFile.h"

#include <QDateTime>
#include <QSettings>
#include <QTimer>

namespace {

std::int64_t WallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Shifts a UTC time by the zone's offset at that very moment, so a change to summer time is
// followed: an offset of 120 minutes adds 7,200,000 ms. The result is for trace lines only; the
// history gets the unshifted WallMs.
std::int64_t LocalMs(std::int64_t wallMs)
{
    return wallMs + std::int64_t(kv9::SystemTimeZone().OffsetMinutesAt(wallMs)) * 60'000;
}

QString FromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Any other text, an empty format included, means no parity.
TParity ParityOfFormat(const QString &format)
{
    if (format == QLatin1String("8_E_1"))
        return TParity::Even;
    if (format == QLatin1String("8_O_1"))
        return TParity::Odd;
    return TParity::None;
}

// The readable line's columns: the values an engineer at the cabinet looks at first.
struct Column
{
    const char *title;
    // The index into HistoryRow::Values.
    kv9::HistoryValue value;
    // The minimum width in characters, used for header and values alike so that they line up. None
    // is below the length of its title.
    int width;
};
constexpr Column kColumns[] = {
    {"pv_c", kv9::HvPv, 7},           {"sv_c", kv9::HvSv, 7},
    {"output_pct", kv9::HvOutput, 10}, {"temperature_c", kv9::HvTemperature, 13},
    {"current_r_a", kv9::HvCurrentR, 11}, {"current_s_a", kv9::HvCurrentS, 11},
    {"current_t_a", kv9::HvCurrentT, 11}, {"voltage_v", kv9::HvVoltage, 9},
};

// An outcome as the plant network names it.
const char *OutcomeName(kv9::WriteEnd end)
{
    // NotSent leaves the switch for the return below it, which also covers a value outside the
    // enumeration.
    switch (end) {
    case kv9::WriteEnd::Confirmed:
        return "confirmed";
    case kv9::WriteEnd::Refused:
        return "refused";
    case kv9::WriteEnd::NoAnswer:
        return "no_answer";
    case kv9::WriteEnd::NotSent:
        break;
    }
    return "not_sent";
}

} // namespace

LineProgram::LineProgram(const LineCommandLine &options, std::FILE *out, std::FILE *err,
                         QObject *parent)
    : QObject(parent), Options(options), Out(out), Err(err),
      Engine(std::make_unique<LineEngine>())
{
    Engine->SetPortName(options.port);
    // Without a given rate the engine keeps the one it has.
    if (!options.baud.isEmpty())
        Engine->SetBaudRate(options.baud.toUInt());
    Engine->SetParity(ParityOfFormat(options.format));
    // The cast keeps only the low eight bits, so the number has to be in range before it gets
    // here.
    Engine->SetAddress(options.address.isEmpty() ? 1 : std::uint8_t(options.address.toUInt()));
    // No display clock here: the engine gives pending writes up on its own.
    Engine->ExpireOnPollClock();
    // Nothing here holds the thread longer than a pause after sending, and a line of many
    // controllers makes twenty exchanges a second: the port needs no thread of its own.
    Engine->SetPortIoOnEngineThread(true);

    connect(Engine.get(), &LineEngine::BlockStored, this,
            [this](std::uint8_t phase, std::uint8_t address, kv9::Millis at) {
                BlockStored(phase, address, at);
            });
    connect(Engine.get(), &LineEngine::LinkChanged, this,
            [this](kv9::LinkEvent event, kv9::Millis) { LinkChanged(event); });
    connect(Engine.get(), &LineEngine::WriteFinished, this,
            [this](const kv9::WriteOutcome &outcome, kv9::Millis) { WriteFinished(outcome); });
    connect(Engine.get(), &LineEngine::PortLost, this,
            [this](const QString &name, const QString &reason) {
                std::fprintf(Err, "%s\n", PortText::Lost(name, reason).toUtf8().constData());
                std::fflush(Err);
            });
    connect(Engine.get(), &LineEngine::ControllerBlockStored, this,
            [this](std::uint8_t address, std::uint8_t phase, kv9::Millis) {
                ControllerStored(address, phase);
            });
    connect(Engine.get(), &LineEngine::ControllerPresenceChanged, this,
            [this](std::uint8_t address, kv9::Presence presence, kv9::Millis) {
                ControllerPresence(address, presence);
            });
    connect(Engine.get(), &LineEngine::ScanFinished, this, &LineProgram::ScanDone);
    connect(Engine.get(), &LineEngine::PortBack, this, [this](const QString &name) {
        std::fprintf(Err, "%s\n", PortText::Back(name).toUtf8().constData());
        std::fflush(Err);
    });

    // The trace gets every line the panel's monitor would show.
    connect(Engine.get(), &LineEngine::ReadRequestSent, this,
            [this](const kv9::Frame &frame, std::uint8_t phase, kv9::Millis) {
                // Here and in the handlers below, TraceOut is tested before the line is built:
                // this spares the formatting when nothing is traced, and Trace itself does not
                // test it.
                if (TraceOut)
                    Trace(kv9::ReadSentLine(LocalMs(WallMs()), frame, phase));
            });
    connect(Engine.get(), &LineEngine::WriteRequestSent, this,
            [this](const kv9::Frame &frame, kv9::Millis) {
                if (TraceOut)
                    Trace(kv9::WriteSentLine(LocalMs(WallMs()), frame));
            });
    connect(Engine.get(), &LineEngine::DeliveryJudged, this,
            [this](const QByteArray &bytes, const kv9::ReceiveOutcome &outcome, kv9::Millis at) {
                if (!TraceOut)
                    return;
                // One delivery can give several trace lines; they share one local time, taken once
                // before the loop.
                for (const kv9::MonitorLine &line : kv9::DeliveryLines(
                         LocalMs(WallMs()), reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                         std::size_t(bytes.size()), outcome, at))
                    Trace(line);
            });
    // And those of the other controllers, as the panel's monitor shows them.
    connect(Engine.get(), &LineEngine::OverviewRequestSent, this,
            [this](const kv9::Frame &frame, const kv9::LineRequest &request, kv9::Millis) {
                if (TraceOut)
                    Trace(kv9::OverviewRequestLine(LocalMs(WallMs()), frame, request));
            });
    connect(Engine.get(), &LineEngine::OverviewReplyJudged, this,
            [this](const QByteArray &bytes, const kv9::ReplyJudgement &judgement, kv9::Millis) {
                if (TraceOut)
                    Trace(kv9::OverviewReplyLine(LocalMs(WallMs()),
                                                 reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                                 std::size_t(bytes.size()), judgement));
            });
    connect(Engine.get(), &LineEngine::OverviewRequestExpired, this,
            [this](const kv9::LineRequest &request, kv9::Millis) {
                if (TraceOut)
                    Trace(kv9::OverviewExpiredLine(LocalMs(WallMs()), request));
            });
}

// Defined here because the header only declares the types its unique_ptr members own, and deleting
// them needs the full types. Members go in reverse order of declaration: Plant before PlantSide,
// and PlantSide before the Engine it points to.
LineProgram::~LineProgram() = default;

// On failure this neither calls Stop nor Exit; the caller ends the program. The trace comes first,
// so a bad trace path fails before the port is touched, and the exchanges are traced from the
// start.
bool LineProgram::Start()
{
    if (!Options.trace.isEmpty()) {
        auto trace = std::make_unique<TraceFile>();
        QString error;
        if (!trace->Open(Options.trace, &error)) {
            std::fprintf(Err, "kv9-line: %s\n", error.toUtf8().constData());
            return false;
        }
        // Set only after a successful Open, so a non-null TraceOut means that the file was opened.
        TraceOut = std::move(trace);
    }
    try {
        Engine->Open();
    } catch (const ECommsError &error) {
        // The message gets both the name as typed and the system's name for it.
        const QString typed = Engine->PortName();
        std::fprintf(Err, "kv9-line: 打开串口错误\n%s\n",
                     PortText::OpenFailed(error.reason(), typed, TComm::SystemPortName(typed),
                                          error.detail())
                         .toUtf8()
                         .constData());
        return false;
    }
    if (!Options.history.isEmpty()) {
        // Owned by this object as its QObject parent, hence the plain pointer. Failures come
        // through the signal, connected before Start so that none is missed, and they do not make
        // this method return false.
        History = new HistoryStore(this);
        connect(History, &HistoryStore::Failed, this, [this](const QString &text) {
            // The recording ends; the line goes on, as in the panel.
            std::fprintf(Err, "kv9-line: %s\n", text.toUtf8().constData());
            std::fflush(Err);
        });
        QSettings settings;
        // Thirty days apply when the setting is absent. QSettings finds its store by the
        // organization and application names, which therefore have to be set before this runs.
        History->Start(Options.history, settings.value(QStringLiteral("history/retentionDays"), 30).toInt());
    }

    Engine->SetCommunication(true);
    Engine->SetControllers(Options.controllers);
    if (Options.mqtt.Enabled && !StartPlant())
        return false;
    // The first match wins: a scan goes before a write, and a write before a single cycle. With
    // none of them, polling goes on until something calls Stop.
    if (Options.scan) {
        Engine->StartScan();
    } else if (Options.set) {
        // Kept in a variable because the string_view passed below points into its bytes.
        const QByteArray name = Options.setName.toLatin1();
        const auto write = kv9::NamedWriteFor(std::string_view(name.constData(), name.size()));
        // Checked with the command line already; a name that does not fit cannot come here.
        QTimer::singleShot(0, this,
                           [this, write] { Engine->IssueWrite(write->Register, Options.setValue * write->Factor); });
    } else if (Options.once) {
        OnceDeadline = new QTimer(this);
        OnceDeadline->setSingleShot(true);
        connect(OnceDeadline, &QTimer::timeout, this, [this] {
            // The seconds follow the constant: 5000 / 1000 gives 5.
            std::fprintf(Err, "kv9-line: %d 秒内没有完整的轮询周期\n", OnceTimeoutMs / 1000);
            Stop(1);
        });
        OnceDeadline->start(OnceTimeoutMs);
    }
    return true;
}

// Builds the plant link in the order its parts depend on each other: the adapter around the
// engine, the service that receives a pointer to it, the signal connections, the callbacks, and
// only then the service's own start. PlantSide keeps ownership of the adapter.
bool LineProgram::StartPlant()
{
    PlantSide = std::make_unique<EnginePlantLine>(Engine.get());
    QString error;
    Plant = LoadPlantService(PlantModuleDirs(), Options.mqtt,
                             kv9::mqtt::PlantLineName(Options.mqtt, Options.port), PlantSide.get(),
                             &error);
    if (!Plant) {
        std::fprintf(Err, "kv9-line: %s\n", error.toUtf8().constData());
        return false;
    }
    ConnectPlantLink(Engine.get(), Plant.get(), this);
    // The journal of a service says when the plant network was reached or lost, and every
    // command it gave.
    kv9::mqtt::PlantCallbacks tell;
    // These messages go to Err because Out carries only results, which another program may be
    // parsing.
    tell.Connected = [this] {
        std::fprintf(Err, "kv9-line: 已连接 MQTT 服务器\n");
        std::fflush(Err);
    };
    tell.Disconnected = [this](const QString &why) {
        std::fprintf(Err, "kv9-line: MQTT 服务器连接中断：%s\n", why.toUtf8().constData());
        std::fflush(Err);
    };
    tell.CommandEnded = [this](std::uint8_t address, const kv9::mqtt::CommandResult &result) {
        std::fprintf(Err, "kv9-line: 远程写入 从站 %u：%s\n", unsigned(address),
                     kv9::mqtt::ResultJson(result).c_str());
        std::fflush(Err);
    };
    // Set before Start, so that a connection made during it is reported too.
    Plant->SetCallbacks(std::move(tell));
    // An empty text means success; otherwise it is the reason.
    if (const QString problem = Plant->Start(); !problem.isEmpty()) {
        std::fprintf(Err, "kv9-line: %s\n", problem.toUtf8().constData());
        return false;
    }
    return true;
}

void LineProgram::Stop(int code)
{
    // Only the first call counts, and its code is the one reported. The flag is set before
    // anything is closed, so a handler that runs during the closing and calls Stop again returns
    // here.
    if (Stopping)
        return;
    Stopping = true;
    // The broker hears "offline" from us, not from the will.
    if (Plant)
        Plant->Stop();
    if (History)
        History->Stop();
    Engine->Close();
    std::fflush(Out);
    std::fflush(Err);
    // Exit is empty until SetExit is called. It comes last, after both streams are flushed.
    if (Exit)
        Exit(code);
}

std::string LineProgram::IsoNow() const
{
    return kv9::FormatIsoTime(WallMs(), kv9::SystemTimeZone());
}

// The only writer to Out. It flushes each line because a stream to a pipe or file is normally
// buffered in blocks, and a reader would get the lines late.
void LineProgram::Print(const QString &line)
{
    std::fprintf(Out, "%s\n", line.toUtf8().constData());
    std::fflush(Out);
}

void LineProgram::Trace(const kv9::MonitorLine &line)
{
    TraceOut->Write(FromUtf8(kv9::FormatMonitorLine(line)));
}

// Records each block of the shown controller in every mode, then counts it towards the next
// printed cycle. The row is computed from the whole register image, not from the new block alone.
void LineProgram::BlockStored(std::uint8_t phase, std::uint8_t address, kv9::Millis)
{
    const std::int64_t wall = WallMs();
    const kv9::HistoryRow row = kv9::BuildHistoryRow(
        wall, phase, kv9::ComputeDisplay(Engine->State().RegisterImage), address);
    if (History)
        History->Append(row);
    // A write or scan run prints only its own result, so cycles polled meanwhile are not counted.
    if (Options.set || Options.scan || Stopping)
        return;
    // The mask keeps the index within the four elements. The order of arrival does not matter, and
    // a repeated phase changes nothing: 2, 3, 3, 0, 1 completes the cycle at the 1.
    Stored[phase & 3u] = true;
    if (Stored[0] && Stored[1] && Stored[2] && Stored[3]) {
        Stored = {};
        PrintCycle(Engine->SlaveAddress().value_or(0), Engine->State().RegisterImage);
        // Only the shown controller's cycle ends a single-cycle run; ControllerStored prints the
        // others' without stopping.
        if (Options.once)
            Stop(0);
    }
}

// The counterpart of BlockStored for the other controllers, whose registers are kept in the
// engine's schedule. An address without a record there is ignored altogether.
void LineProgram::ControllerStored(std::uint8_t address, std::uint8_t phase)
{
    const kv9::ControllerRecord *record = Engine->Schedule().Record(address);
    if (!record)
        return;
    // Every controller of the line is recorded under its own address.
    if (History) {
        History->Append(kv9::BuildHistoryRow(WallMs(), phase, kv9::ComputeDisplay(record->Registers),
                                             address));
    }
    if (Options.set || Options.scan || Stopping)
        return;
    std::uint8_t &stored = OthersStored[address];
    // One bit per phase: after phases 0, 1 and 3 the mask is 0x0B, and phase 2 makes it 0x0F, a
    // full cycle.
    stored = static_cast<std::uint8_t>(stored | (1u << (phase & 3u)));
    if (stored == 0x0F) {
        stored = 0;
        PrintCycle(address, record->Registers);
    }
}

void LineProgram::ControllerPresence(std::uint8_t address, kv9::Presence presence)
{
    // Every state but Online counts as down.
    const bool up = presence == kv9::Presence::Online;
    if (History)
        History->Link(WallMs(), up, address);
    if (TraceOut) {
        // PresenceLine may give no line for a change; then nothing is traced.
        if (const auto line = kv9::PresenceLine(LocalMs(WallMs()), address, presence))
            Trace(*line);
    }
    if (Options.set || Options.scan || Stopping)
        return;
    // As for the shown controller: the first answer is no news, a return after a loss is.
    if (up && !OthersLost[address])
        return;
    // Online, Offline, Online prints nothing, then the loss, then the return. The return clears
    // the flag, so a further Online is silent again.
    OthersLost[address] = !up;
    // Drops a half-gathered cycle, so the next row holds no block counted before the change.
    OthersStored[address] = 0;
    PrintLink(address, up);
}

// Prints one address per line and ends the run: code 0 when something answered, 1 when nothing
// did. The second parameter is not used, so addresses found before a cancellation are printed as
// well.
void LineProgram::ScanDone(const QList<quint8> &found, bool)
{
    if (!Options.scan || Stopping)
        return;
    for (quint8 address : found)
        Print(QString::number(address));
    Stop(found.isEmpty() ? 1 : 0);
}

void LineProgram::PrintCycle(std::uint8_t address,
                             const std::array<std::int32_t, kv9::PanelState::RegisterCount> &registers)
{
    // Built afresh from the register image, so the row carries the time of printing, not that of
    // its blocks.
    const kv9::HistoryRow row =
        kv9::BuildHistoryRow(WallMs(), 3, kv9::ComputeDisplay(registers), address);
    if (Options.json) {
        Print(FromUtf8(kv9::StateJson(IsoNow(), address, row)));
        return;
    }
    // The header appears once, before the first table row; a link message can come ahead of it.
    if (!HeaderPrinted) {
        // A negative width pads on the right, a positive one on the left. The title "address" is
        // seven characters long, the width the rows give the number.
        QString header = QStringLiteral("%1  %2").arg(QStringLiteral("time"), -29).arg(QStringLiteral("address"));
        for (const Column &c : kColumns)
            header += QStringLiteral("  %1").arg(QLatin1String(c.title), c.width);
        header += QStringLiteral("  running  alarms");
        Print(header);
        HeaderPrinted = true;
    }
    QString line = QStringLiteral("%1  %2").arg(FromUtf8(IsoNow()), -29).arg(address, 7);
    for (const Column &c : kColumns)
        line += QStringLiteral("  %1").arg(row.Values[c.value], c.width, 'f', 1);
    line += QStringLiteral("  %1").arg(row.Running ? QStringLiteral("RUN") : QStringLiteral("STOP"), 7);
    QStringList alarms;
    // Bit n of AlarmBits stands for name n: 0x05 lists names 0 and 2, joined by a comma. With no
    // bit set the column shows "-", so it is never empty.
    for (std::size_t lamp = 0; lamp < kv9::AlarmLampNames.size(); ++lamp) {
        if (row.AlarmBits & (1u << lamp))
            alarms << QString::fromLatin1(kv9::AlarmLampNames[lamp].data(),
                                          qsizetype(kv9::AlarmLampNames[lamp].size()));
    }
    line += QStringLiteral("  ") + (alarms.isEmpty() ? QStringLiteral("-") : alarms.join(u','));
    Print(line);
}

// Handles the shown controller's link: history and trace get each event in every mode, the output
// only those that are news.
void LineProgram::LinkChanged(kv9::LinkEvent event)
{
    const std::int64_t wall = WallMs();
    const bool up = event == kv9::LinkEvent::Back;
    // The one controller kv9-line polls; its address is always set (1 unless given).
    const std::uint8_t address = Engine->SlaveAddress().value_or(0);
    if (History)
        History->Link(wall, up, address);
    if (TraceOut) {
        if (const auto line = kv9::LinkLine(LocalMs(wall), event, address))
            Trace(*line);
    }
    if (Options.set || Options.scan || Stopping)
        return;
    // A cycle printed after a loss is read wholly after it.
    Stored = {};
    // The first good reply of a run establishes the link: the first cycle's line says so. Only a
    // return after a loss is news of its own.
    if (up && !LinkWasLost)
        return;
    // Unlike OthersLost, this stays set once a loss was seen, so every later Back is printed.
    LinkWasLost = LinkWasLost || !up;
    PrintLink(Engine->SlaveAddress().value_or(0), up);
}

void LineProgram::PrintLink(std::uint8_t address, bool up)
{
    if (Options.json) {
        Print(FromUtf8(kv9::LinkJson(IsoNow(), address, up)));
    } else {
        // The same widths as in PrintCycle, so time and address stand under the table's columns.
        Print(QStringLiteral("%1  %2  %3")
                  .arg(FromUtf8(IsoNow()), -29)
                  .arg(address, 7)
                  .arg(up ? QStringLiteral("通讯恢复") : QStringLiteral("通讯中断")));
    }
}

// Traces the end of any write, but reports and ends the run only when the run was started for a
// write.
void LineProgram::WriteFinished(const kv9::WriteOutcome &outcome)
{
    if (TraceOut) {
        if (const auto line = kv9::WriteEndLine(LocalMs(WallMs()), outcome))
            Trace(*line);
    }
    if (!Options.set || Stopping)
        return;
    if (Options.json) {
        // The value is the number as typed, while register and word come from the outcome. No
        // quotes are added around the strings here, so JsonString has to supply them.
        std::string json = "{\"time\":" + kv9::JsonString(IsoNow()) +
                           ",\"address\":" + std::to_string(Engine->SlaveAddress().value_or(0)) +
                           ",\"name\":" + kv9::JsonString(Options.setName.toStdString()) +
                           ",\"value\":" + QString::number(Options.setValue).toStdString() +
                           ",\"register\":" + std::to_string(outcome.Register) +
                           ",\"word\":" + std::to_string(outcome.Value) +
                           ",\"outcome\":" + kv9::JsonString(OutcomeName(outcome.End));
        // Only a refusal carries a code, so the key is left out otherwise.
        if (outcome.End == kv9::WriteEnd::Refused)
            json += ",\"code\":" + std::to_string(outcome.Code);
        Print(FromUtf8(json + "}"));
    } else {
        Print(FromUtf8(kv9::WriteOutcomeText(outcome)));
    }
    // Each outcome ends the run. A refusal and a missing answer have exit codes of their own, so a
    // script can tell them apart without reading the text.
    switch (outcome.End) {
    case kv9::WriteEnd::Confirmed:
        Stop(0);
        break;
    case kv9::WriteEnd::Refused:
        Stop(LineCommandLine::ExitRefused);
        break;
    case kv9::WriteEnd::NoAnswer:
        Stop(LineCommandLine::ExitNoAnswer);
        break;
    case kv9::WriteEnd::NotSent:
        // The port went away between the open and the write.
        Stop(1);
        break;
    }
}
