#include "PollCycle.h"

#include "Crc.h"

#include <algorithm>

namespace kv9 {

PollDecision Timer1Tick(PanelState &state, bool communicationOn)
{
    if (state.PhaseDone == 1) {
        state.PollPhase = static_cast<std::uint8_t>(state.PollPhase + 1);
        if (state.PollPhase > 3)
            state.PollPhase = 0;
        state.PhaseDone = 0;
    }
    if (!communicationOn || state.WritePending != 0)
        return {};
    return {true, ReadBlockStart[state.PollPhase], ReadBlockCount};
}

ReceiveOutcome Comm1Receive(PanelState &state, const std::uint8_t *buffer, std::size_t length)
{
    ReceiveOutcome outcome;
    auto &rx = state.RxBuffer;

    // A delivery may hold up to 4096 bytes but RxBuffer holds 255. Only the first 25 bytes are
    // ever examined, so the rest is cut off here rather than rejected: a good reply followed by
    // line noise in the same burst is still taken.
    const std::size_t kept = std::min<std::size_t>(length, rx.size());
    if (kept > 0)
        std::copy_n(buffer, kept, rx.begin());

    if (state.WritePending == 1) {
        state.WritePending = 0;
        outcome.TakenAsEcho = true;
        const std::uint16_t crc = ModbusCrc(rx.data(), 6);
        outcome.EchoCrcGood = rx[6] == (crc >> 8) && rx[7] == (crc & 0xFF);
    } else {
        // A delivery shorter than a reply cannot be one. Checked by the CRC alone, its zero-filled
        // tail would let any complete short frame through: CRC-16/MODBUS over a frame and its own
        // CRC is 0 and stays 0 over zeros, so a late write echo or an exception reply would be
        // stored as register values.
        const std::uint16_t crc = ModbusCrc(rx.data(), ReadReplyLength - 2);
        if (length < ReadReplyLength || rx[23] != (crc >> 8) || rx[24] != (crc & 0xFF)) {
            outcome.Lamp = LinkLamp::Dark;
        } else {
            outcome.Lamp = LinkLamp::Lit;
            // PollPhase only ever holds 0..3, but it is a plain byte: never index past the table.
            const std::uint8_t phase = state.PollPhase & 3u;
            const int first = ReadBlockStart[phase];
            for (int k = 0; k < ReadBlockKept[phase]; ++k)
                state.RegisterImage[first + k] = rx[3 + 2 * k] * 256 + rx[4 + 2 * k];
            outcome.ResetMemo12 = phase == 2;
            state.PhaseDone = 1;
        }
    }

    rx.fill(0);
    return outcome;
}

} // namespace kv9
