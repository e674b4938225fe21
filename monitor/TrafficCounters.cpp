#include "TrafficCounters.h"

#include <algorithm>

namespace kv9 {

static_assert(std::size_t(PieceKind::Unjudged) + 1 == 17,
              "a kind of piece was added: size the counters for it");
static_assert(std::size_t(WriteEnd::NotSent) + 1 == 4);

void TrafficCounters::Reset()
{
    *this = TrafficCounters();
}

void TrafficCounters::PollTick()
{
    if (m_readUnanswered)
        ++m_ticksWithoutAnswer;
    m_readUnanswered = false;
}

void TrafficCounters::ReadSent()
{
    ++m_reads;
    m_readUnanswered = true;
}

void TrafficCounters::WriteSent()
{
    ++m_writes;
}

void TrafficCounters::Delivery(const ReceiveOutcome &outcome, Millis at)
{
    ++m_deliveries;
    for (const Piece &p : outcome.Pieces) {
        ++m_pieces[std::size_t(p.Kind)];
        if (p.Phase && p.Kind != PieceKind::Late)
            m_readUnanswered = false;
        if (p.Kind == PieceKind::Stored && p.RequestSentAt)
            AddReplyTime(at - *p.RequestSentAt);
    }
}

void TrafficCounters::WriteEnded(const WriteOutcome &outcome)
{
    ++m_writeEnds[std::size_t(outcome.End)];
}

std::uint64_t TrafficCounters::BadReplies() const
{
    std::uint64_t bad = 0;
    for (std::size_t k = 0; k < m_pieces.size(); ++k) {
        switch (PieceKind(k)) {
        case PieceKind::Stored:
        case PieceKind::EchoConfirmed:
        case PieceKind::WriteRefused:
        case PieceKind::EchoOfEarlierWrite:
        case PieceKind::RefusalOfEarlierWrite:
        case PieceKind::NotStoredDuringWrite:
            break;
        default:
            bad += m_pieces[k];
        }
    }
    return bad;
}

void TrafficCounters::AddReplyTime(Millis ms)
{
    const Millis clamped = std::clamp<Millis>(ms, 0, ReplyGivenUpAfter);
    m_last = double(clamped);
    m_worst = std::max(m_worst.value_or(0.0), double(clamped));
    if (m_histogram.size() <= std::size_t(clamped))
        m_histogram.resize(std::size_t(clamped) + 1);
    ++m_histogram[std::size_t(clamped)];
    ++m_replies;
}

std::optional<double> TrafficCounters::MedianReplyMs() const
{
    if (m_replies == 0)
        return std::nullopt;
    // The middle value, or the mean of the two middle ones.
    const std::uint64_t lower = (m_replies - 1) / 2;
    const std::uint64_t upper = m_replies / 2;
    std::optional<double> low;
    std::uint64_t seen = 0;
    for (std::size_t ms = 0; ms < m_histogram.size(); ++ms) {
        seen += m_histogram[ms];
        if (!low && seen > lower)
            low = double(ms);
        if (seen > upper)
            return (*low + double(ms)) / 2;
    }
    return low;
}

} // namespace kv9
