#pragma once

// The panel's line on the plant's broker: the plant link of kv9-line, told what the panel's
// line does through the extras interface (the plugin never touches the engine), and saying on
// the status line and in the monitor what each command from the broker did.

#include "ExtrasInterface.h"
#include "MonitorWording.h"
#include "PlantLink.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class PlantRelay : public QObject
{
    Q_OBJECT

public:
    // `emitLine`: a line for the monitor and the trace file.
    PlantRelay(ExtrasHost *host, kv9::mqtt::PlantLink::Settings settings,
               std::function<void(const kv9::MonitorLine &)> emitLine);
    // A clean stop: "offline" for the line and every available controller.
    ~PlantRelay() override;

    QString Start();

    void Delivery(const std::uint8_t *bytes, std::size_t length, const kv9::ReceiveOutcome &outcome,
                  std::int64_t wallMs);
    void WriteEnded(const kv9::WriteOutcome &outcome);
    void LinkChanged(kv9::LinkEvent event, std::uint8_t address);
    void ControllerStored(std::uint8_t address, std::uint8_t phase, std::int64_t wallMs);
    void ControllerLink(std::uint8_t address, bool up);
    void PortChanged(bool open);

private:
    void Tell(std::uint8_t address, const std::string &text);
    void ShownStored(std::uint8_t address);

    ExtrasHost *Host;
    std::function<void(const kv9::MonitorLine &)> EmitLine;
    std::unique_ptr<kv9::mqtt::PlantLink> Link;
    // The controller whose values the panel showed last: no longer polled once it is neither
    // shown nor listed.
    std::optional<std::uint8_t> LastShown;
};
