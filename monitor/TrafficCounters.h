#pragma once

// The line's counters since the port was opened or since the operator reset them: requests,
// replies good and bad by kind, poll ticks whose read got no answer before the next tick, how
// writes ended, and the reply time (last, median, worst) from a read request to the delivery
// that answered it. The same counts are kept for each controller of the line by its slave
// address, the shown one's and those the schedule asks in the line's idle time.

#include "LineSchedule.h"
#include "PollCycle.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kv9 {

// Reply times in whole milliseconds, bounded by the 2 s after which a reply is given up.
class ReplyTimes
{
public:
    void Add(Millis ms);
    std::optional<double> Last() const { return m_last; }
    std::optional<double> Median() const;
    std::optional<double> Worst() const { return m_worst; }

private:
    std::optional<double> m_last;
    std::optional<double> m_worst;
    // By whole millisecond: the median of a night's replies without keeping each one.
    std::vector<std::uint32_t> m_histogram;
    std::uint64_t m_count = 0;
};

// One controller's share of the line.
struct ControllerCounters
{
    std::uint64_t Requests = 0;
    std::uint64_t Replies = 0; // good replies
    // Replies from it that were not good ones (as TrafficCounters::BadReplies counts them).
    std::uint64_t Errors = 0;
    // Requests nothing answered: the shown controller's poll ticks without an answer, the
    // others' requests given up after their reply window.
    std::uint64_t NoReplies = 0;
    ReplyTimes Times;
};

// Whether a piece of that kind counts as a bad reply: neither stored nor a write's answer.
bool IsBadReply(PieceKind kind);

class TrafficCounters
{
public:
    void Reset();

    // A poll tick: a read sent at the previous tick that nothing answered counts as a tick
    // without an answer.
    void PollTick();
    // A read of the shown controller's cycle, to `address`.
    void ReadSent(std::uint8_t address);
    void WriteSent();
    // Every delivery of the shown controller's cycle, piece by piece (each piece's first byte is
    // the address it came from); `at` on the same clock as the pieces' RequestSentAt.
    void Delivery(const std::uint8_t *bytes, std::size_t length, const ReceiveOutcome &outcome,
                  Millis at);
    void WriteEnded(const WriteOutcome &outcome);
    // The schedule's exchanges with the other controllers: a request, a reply as judged (counted
    // by the kind of piece it amounts to, OverviewPieceKind), a request given up.
    void OverviewRequestSent(const LineRequest &request);
    void OverviewReply(const std::uint8_t *frame, std::size_t length,
                       const ReplyJudgement &judgement);
    void OverviewRequestExpired(const LineRequest &request);

    // Line totals, every controller's.
    std::uint64_t Requests() const { return m_reads; }
    std::uint64_t WritesSent() const { return m_writes; }
    std::uint64_t Deliveries() const { return m_deliveries; }
    std::uint64_t GoodReplies() const { return Count(PieceKind::Stored); }
    std::uint64_t Count(PieceKind kind) const { return m_pieces[std::size_t(kind)]; }
    // Every piece that was neither stored nor a write's answer.
    std::uint64_t BadReplies() const;
    std::uint64_t TicksWithoutAnswer() const { return m_ticksWithoutAnswer; }
    std::uint64_t Writes(WriteEnd end) const { return m_writeEnds[std::size_t(end)]; }

    // Reply times in milliseconds, of the good replies.
    std::optional<double> LastReplyMs() const { return m_times.Last(); }
    std::optional<double> MedianReplyMs() const { return m_times.Median(); }
    std::optional<double> WorstReplyMs() const { return m_times.Worst(); }

    // One controller's counts; none while nothing was sent to it or came from it.
    const ControllerCounters *Controller(std::uint8_t address) const;
    // The addresses requests went to, in order.
    std::vector<std::uint8_t> AddressesAsked() const;

private:
    ControllerCounters &Of(std::uint8_t address) { return m_controllers[address]; }
    void Reply(std::uint8_t address, PieceKind kind, std::optional<Millis> replyMs);

    std::uint64_t m_reads = 0;
    std::uint64_t m_writes = 0;
    std::uint64_t m_deliveries = 0;
    std::uint64_t m_ticksWithoutAnswer = 0;
    bool m_readUnanswered = false;
    std::uint8_t m_lastReadAddress = 0;
    std::array<std::uint64_t, 17> m_pieces{};
    std::array<std::uint64_t, 4> m_writeEnds{};
    ReplyTimes m_times;
    std::map<std::uint8_t, ControllerCounters> m_controllers;
};

} // namespace kv9
