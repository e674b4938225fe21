#include "PlantWiring.h"

#include "LineEngine.h"
#include "PlantLink.h"

#include <QDateTime>

void ConnectPlantLink(LineEngine *engine, kv9::mqtt::PlantLink *link)
{
    const auto wall = [] { return QDateTime::currentMSecsSinceEpoch(); };
    QObject::connect(engine, &LineEngine::BlockStored, link,
                     [link, wall](std::uint8_t phase, std::uint8_t address, kv9::Millis) {
                         link->BlockStored(address, phase, wall());
                     });
    QObject::connect(engine, &LineEngine::ControllerBlockStored, link,
                     [link, wall](std::uint8_t address, std::uint8_t phase, kv9::Millis) {
                         link->BlockStored(address, phase, wall());
                     });
    QObject::connect(engine, &LineEngine::LinkChanged, link,
                     [engine, link](kv9::LinkEvent event, kv9::Millis) {
                         if (event == kv9::LinkEvent::Lost && engine->SlaveAddress())
                             link->ControllerLost(*engine->SlaveAddress());
                     });
    QObject::connect(engine, &LineEngine::ControllerPresenceChanged, link,
                     [link](std::uint8_t address, kv9::Presence presence, kv9::Millis) {
                         if (presence == kv9::Presence::Offline)
                             link->ControllerLost(address);
                     });
    QObject::connect(engine, &LineEngine::PortLost, link,
                     [link](const QString &, const QString &) { link->PortGone(); });
    QObject::connect(engine, &LineEngine::PortClosed, link, [link] { link->PortGone(); });
    QObject::connect(engine, &LineEngine::DeliveryJudged, link,
                     [link](const QByteArray &bytes, const kv9::ReceiveOutcome &outcome, kv9::Millis) {
                         link->Delivery(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                        std::size_t(bytes.size()), outcome);
                     });
    QObject::connect(engine, &LineEngine::WriteFinished, link,
                     [link](const kv9::WriteOutcome &outcome, kv9::Millis) { link->WriteEnded(outcome); });
}
