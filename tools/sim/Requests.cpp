/*
 * Cuts the incoming byte stream into request frames, divides them between the engine and answers
 * made on the spot, and keeps one queue of turns so that replies stay in request order. Receive
 * just buffers; Route does the cutting and adds the turns, EngineReplied removes the engine's, and
 * TakeAnswers releases what has reached the front. The buffer and the turns last from call to call
 * until Clear.
 */
#include "Requests.h"

#include <algorithm>

namespace kv9::sim {

void RequestRouter::Receive(TimePoint now, std::span<const std::uint8_t> bytes)
{
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    m_lastByte = now;
}

RequestRouter::Routed RequestRouter::Route(TimePoint now, const FaultInjector &faults)
{
    Routed routed;
    const auto passAll = [&] {
        routed.ToEngine.insert(routed.ToEngine.end(), m_buffer.begin(), m_buffer.end());
        m_buffer.clear();
    };
    while (!m_buffer.empty()) {
        const std::size_t length = RequestFrameLength(m_buffer);
        if (length == UnknownLength) {
            passAll();
            break;
        }
        if (length == 0 || length > m_buffer.size()) {
            if (now - m_lastByte >= PartQuiet)
                passAll();
            break;
        }
        const auto end = m_buffer.begin() + static_cast<std::ptrdiff_t>(length);
        const Bytes frame(m_buffer.begin(), end);
        m_buffer.erase(m_buffer.begin(), end);
        if (auto answer = faults.OnRequest(frame)) {
            m_turns.push_back({std::move(answer), now});
            routed.Refused.push_back(frame);
            continue;
        }
        routed.ToEngine.insert(routed.ToEngine.end(), frame.begin(), frame.end());
        // The engine answers a good frame for its own address, and nothing else.
        if (frame[0] == m_slave && HasGoodRtuCrc(frame))
            m_turns.push_back({std::nullopt, now});
    }
    return routed;
}

void RequestRouter::EngineReplied(TimePoint now)
{
    // Turns given up on go first, or this reply would be credited to a request the engine had
    // thrown away.
    while (!m_turns.empty() && Stale(m_turns.front(), now))
        m_turns.pop_front();
    const auto owed =
        std::find_if(m_turns.begin(), m_turns.end(), [](const Turn &turn) { return !turn.Answer; });
    if (owed != m_turns.end())
        m_turns.erase(owed);
}

std::vector<Bytes> RequestRouter::TakeAnswers(TimePoint now)
{
    std::vector<Bytes> answers;
    // With the turns engine, answer, answer, nothing comes out; once EngineReplied has removed the
    // first, both answers come out together.
    while (!m_turns.empty()) {
        Turn &front = m_turns.front();
        if (front.Answer)
            answers.push_back(std::move(*front.Answer));
        else if (!Stale(front, now))
            break;
        m_turns.pop_front();
    }
    return answers;
}

std::optional<TimePoint> RequestRouter::NextDeadline() const
{
    std::optional<TimePoint> next;
    if (!m_buffer.empty())
        next = m_lastByte + PartQuiet;
    const bool answerWaits = std::any_of(m_turns.begin(), m_turns.end(),
                                         [](const Turn &turn) { return turn.Answer.has_value(); });
    // An engine turn needs a wake-up just while an answer is queued behind it; otherwise a later
    // EngineReplied or TakeAnswers drops it in passing.
    if (answerWaits && !m_turns.front().Answer) {
        const TimePoint giveUp = m_turns.front().Since + EngineGiveUp;
        if (!next || giveUp < *next)
            next = giveUp;
    }
    return next;
}

void RequestRouter::Clear()
{
    m_buffer.clear();
    m_turns.clear();
}

} // namespace kv9::sim
