/*
 * Forwards the engine's signals to the plant service, turning them into its terms: blocks with a
 * wall-clock time, losses, deliveries and write outcomes.
 */
#include "PlantWiring.h"

#include "LineEngine.h"
#include "PlantService.h"

#include <QDateTime>

// The lambdas hold plain pointers, so the link has to stay alive as long as these signals can
// arrive.
void ConnectPlantLink(LineEngine *engine, kv9::mqtt::PlantService *link, QObject *context)
{
    // Read when a block arrives; the engine's own monotonic time is not passed on.
    const auto wall = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // This signal gives the phase first, the one below the address first. Both are std::uint8_t,
    // so the compiler would not notice a swap.
    QObject::connect(engine, &LineEngine::BlockStored, context,
                     [link, wall](std::uint8_t phase, std::uint8_t address, kv9::Millis) {
                         link->BlockStored(address, phase, wall());
                     });
    QObject::connect(engine, &LineEngine::ControllerBlockStored, context,
                     [link, wall](std::uint8_t address, std::uint8_t phase, kv9::Millis) {
                         link->BlockStored(address, phase, wall());
                     });
    QObject::connect(engine, &LineEngine::LinkChanged, context,
                     [engine, link](kv9::LinkEvent event, kv9::Millis) {
                         // Only a loss is forwarded; after a return, the next stored block is what
                         // the link hears.
                         if (event == kv9::LinkEvent::Lost && engine->SlaveAddress())
                             link->ControllerLost(*engine->SlaveAddress());
                     });
    QObject::connect(engine, &LineEngine::ControllerPresenceChanged, context,
                     [link](std::uint8_t address, kv9::Presence presence, kv9::Millis) {
                         if (presence == kv9::Presence::Offline)
                             link->ControllerLost(address);
                     });
    QObject::connect(engine, &LineEngine::PortLost, context,
                     [link](const QString &, const QString &) { link->PortGone(); });
    // A port closed on purpose and one that was lost are reported alike.
    QObject::connect(engine, &LineEngine::PortClosed, context, [link] { link->PortGone(); });
    QObject::connect(engine, &LineEngine::DeliveryJudged, context,
                     [link](const QByteArray &bytes, const kv9::ReceiveOutcome &outcome, kv9::Millis) {
                         link->Delivery(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                        std::size_t(bytes.size()), outcome);
                     });
    QObject::connect(engine, &LineEngine::WriteFinished, context,
                     [link](const kv9::WriteOutcome &outcome, kv9::Millis) { link->WriteEnded(outcome); });
}
