/*
 * Counts the traffic twice over: as totals of the line and per controller in a map keyed by slave
 * address, where Of creates an entry on first use. ReadSent raises a flag, Delivery clears it when
 * an answer comes, and PollTick turns a flag still standing into a missed answer. PollTick
 * therefore has to run before the next ReadSent. Requests of the schedule bypass the flag, since
 * their expiry is reported separately.
 */
#include "TrafficCounters.h"

#include "MonitorWording.h"

#include <algorithm>

namespace kv9 {

// Kinds and ends are used directly as array indexes. Both checks rely on Unjudged and NotSent
// being the last enumerators; a new one belongs before them, with the array enlarged.
static_assert(std::size_t(PieceKind::Unjudged) + 1 == 17,
              "a kind of piece was added: size the counters for it");
static_assert(std::size_t(WriteEnd::NotSent) + 1 == 4);

void ReplyTimes::Add(Millis ms)
{
    // Clamping keeps the index from going negative and the histogram at no more than
    // ReplyGivenUpAfter + 1 slots.
    const Millis clamped = std::clamp<Millis>(ms, 0, ReplyGivenUpAfter);
    m_last = double(clamped);
    m_worst = std::max(m_worst.value_or(0.0), double(clamped));
    if (m_histogram.size() <= std::size_t(clamped))
        m_histogram.resize(std::size_t(clamped) + 1);
    ++m_histogram[std::size_t(clamped)];
    ++m_count;
}

std::optional<double> ReplyTimes::Median() const
{
    if (m_count == 0)
        return std::nullopt;
    // The middle value, or the mean of the two middle ones.
    const std::uint64_t lower = (m_count - 1) / 2;
    // Ranks count from 0: 5 replies give 2 and 2, 4 replies give 1 and 2.
    const std::uint64_t upper = m_count / 2;
    std::optional<double> low;
    std::uint64_t seen = 0;
    for (std::size_t ms = 0; ms < m_histogram.size(); ++ms) {
        // For 10, 10, 20 and 30 ms the ranks are 1 and 2. At 10 seen is 2, which sets low; at 20
        // it is 3, so the result is (10 + 20) / 2 = 15.
        seen += m_histogram[ms];
        if (!low && seen > lower)
            low = double(ms);
        if (seen > upper)
            return (*low + double(ms)) / 2;
    }
    return low;
}

bool IsBadReply(PieceKind kind)
{
    switch (kind) {
    case PieceKind::Stored:
    case PieceKind::EchoConfirmed:
    case PieceKind::WriteRefused:
    case PieceKind::EchoOfEarlierWrite:
    case PieceKind::RefusalOfEarlierWrite:
    case PieceKind::NotStoredDuringWrite:
        return false;
    // A kind not listed above counts as bad, so a new good kind must be added there.
    default:
        return true;
    }
}

void TrafficCounters::Reset()
{
    *this = TrafficCounters();
}

void TrafficCounters::PollTick()
{
    if (m_readUnanswered) {
        ++m_ticksWithoutAnswer;
        ++Of(m_lastReadAddress).NoReplies;
    }
    m_readUnanswered = false;
}

void TrafficCounters::ReadSent(std::uint8_t address)
{
    ++m_reads;
    m_readUnanswered = true;
    m_lastReadAddress = address;
    ++Of(address).Requests;
}

void TrafficCounters::WriteSent()
{
    ++m_writes;
}

void TrafficCounters::Reply(std::uint8_t address, PieceKind kind, std::optional<Millis> replyMs)
{
    ++m_pieces[std::size_t(kind)];
    ControllerCounters &c = Of(address);
    if (kind == PieceKind::Stored) {
        ++c.Replies;
        if (replyMs) {
            m_times.Add(*replyMs);
            c.Times.Add(*replyMs);
        }
    } else if (IsBadReply(kind)) {
        ++c.Errors;
    }
}

void TrafficCounters::Delivery(const std::uint8_t *bytes, std::size_t length,
                               const ReceiveOutcome &outcome, Millis at)
{
    ++m_deliveries;
    for (const Piece &p : outcome.Pieces) {
        // A bad reply tied to a phase also ends the wait: it counts as an error, not as silence.
        if (p.Phase && p.Kind != PieceKind::Late)
            m_readUnanswered = false;
        std::optional<Millis> replyMs;
        if (p.RequestSentAt)
            replyMs = at - *p.RequestSentAt;
        // Bytes past what was handed have no address to be counted under; the line still counts
        // them.
        if (p.Offset < length) {
            Reply(bytes[p.Offset], p.Kind, replyMs);
        } else {
            ++m_pieces[std::size_t(p.Kind)];
            if (p.Kind == PieceKind::Stored && replyMs)
                m_times.Add(*replyMs);
        }
    }
}

void TrafficCounters::WriteEnded(const WriteOutcome &outcome)
{
    ++m_writeEnds[std::size_t(outcome.End)];
}

void TrafficCounters::OverviewRequestSent(const LineRequest &request)
{
    ++m_reads;
    ++Of(request.Address).Requests;
}

void TrafficCounters::OverviewReply(const std::uint8_t *frame, std::size_t length,
                                    const ReplyJudgement &judgement)
{
    // Without a first byte there is no address to count under, so nothing is counted.
    if (length == 0)
        return;
    Reply(frame[0], OverviewPieceKind(frame, length, judgement), judgement.ReplyTime);
}

void TrafficCounters::OverviewRequestExpired(const LineRequest &request)
{
    ++Of(request.Address).NoReplies;
}

std::uint64_t TrafficCounters::BadReplies() const
{
    std::uint64_t bad = 0;
    for (std::size_t k = 0; k < m_pieces.size(); ++k) {
        if (IsBadReply(PieceKind(k)))
            bad += m_pieces[k];
    }
    return bad;
}

const ControllerCounters *TrafficCounters::Controller(std::uint8_t address) const
{
    // A lookup with find adds no entry for an unknown address. Reset discards the entries, so a
    // pointer returned here must not be kept across it.
    const auto it = m_controllers.find(address);
    return it == m_controllers.end() ? nullptr : &it->second;
}

std::vector<std::uint8_t> TrafficCounters::AddressesAsked() const
{
    std::vector<std::uint8_t> asked;
    for (const auto &[address, c] : m_controllers) {
        // A reply alone can create an entry, under whatever address it claims; such entries have
        // no requests and are left out.
        if (c.Requests > 0)
            asked.push_back(address);
    }
    return asked;
}

} // namespace kv9
