#pragma once

#include "Frames.h"
#include "PanelState.h"
#include "PollCycle.h"

#include <cstdint>
#include <optional>

namespace kv9 {

// A value as a register word: rounded to the nearest integer with halves to even, kept as the
// low 16 bits of its two's complement (-1 -> 0xFFFF, -32768 -> 0x8000). Empty when the value is
// not finite or its rounded integer lies outside -32768..65535: such a value does not fit a
// register, and keeping its low bits would write a number nobody typed.
std::optional<std::uint16_t> RegisterWordFromValue(double value);

// What an issued write asks of the window: send Frame now, or nothing with the reason.
struct WriteDecision
{
    bool Send = false;
    Frame Bytes{};
    NotSentReason Reason = NotSentReason::None;
};

// The one step every operator command ends with. Marks a write pending and fills the write slot;
// the frame goes out when the value fits a register, communication is on and the address is a
// slave's. A value that does not fit leaves WriteValue as it was. An unsent write stays pending
// until it expires.
WriteDecision IssueWrite(PanelState &state, std::uint8_t reg, double value, bool communicationOn,
                         std::optional<std::uint8_t> address);

// The port took the write frame at `now`: its echo is awaited, and the expiry count starts
// again so that no write is given up less than 1.5 s after it left.
void WriteSent(PanelState &state, const Frame &frame, Millis now);

// Run on every display tick: a pending write is given up on the fourth tick. The count is reset
// here, when a write is sent, and nowhere else. Says how the write ended when it expires.
std::optional<WriteOutcome> ExpirePendingWrite(PanelState &state);

// The function-06 request for the write slot.
Frame WriteRequestFrame(const PanelState &state, std::uint8_t address);

} // namespace kv9
