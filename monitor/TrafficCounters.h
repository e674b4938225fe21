#pragma once

// The line's counters since the port was opened or since the operator reset them: requests,
// replies good and bad by kind, poll ticks whose read got no answer before the next tick, how
// writes ended, and the reply time (last, median, worst) from a read request to the delivery
// that answered it.

#include "PollCycle.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv9 {

class TrafficCounters
{
public:
    void Reset();

    // A poll tick: a read sent at the previous tick that nothing answered counts as a tick
    // without an answer.
    void PollTick();
    void ReadSent();
    void WriteSent();
    // Every delivery, piece by piece; `at` on the same clock as the pieces' RequestSentAt.
    void Delivery(const ReceiveOutcome &outcome, Millis at);
    void WriteEnded(const WriteOutcome &outcome);

    std::uint64_t Requests() const { return m_reads; }
    std::uint64_t WritesSent() const { return m_writes; }
    std::uint64_t Deliveries() const { return m_deliveries; }
    std::uint64_t GoodReplies() const { return Count(PieceKind::Stored); }
    std::uint64_t Count(PieceKind kind) const { return m_pieces[std::size_t(kind)]; }
    // Every piece that was neither stored nor a write's answer.
    std::uint64_t BadReplies() const;
    std::uint64_t TicksWithoutAnswer() const { return m_ticksWithoutAnswer; }
    std::uint64_t Writes(WriteEnd end) const { return m_writeEnds[std::size_t(end)]; }

    // Reply times in milliseconds, of the good replies stored.
    std::optional<double> LastReplyMs() const { return m_last; }
    std::optional<double> MedianReplyMs() const;
    std::optional<double> WorstReplyMs() const { return m_worst; }

private:
    void AddReplyTime(Millis ms);

    std::uint64_t m_reads = 0;
    std::uint64_t m_writes = 0;
    std::uint64_t m_deliveries = 0;
    std::uint64_t m_ticksWithoutAnswer = 0;
    bool m_readUnanswered = false;
    std::array<std::uint64_t, 17> m_pieces{};
    std::array<std::uint64_t, 4> m_writeEnds{};
    std::optional<double> m_last;
    std::optional<double> m_worst;
    // Reply times by whole millisecond up to the 2 s after which a reply is given up: the median
    // of a night's replies without keeping each one.
    std::vector<std::uint32_t> m_histogram;
    std::uint64_t m_replies = 0;
};

} // namespace kv9
