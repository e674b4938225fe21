#include "Writes.h"

#include <cmath>

namespace kv9 {

std::optional<std::uint16_t> RegisterWordFromValue(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;

    // Halves to even, independent of the floating-point environment's rounding mode.
    const double below = std::floor(value);
    const double fraction = value - below;
    double rounded = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0))
        rounded = below + 1.0;

    // -2^63 is representable, 2^63 is the first value past the range.
    constexpr double kMin = -9223372036854775808.0;
    constexpr double kEnd = 9223372036854775808.0;
    if (rounded < kMin || rounded >= kEnd)
        return std::nullopt;

    const auto integer = static_cast<std::int64_t>(rounded);
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(integer) & 0xFFFFu);
}

bool IssueWrite(PanelState &state, std::uint8_t reg, double value, bool communicationOn)
{
    state.WritePending = 1;
    state.WriteRegister = reg;
    const auto word = RegisterWordFromValue(value);
    if (!word)
        return false;
    state.WriteValue.Hi = static_cast<std::uint8_t>(*word >> 8);
    state.WriteValue.Lo = static_cast<std::uint8_t>(*word & 0xFF);
    return communicationOn;
}

void ExpirePendingWrite(PanelState &state)
{
    if (state.WritePending == 1) {
        state.WritePendingTicks = static_cast<std::uint8_t>(state.WritePendingTicks + 1);
        if (state.WritePendingTicks > 3) {
            state.WritePending = 0;
            state.WritePendingTicks = 0;
        }
    } else {
        state.WritePendingTicks = 0;
    }
}

Frame WriteRequestFrame(const PanelState &state, std::uint8_t address)
{
    return BuildWriteRequest(address, state.WriteRegister, state.WriteValue.Hi,
                             state.WriteValue.Lo);
}

} // namespace kv9
