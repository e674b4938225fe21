#pragma once

#include "Frames.h"
#include "PanelState.h"

#include <cstdint>
#include <optional>

namespace kv9 {

// A value as a register word: rounded to the nearest integer with halves to even, as a signed
// 64-bit integer, keeping the low 16 bits of its two's complement (-1 -> 0xFFFF, 70000 -> 0x1170).
// Empty when the value is not finite or its rounded integer does not fit in 64 bits.
std::optional<std::uint16_t> RegisterWordFromValue(double value);

// The one step every operator command ends with. Marks a write pending, fills the write slot and
// says whether the frame is to be sent now (communication on and the value converted). A value
// that cannot be converted leaves WriteValue as it was and sends nothing; the pending state then
// runs out like any other.
bool IssueWrite(PanelState &state, std::uint8_t reg, double value, bool communicationOn);

// Run on every display tick: a pending write is given up on the fourth tick. The count is reset
// only here, never by a new write or an echo.
void ExpirePendingWrite(PanelState &state);

// The function-06 request for the write slot.
Frame WriteRequestFrame(const PanelState &state, std::uint8_t address);

} // namespace kv9
