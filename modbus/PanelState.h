#pragma once

#include "Frames.h"

#include <array>
#include <cstdint>

namespace kv9 {

// Milliseconds on a monotonic clock; the rules take the time as an argument so that they stay
// free of any clock and every timing case can be tested exactly.
using Millis = std::int64_t;

// A read request that went on the line and whose reply is still owed.
struct OwedRead
{
    std::uint8_t Phase = 0;
    std::uint8_t Address = 0;
    Millis SentAt = 0;
};

// A write request that went on the line while the current write is pending.
struct SentWrite
{
    Frame Bytes{};
    Millis SentAt = 0;
};

// The state shared by the poll cycle, the writes, the refresh and the commands. One instance
// lives for the whole run and is touched on the window thread only, so nothing here needs a lock.
// Every member starts at zero.
struct PanelState
{
    static constexpr int RegisterCount = 45;
    static constexpr int RxBufferSize = 255;
    // Reads are sent at most every 500 ms and are forgotten after 2 s, so five can be owed at
    // once; the rest is margin.
    static constexpr int OwedReadCapacity = 8;
    static constexpr int SentWriteCapacity = 8;

    // Holding registers as last read, indexed by register number. A written slot holds the
    // 16-bit register value zero-extended (0..65535); slots 16..19 and 25..34 are never written.
    std::array<std::int32_t, RegisterCount> RegisterImage{};
    // Block being polled, 0..3.
    std::uint8_t PollPhase = 0;
    // 1 once a good reply to the current block was stored; the next poll tick moves on.
    std::uint8_t PhaseDone = 0;
    // 1 from an issued write until its echo, its refusal or expiry; only ever 0 or 1.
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

    // Reads sent whose replies are still owed, oldest first. Replies come back in the order of
    // their requests, so each reply answers one of these and never a later request.
    std::array<OwedRead, OwedReadCapacity> OwedReads{};
    std::uint8_t OwedReadCount = 0;
    // Set when a reply could have answered requests of different blocks: no read goes out until
    // every owed reply has come or been given up, so the bookkeeping starts clean again.
    bool Resync = false;
    // Poll ticks since the last good reply, held at 255.
    std::uint8_t TicksWithoutReply = 0;
    // The link lamp's own record: a good reply came and the link has not been lost since.
    bool LinkUp = false;
    // Write frames sent during the current pending state, oldest first, each awaiting its echo.
    std::array<SentWrite, SentWriteCapacity> SentWrites{};
    std::uint8_t SentWriteCount = 0;
    // Deliveries end as soon as a whole frame is in, not after 100 ms of silence (a line with
    // several controllers): a reply may then come at any time after its request.
    bool WholeFrames = false;
    // Blocks (bit per block) not yet read from the controller shown since the slave address
    // changed: until all are, the link lamp is not lit, as some values are still another's.
    std::uint8_t SwitchBlocksOwed = 0;
};

} // namespace kv9
