/*
 * Adapts the line engine to what the plant link expects. Questions and writes from the link go
 * straight to the engine, while Connect turns engine signals into calls on the link: stored
 * blocks, lost controllers, a vanished port and the fate of writes. Apart from the engine pointer,
 * only the list of other addresses given at construction is kept.
 */
#include "EnginePlantLine.h"

#include <QDateTime>

#include <algorithm>

EnginePlantLine::EnginePlantLine(LineEngine *engine, std::vector<std::uint8_t> others)
    : Engine(engine), Others(std::move(others))
{
}

bool EnginePlantLine::PortOpen() const
{
    return Engine->IsOpen();
}

// The shown controller is tested first, so its live state wins even if the schedule also holds a
// record for that address. An address known to neither gives nullopt.
std::optional<EnginePlantLine::Registers> EnginePlantLine::RegistersOf(std::uint8_t address) const
{
    if (Engine->SlaveAddress() == address)
        return Engine->State().RegisterImage;
    if (const kv9::ControllerRecord *record = Engine->Schedule().Record(address))
        return record->Registers;
    return std::nullopt;
}

std::vector<std::uint8_t> EnginePlantLine::Controllers() const
{
    std::vector<std::uint8_t> all = Others;
    if (const auto shown = Engine->SlaveAddress())
        all.push_back(*shown);
    // unique drops only neighbouring duplicates, so the sort must come first: others 3, 1, 2 with
    // 2 shown become 1, 2, 2, 3 and then 1, 2, 3.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

bool EnginePlantLine::WritePending() const
{
    return Engine->State().WritePending != 0;
}

void EnginePlantLine::IssueWrite(std::uint8_t address, std::uint8_t reg, double value)
{
    Engine->IssueWriteTo(address, reg, value);
}

// Call once per link: lambda connections are not checked for duplicates, so a second call would
// report every event twice. One handler captures `this`, so the adapter must live as long as the
// connections.
void EnginePlantLine::Connect(kv9::mqtt::PlantLink *link)
{
    const auto wall = [] { return QDateTime::currentMSecsSinceEpoch(); };
    QObject::connect(Engine, &LineEngine::BlockStored, link,
                     [link, wall](std::uint8_t phase, std::uint8_t address, kv9::Millis) {
                         link->BlockStored(address, phase, wall());
                     });
    // Address comes before phase here, the reverse of BlockStored above; both are the same integer
    // type, so a swap would compile unnoticed.
    QObject::connect(Engine, &LineEngine::ControllerBlockStored, link,
                     [link, wall](std::uint8_t address, std::uint8_t phase, kv9::Millis) {
                         link->BlockStored(address, phase, wall());
                     });
    QObject::connect(Engine, &LineEngine::LinkChanged, link,
                     [this, link](kv9::LinkEvent event, kv9::Millis) {
                         if (event == kv9::LinkEvent::Lost && Engine->SlaveAddress())
                             link->ControllerLost(*Engine->SlaveAddress());
                     });
    QObject::connect(Engine, &LineEngine::ControllerPresenceChanged, link,
                     [link](std::uint8_t address, kv9::Presence presence, kv9::Millis) {
                         if (presence == kv9::Presence::Offline)
                             link->ControllerLost(address);
                     });
    QObject::connect(Engine, &LineEngine::PortLost, link,
                     [link](const QString &, const QString &) { link->PortGone(); });
    QObject::connect(Engine, &LineEngine::PortClosed, link, [link] { link->PortGone(); });
    QObject::connect(Engine, &LineEngine::DeliveryJudged, link,
                     [link](const QByteArray &bytes, const kv9::ReceiveOutcome &outcome, kv9::Millis) {
                         // One delivery can hold several pieces. A Modbus RTU frame starts with
                         // the slave address, hence the byte at the piece's offset.
                         for (const kv9::Piece &piece : outcome.Pieces) {
                             const auto address = std::uint8_t(bytes[qsizetype(piece.Offset)]);
                             switch (piece.Kind) {
                             case kv9::PieceKind::EchoConfirmed:
                             case kv9::PieceKind::EchoOfEarlierWrite:
                                 // nullopt marks an accepted write; a refusal passes its code
                                 // instead. Late answers to earlier writes are reported the same
                                 // way.
                                 link->WriteAnswered(address, piece.Register, piece.Value, std::nullopt);
                                 break;
                             case kv9::PieceKind::WriteRefused:
                             case kv9::PieceKind::RefusalOfEarlierWrite:
                                 link->WriteAnswered(address, piece.Register, piece.Value, piece.Code);
                                 break;
                             default:
                                 break;
                             }
                         }
                     });
    QObject::connect(Engine, &LineEngine::WriteFinished, link,
                     [link](const kv9::WriteOutcome &outcome, kv9::Millis) { link->WriteEnded(outcome); });
}
