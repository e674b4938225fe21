/*
 * Turns an operator's value into a register word, builds the request from the write slot and
 * follows the write until it is given up. IssueWrite only decides; once the port has taken the
 * frame, the caller must call WriteSent, which records it and restarts the count that
 * ExpirePendingWrite advances while a write is pending. The steps share PanelState: WritePending,
 * the tick count and the list of sent frames.
 */
#include "Writes.h"

#include <algorithm>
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
    // Odd and even are judged on the floor: 2.5 stays 2, 3.5 becomes 4, and -2.5 has floor -3,
    // which is odd, so it becomes -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0))
        rounded = below + 1.0;

    // Signed and unsigned 16-bit numbers both fit; nothing else does.
    if (rounded < -32768.0 || rounded > 65535.0)
        return std::nullopt;

    // Through a signed integer, because converting a negative double straight to an unsigned type
    // is undefined.
    const auto integer = static_cast<std::int32_t>(rounded);
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(integer) & 0xFFFFu);
}

WriteDecision IssueWrite(PanelState &state, std::uint8_t reg, double value, bool communicationOn,
                         std::optional<std::uint8_t> address)
{
    state.WritePending = 1;
    state.WriteRegister = reg;
    const auto word = RegisterWordFromValue(value);
    if (!word)
        return {false, {}, NotSentReason::OutOfRange};
    state.WriteValue.Hi = static_cast<std::uint8_t>(*word >> 8);
    state.WriteValue.Lo = static_cast<std::uint8_t>(*word & 0xFF);
    if (!communicationOn)
        return {false, {}, NotSentReason::CommunicationOff};
    if (!address)
        return {false, {}, NotSentReason::InvalidAddress};
    return {true, WriteRequestFrame(state, *address), NotSentReason::None};
}

void WriteSent(PanelState &state, const Frame &frame, Millis now)
{
    auto &sent = state.SentWrites;
    // When full, the oldest entry gives way, so the last one stays the newest, which
    // ExpirePendingWrite reports.
    if (state.SentWriteCount >= PanelState::SentWriteCapacity) {
        std::copy(sent.begin() + 1, sent.end(), sent.begin());
        --state.SentWriteCount;
    }
    sent[state.SentWriteCount++] = {frame, now};
    state.WritePendingTicks = 0;
}

std::optional<WriteOutcome> ExpirePendingWrite(PanelState &state)
{
    if (state.WritePending != 1) {
        state.WritePendingTicks = 0;
        return std::nullopt;
    }
    state.WritePendingTicks = static_cast<std::uint8_t>(state.WritePendingTicks + 1);
    if (state.WritePendingTicks <= 3)
        return std::nullopt;
    state.WritePending = 0;
    state.WritePendingTicks = 0;
    // A write that never left was already reported as not sent; only one that went out can have
    // gone unanswered.
    const bool sent = state.SentWriteCount > 0;
    WriteOutcome outcome{WriteEnd::NoAnswer, 0, 0, 0, NotSentReason::None};
    if (sent) {
        // Taken from the sent frame, not the write slot: a later command may have refilled the
        // slot without being sent.
        const Frame &last = state.SentWrites[state.SentWriteCount - 1].Bytes;
        outcome.Register = last[3];
        outcome.Value = static_cast<std::uint16_t>(last[4] << 8 | last[5]);
    }
    state.SentWriteCount = 0;
    if (!sent)
        return std::nullopt;
    return outcome;
}

Frame WriteRequestFrame(const PanelState &state, std::uint8_t address)
{
    return BuildWriteRequest(address, state.WriteRegister, state.WriteValue.Hi,
                             state.WriteValue.Lo);
}

} // namespace kv9
