#pragma once

// The time frames take on a real serial line, which a pseudo-terminal does not have. With
// --wire-time the simulator holds each reply until its last byte would be in, counting the
// request's time on the wire, the turnaround and the reply's own, and keeps account of how long
// the wire carried something, for the line's busy share.

#include "Faults.h"

#include <cstddef>
#include <cstdint>

namespace kv9::sim {

// A line's speed and character format, as the master set them.
struct CharacterFormat
{
    std::uint32_t Baud = 19200;
    int DataBits = 8;
    bool Parity = false;
    int StopBits = 1;
};

// One start bit, the data bits, the parity bit if any, the stop bits.
int CharacterBits(const CharacterFormat &format);
// How long `bytes` characters take on the wire; nothing at a rate of 0 (a hung-up line).
Clock::duration WireTime(const CharacterFormat &format, std::size_t bytes);

// The frames that crossed the wire. Their time is counted once where two would have met (which
// a master that waits for each reply never makes happen), and such a meeting is counted apart.
class WireAccount
{
public:
    enum class Direction
    {
        Request,
        Reply,
    };
    void Carry(TimePoint start, TimePoint end, Direction direction);

    Clock::duration Busy() const { return m_busy; }
    std::uint64_t Requests() const { return m_requests; }
    std::uint64_t Replies() const { return m_replies; }
    std::uint64_t Overlaps() const { return m_overlaps; }

private:
    Clock::duration m_busy{0};
    TimePoint m_until{};
    bool m_any = false;
    std::uint64_t m_requests = 0;
    std::uint64_t m_replies = 0;
    std::uint64_t m_overlaps = 0;
};

} // namespace kv9::sim
