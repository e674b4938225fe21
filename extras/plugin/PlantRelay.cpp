/*
 * Carries the line's events to the broker link and the broker's commands back to the operator. The
 * host's reports of deliveries, ended writes, lost controllers and a closed port go straight to
 * the owned link, while the callbacks set in the constructor turn each remote command into a
 * monitor line and, for the controller on the panel, a status text. Start sets the link going and
 * the destructor stops it.
 */
#include "PlantRelay.h"

#include "IsoTime.h"
#include "MonitorWording.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

namespace {

// Shifts UTC milliseconds by the zone's offset at that same moment, so a change of offset is
// followed. An offset of 480 minutes adds 28,800,000 ms.
std::int64_t LocalNowMs()
{
    const std::int64_t wall = QDateTime::currentMSecsSinceEpoch();
    return wall + std::int64_t(kv9::SystemTimeZone().OffsetMinutesAt(wall)) * 60'000;
}

} // namespace

PlantRelay::PlantRelay(ExtrasHost *host, kv9::mqtt::PlantLink::Settings settings,
                       std::function<void(const kv9::MonitorLine &)> emitLine)
    : Host(host), EmitLine(std::move(emitLine)),
      Link(std::make_unique<kv9::mqtt::PlantLink>(std::move(settings), host->LineForPlant()))
{
    kv9::mqtt::PlantCallbacks tell;
    tell.CommandIssued = [this](const kv9::mqtt::RemoteCommand &command) {
        Tell(command.Address, kv9::mqtt::RemoteWriteIssuedText(command));
    };
    tell.CommandEnded = [this](std::uint8_t address, const kv9::mqtt::CommandResult &result) {
        // Built now and copied into the lambda, because `result` is a reference that need not last
        // until the event loop runs the timer. With `this` as context, the call is dropped if the
        // relay is gone by then.
        const std::string text = kv9::mqtt::RemoteWriteEndText(address, result);
        // After the line's own word on the write, which the same step may still give.
        QTimer::singleShot(0, this, [this, address, text] { Tell(address, text); });
    };
    tell.Connected = [this] { Host->ShowStatus(QStringLiteral("已连接 MQTT 服务器")); };
    tell.Disconnected = [this](const QString &why) {
        Host->ShowStatus(QStringLiteral("MQTT 服务器连接中断：%1").arg(why));
    };
    Link->SetCallbacks(std::move(tell));
}

PlantRelay::~PlantRelay()
{
    Link->Stop();
}

QString PlantRelay::Start()
{
    return Link->Start();
}

void PlantRelay::Tell(std::uint8_t address, const std::string &text)
{
    if (EmitLine) {
        kv9::MonitorLine line;
        line.LocalMs = LocalNowMs();
        line.Meaning = text;
        EmitLine(line);
    }
    // The status line speaks of the controller on the panel; the others are the monitor's.
    if (Host->SlaveAddress() == address)
        Host->ShowStatus(QString::fromStdString(text));
}

void PlantRelay::ShownStored(std::uint8_t address)
{
    // A change of address means the earlier controller left the panel. It is reported lost unless
    // the line still polls it; the first block ever has no predecessor to report.
    if (LastShown && *LastShown != address) {
        const std::vector<std::uint8_t> polled = Host->LineForPlant()->Controllers();
        if (std::find(polled.begin(), polled.end(), *LastShown) == polled.end())
            Link->ControllerLost(*LastShown);
    }
    LastShown = address;
}

void PlantRelay::Delivery(const std::uint8_t *bytes, std::size_t length,
                          const kv9::ReceiveOutcome &outcome, std::int64_t wallMs)
{
    Link->Delivery(bytes, length, outcome);
    for (const kv9::Piece &p : outcome.Pieces) {
        // The offset check guards the read of `bytes[p.Offset]`, which is taken as the address,
        // and the phase must be present before it is dereferenced.
        if (p.Kind != kv9::PieceKind::Stored || !p.Phase || p.Offset >= length)
            continue;
        ShownStored(bytes[p.Offset]);
        Link->BlockStored(bytes[p.Offset], *p.Phase, wallMs);
    }
}

void PlantRelay::WriteEnded(const kv9::WriteOutcome &outcome)
{
    Link->WriteEnded(outcome);
}

void PlantRelay::LinkChanged(kv9::LinkEvent event, std::uint8_t address)
{
    if (event == kv9::LinkEvent::Lost)
        Link->ControllerLost(address);
}

void PlantRelay::ControllerStored(std::uint8_t address, std::uint8_t phase, std::int64_t wallMs)
{
    Link->BlockStored(address, phase, wallMs);
}

void PlantRelay::ControllerLink(std::uint8_t address, bool up)
{
    if (!up)
        Link->ControllerLost(address);
}

void PlantRelay::PortChanged(bool open)
{
    if (!open)
        Link->PortGone();
}
