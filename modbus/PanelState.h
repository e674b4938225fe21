#pragma once

#include <array>
#include <cstdint>

namespace kv9 {

// The state shared by the poll cycle, the writes, the refresh and the commands. One instance
// lives for the whole run and is touched on the window thread only, so nothing here needs a lock.
// Every member starts at zero.
struct PanelState
{
    static constexpr int RegisterCount = 45;
    static constexpr int RxBufferSize = 255;

    // Holding registers as last read, indexed by register number. A written slot holds the
    // 16-bit register value zero-extended (0..65535); slots 16..19 and 25..34 are never written.
    std::array<std::int32_t, RegisterCount> RegisterImage{};
    // Block being polled, 0..3.
    std::uint8_t PollPhase = 0;
    // 1 once a good reply to the current block was stored; the next poll tick moves on.
    std::uint8_t PhaseDone = 0;
    // 1 from an issued write until the next delivery or expiry; only ever 0 or 1.
    std::int32_t WritePending = 0;
    // Display ticks counted while a write is pending; 0..3 between ticks.
    std::uint8_t WritePendingTicks = 0;
    // Register number of the most recent write (low byte of the address; the high byte is 0).
    std::uint8_t WriteRegister = 0;
    // Register word of the most recent write, sent high byte first.
    struct
    {
        std::uint8_t Hi = 0;
        std::uint8_t Lo = 0;
    } WriteValue;
    // Bytes of the delivery being handled; cleared after each delivery.
    std::array<std::uint8_t, RxBufferSize> RxBuffer{};
};

} // namespace kv9
