#pragma once

#include "PanelState.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kv9 {

// The four blocks of the poll cycle: first register per PollPhase, ten registers each, and how
// many of the ten are kept in RegisterImage (registers 16..19 and 25..29 are read but not kept).
inline constexpr std::array<std::uint8_t, 4> ReadBlockStart{0, 10, 20, 35};
inline constexpr std::array<std::uint8_t, 4> ReadBlockKept{10, 6, 5, 10};
inline constexpr std::uint8_t ReadBlockCount = 10;
// Bytes of a good reply to a ten-register read: address, function, byte count, 20 data, CRC.
inline constexpr std::size_t ReadReplyLength = 25;

// What one tick of the poll timer does. Send false means: nothing goes out and the link lamp
// goes dark.
struct PollDecision
{
    bool Send = false;
    std::uint8_t Start = 0;
    std::uint8_t Count = 0;
};

// One poll-timer tick: move to the next block if the last one was answered, then poll block
// PollPhase when communication is on and no write is pending.
PollDecision Timer1Tick(PanelState &state, bool communicationOn);

enum class LinkLamp { Unchanged, Lit, Dark };

struct ReceiveOutcome
{
    LinkLamp Lamp = LinkLamp::Unchanged;
    // The delivery ended a pending write; its bytes were not used as a read reply.
    bool TakenAsEcho = false;
    // For an echo: whether its first eight bytes carry a matching CRC. Informational only; any
    // delivery ends the pending write.
    bool EchoCrcGood = false;
    // A good reply to block 2 was stored: the window resets Memo12 to "0".
    bool ResetMemo12 = false;
};

// One delivery from the serial link. Only the first 25 bytes are ever examined, and only the
// first 255 are copied into RxBuffer. Outside a pending write, a delivery is stored when it holds
// at least 25 bytes and bytes 23 and 24 carry the CRC of bytes 0..22; nothing else is checked.
ReceiveOutcome Comm1Receive(PanelState &state, const std::uint8_t *buffer, std::size_t length);

} // namespace kv9
