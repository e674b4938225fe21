/*
 * Works out how long bytes occupy a serial line and keeps a running account of busy time,
 * transfers and overlaps.
 */
#include "Wire.h"

#include <algorithm>

namespace kv9::sim {

int CharacterBits(const CharacterFormat &format)
{
    // The leading 1 is the start bit: 8 data bits, parity and one stop bit make 11.
    return 1 + format.DataBits + (format.Parity ? 1 : 0) + format.StopBits;
}

Clock::duration WireTime(const CharacterFormat &format, std::size_t bytes)
{
    if (format.Baud == 0)
        return Clock::duration{0};
    const auto bits = static_cast<std::uint64_t>(bytes) * static_cast<std::uint64_t>(CharacterBits(format));
    // To the nanosecond: a 25-byte reply at 19200 baud is 14.32 ms, which milliseconds would round.
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(bits * 1'000'000'000ull / format.Baud));
}

void WireAccount::Carry(TimePoint start, TimePoint end, Direction direction)
{
    ++(direction == Direction::Request ? m_requests : m_replies);
    if (m_any && start < m_until)
        ++m_overlaps;
    // Time already counted is left out: 0 to 10 ms, then 6 to 14 ms, adds 10 + 4 ms.
    const TimePoint from = m_any ? std::max(start, m_until) : start;
    if (end > from)
        m_busy += end - from;
    m_until = m_any ? std::max(m_until, end) : end;
    m_any = true;
}

} // namespace kv9::sim
