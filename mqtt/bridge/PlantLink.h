#pragma once

// A line's controllers on the plant's MQTT broker: the line's status, each controller's
// availability and state (retained), Home Assistant's discovery, and, where the plant allowed it,
// commands from the broker written through the line's own write path, each answered with its
// outcome on kv9/<line>/<a>/result.
//
// The line is whatever gives a PlantLine: kv9-line's engine, or the panel's extras, which see
// the engine only through the panel. Its owner tells the link what happened on the line (a block
// stored, a controller lost, the port gone, a write answered or ended); the link decides with the
// rules of mqtt/ (LineBoard, CommandQueue, DecideCommand) and publishes. Everything runs on the
// thread the link lives on, the line's; the broker connection never waits for the network.

#include "Commands.h"
#include "LineBoard.h"
#include "MqttLink.h"
#include "PanelState.h"
#include "PlantLine.h"
#include "PlantOptions.h"
#include "PlantService.h"
#include "PollCycle.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv9::mqtt {

class PlantLink : public QObject, public PlantService
{
    Q_OBJECT

public:
    struct Settings
    {
        MqttLink::Settings Broker;
        std::string Line;
        // --mqtt-writes; empty: nothing is subscribed and no message can cause a write.
        std::vector<NamedWrite> Writes;
        // --mqtt-discovery; empty: no discovery messages.
        std::string DiscoveryPrefix;
    };

    // The settings the command line's options give.
    static Settings SettingsOf(const PlantOptions &options, const std::string &lineName);

    PlantLink(Settings settings, PlantLine *line, QObject *parent = nullptr);
    ~PlantLink() override;

    void SetCallbacks(PlantCallbacks callbacks) override { Tell = std::move(callbacks); }
    // Starts connecting and returns at once: empty, or why the settings cannot work.
    QString Start() override;
    // A clean stop: every available controller and the line told "offline", then a goodbye.
    void Stop() override;
    bool IsConnected() const;

    // What happened on the line, from its owner, in the order it happened. `wallMs` is the
    // wall-clock time of the event in milliseconds since 1970 UTC.
    void BlockStored(std::uint8_t address, std::uint8_t phase, std::int64_t wallMs) override;
    void ControllerLost(std::uint8_t address) override;
    void PortGone() override;
    // A delivery's piece answered a write to `address`: an echo, or a refusal with its code.
    void WriteAnswered(std::uint8_t address, std::uint8_t reg, std::uint16_t word,
                       std::optional<std::uint8_t> code);
    // A delivery judged by the shown controller's rules: its write echoes and refusals.
    void Delivery(const std::uint8_t *bytes, std::size_t length,
                  const ReceiveOutcome &outcome) override;
    // The line's ending of the last write it sent (WriteFinished).
    void WriteEnded(const WriteOutcome &outcome) override;

private:
    void OnConnected();
    void OnMessage(const QString &topic, const QByteArray &payload);
    void PublishAvailability(std::uint8_t address, bool online);
    void PublishState(std::uint8_t address, std::int64_t wallMs);
    void PublishDiscovery();
    void Finish(std::uint8_t address, const CommandResult &result);
    void IssueNext();
    Millis Now() const { return Millis(Uptime.elapsed()); }

    Settings Config;
    PlantLine *Line;
    MqttLink *Link;
    LineBoard Board;
    CommandQueue Commands;
    QElapsedTimer Uptime;
    bool IssueQueued = false;
    PlantCallbacks Tell;
};

} // namespace kv9::mqtt
