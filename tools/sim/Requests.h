#pragma once

#include "Faults.h"

#include <optional>
#include <span>
#include <vector>

namespace kv9::sim {

// The requests as they come off the line, cut into whole frames by the lengths their function
// codes give. A pseudo-terminal keeps no timing between bytes, so the silence that ends a frame
// on a real line is only the last resort: a frame still coming in is held back until it is
// whole, or until the line has been quiet for PartQuiet; then what came is taken as one frame,
// which is also how a request of a function whose length is not known here ends.
class RequestFramer
{
public:
    // Bytes as they come off the line.
    void Receive(TimePoint now, std::span<const std::uint8_t> bytes);

    struct Frame
    {
        Bytes Data;
        TimePoint End; // when its last byte came in
    };
    // The frames that are whole by `now`, in the order they came.
    std::vector<Frame> TakeFrames(TimePoint now);

    std::optional<TimePoint> NextDeadline() const;
    // The line has gone away: nothing of what came in is answered any more.
    void Clear();

    // Well within the 100 ms silence that would end a frame on the panel's side.
    static constexpr Millis PartQuiet{20};

private:
    Bytes m_buffer;
    TimePoint m_lastByte{};
};

} // namespace kv9::sim
