#pragma once

#include "Faults.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace kv9::sim {

// The panel's requests on their way to the Modbus engine. They are cut into frames so that an
// exception mode can answer a request here, before the engine could act on it (a refused write
// must leave its register alone). An answer made here keeps its place among the engine's
// replies: it waits until every request sent before it has been answered.
class RequestRouter
{
public:
    explicit RequestRouter(std::uint8_t slave) : m_slave(slave) {}

    // Bytes as they come off the line.
    void Receive(TimePoint now, std::span<const std::uint8_t> bytes);

    struct Routed
    {
        Bytes ToEngine;
        std::vector<Bytes> Refused; // the request frames answered here
    };
    // Cuts what has come in into frames and passes on all that the fault mode does not refuse.
    // A frame still coming in is held back until it is whole, or until the line has been quiet
    // for PartQuiet; bytes that make no request the router knows go on as they are.
    Routed Route(TimePoint now, const FaultInjector &faults);

    // The engine has sent a reply: to the oldest request it still owes one.
    void EngineReplied(TimePoint now);
    // The answers made here whose turn has come, oldest first.
    std::vector<Bytes> TakeAnswers(TimePoint now);

    std::optional<TimePoint> NextDeadline() const;
    // The line has gone away: nothing of what came in is answered any more.
    void Clear();

    // Well within the 100 ms silence that would end a frame on the panel's side.
    static constexpr Millis PartQuiet{20};
    // The engine answers in a few milliseconds; a request it never answered (a broken frame it
    // threw away) must not hold the answers behind it for ever.
    static constexpr Millis EngineGiveUp{1000};

private:
    struct Turn
    {
        std::optional<Bytes> Answer; // nothing: the engine's to answer
        TimePoint Since;
    };
    bool Stale(const Turn &turn, TimePoint now) const
    {
        return !turn.Answer && now - turn.Since >= EngineGiveUp;
    }

    std::uint8_t m_slave;
    Bytes m_buffer;
    TimePoint m_lastByte{};
    std::deque<Turn> m_turns; // in request order
};

} // namespace kv9::sim
