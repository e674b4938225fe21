/*
 * Gathers request bytes and cuts them into frames: Receive appends and notes the time, TakeFrames
 * removes what is complete, and NextDeadline tells when an unfinished rest will be taken as it
 * stands.
 */
#include "Requests.h"

namespace kv9::sim {

void RequestFramer::Receive(TimePoint now, std::span<const std::uint8_t> bytes)
{
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    m_lastByte = now;
}

std::vector<RequestFramer::Frame> RequestFramer::TakeFrames(TimePoint now)
{
    std::vector<Frame> frames;
    while (!m_buffer.empty()) {
        std::size_t length = RequestFrameLength(m_buffer);
        if (length == 0 || length == UnknownLength || length > m_buffer.size()) {
            // With 6 of 8 bytes in, this waits until 20 ms after the last byte, then hands out all
            // 6.
            if (now - m_lastByte < PartQuiet)
                break;
            length = m_buffer.size();
        }
        const auto end = m_buffer.begin() + static_cast<std::ptrdiff_t>(length);
        frames.push_back({Bytes(m_buffer.begin(), end), m_lastByte});
        m_buffer.erase(m_buffer.begin(), end);
    }
    return frames;
}

std::optional<TimePoint> RequestFramer::NextDeadline() const
{
    if (m_buffer.empty())
        return std::nullopt;
    return m_lastByte + PartQuiet;
}

void RequestFramer::Clear()
{
    m_buffer.clear();
}

} // namespace kv9::sim
