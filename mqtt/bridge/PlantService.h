#pragma once

// The plant link as a program without the broker library sees it: kv9-line loads the module
// kv9-plant (libmosquitto and the TLS libraries with it) only when --mqtt is given, so that a line
// without the plant network maps none of them. Plain virtual calls and callbacks cross the
// module's edge, no signals.

#include "PlantLine.h"
#include "PollCycle.h"
#include "RemoteWrites.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace kv9::mqtt {

// What the link tells its owner, on the line's thread.
struct PlantCallbacks
{
    std::function<void()> Connected;
    std::function<void(const QString &reason)> Disconnected;
    std::function<void(const RemoteCommand &command)> CommandIssued;
    std::function<void(std::uint8_t address, const CommandResult &result)> CommandEnded;
};

class PlantService
{
public:
    virtual ~PlantService() = default;

    virtual void SetCallbacks(PlantCallbacks callbacks) = 0;
    // Starts connecting and returns at once: empty, or why the settings cannot work.
    virtual QString Start() = 0;
    // A clean stop: every available controller and the line told "offline", then a goodbye.
    virtual void Stop() = 0;

    // What happened on the line, in the order it happened (see PlantLink).
    virtual void BlockStored(std::uint8_t address, std::uint8_t phase, std::int64_t wallMs) = 0;
    virtual void ControllerLost(std::uint8_t address) = 0;
    virtual void PortGone() = 0;
    virtual void Delivery(const std::uint8_t *bytes, std::size_t length,
                          const ReceiveOutcome &outcome) = 0;
    virtual void WriteEnded(const WriteOutcome &outcome) = 0;
};

} // namespace kv9::mqtt
