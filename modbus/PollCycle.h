#pragma once

#include "PanelState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv9 {

// The four blocks of the poll cycle: first register per PollPhase, ten registers each, and how
// many of the ten are kept in RegisterImage (registers 16..19 and 25..29 are read but not kept).
inline constexpr std::array<std::uint8_t, 4> ReadBlockStart{0, 10, 20, 35};
inline constexpr std::array<std::uint8_t, 4> ReadBlockKept{10, 6, 5, 10};
inline constexpr std::uint8_t ReadBlockCount = 10;
// The block whose first register is `start`; none for a register that begins no block.
constexpr std::optional<std::uint8_t> BlockOfStart(std::uint8_t start)
{
    for (std::uint8_t phase = 0; phase < ReadBlockStart.size(); ++phase) {
        if (ReadBlockStart[phase] == start)
            return phase;
    }
    return std::nullopt;
}
// Bytes of a good reply to a ten-register read: address, function, byte count, 20 data, CRC.
inline constexpr std::size_t ReadReplyLength = 25;
inline constexpr std::uint8_t ReadReplyByteCount = 20;
// Lengths by which a delivery holding several frames is split: a write echo, an exception reply.
inline constexpr std::size_t EchoLength = 8;
inline constexpr std::size_t ExceptionLength = 5;

// A reply later than this after its request is taken as never coming.
inline constexpr Millis ReplyGivenUpAfter = 2000;
// A delivery reaches the window only after 100 ms of line silence, so it cannot answer a request
// sent less than that before it is handled.
inline constexpr Millis ReplyNoSoonerThan = 100;
// Poll ticks without a good reply after which the link counts as lost.
inline constexpr std::uint8_t TicksToLinkLost = 4;

enum class LinkLamp { Unchanged, Lit, Dark };

// Changes of the link as the lamp shows it: Lost when TicksToLinkLost ticks pass without a good
// reply, Back at the next good reply (also the very first one).
enum class LinkEvent { None, Lost, Back };

// Why a poll tick put nothing on the line.
enum class PollHold {
    None,
    CommunicationOff,  // "通讯" not ticked
    WritePending,      // a write awaits its echo
    InvalidAddress,    // the address box holds no usable slave address
    AwaitingReplies,   // resynchronising: replies to earlier reads are still owed
};

// What one tick of the poll timer does. Send false means nothing goes out.
struct PollDecision
{
    bool Send = false;
    std::uint8_t Phase = 0;
    std::uint8_t Start = 0;
    std::uint8_t Count = 0;
    std::uint8_t Address = 0;
    PollHold Hold = PollHold::None;
    LinkLamp Lamp = LinkLamp::Unchanged;
    LinkEvent Link = LinkEvent::None;
};

// One poll-timer tick at `now`: move to the next block if the last one was answered, count the
// tick towards a lost link, then poll block PollPhase at `address` when communication is on, no
// write is pending and the address is usable. The caller sends the frame and, if the port took
// it, records it with ReadSent.
PollDecision Timer1Tick(PanelState &state, bool communicationOn,
                        std::optional<std::uint8_t> address, Millis now);

struct SwitchOutcome
{
    LinkLamp Lamp = LinkLamp::Unchanged;
    LinkEvent Link = LinkEvent::None;
};

// The slave address changed to `address` from the one whose values the panel holds. Replies
// owed by others are forgotten. With `known` values of the new controller (all four blocks, as
// another part of the line read them) they replace the image at once and the lamp shows whether
// that controller answers (`knownLinkUp`); without, the lamp stays dark until all four blocks
// have been read from the new address.
SwitchOutcome SwitchController(
    PanelState &state, std::uint8_t address,
    const std::optional<std::array<std::int32_t, PanelState::RegisterCount>> &known, bool knownLinkUp);

// A read request for `phase` at `address` went on the line at `now`.
void ReadSent(PanelState &state, std::uint8_t phase, std::uint8_t address, Millis now);

// What the panel made of one frame (or one unsplittable rest) of a delivery.
enum class PieceKind {
    Stored,              // good reply, stored under Phase
    Ambiguous,           // good reply that could answer reads of different blocks: dropped
    Late,                // no read owed that it can answer (given up, or never asked): dropped
    BadCrc,              // a frame whose CRC does not match
    WrongAddress,        // from an address no owed read went to
    WrongFunction,       // a function code the panel never asked for
    WrongByteCount,      // a read reply that does not carry 20 bytes
    Incomplete,          // too short for the frame its function code announces
    ReadException,       // exception reply (0x83) to a read; Code holds the exception code
    UnexpectedEcho,      // a write echo or write exception while no write is pending
    NotStoredDuringWrite,// a good reply to a read while a write is pending: not stored
    EchoOfEarlierWrite,  // echo of a write that a later write followed: the write stays pending
    RefusalOfEarlierWrite,// exception reply (0x86) to a write that a later write followed: the
                         // write stays pending; Code holds the exception code
    EchoConfirmed,       // echo of the last write sent: the write is confirmed
    WriteRefused,        // exception reply (0x86) to the last write: the write is refused
    IgnoredDuringWrite,  // anything else while a write is pending: neither ends it nor is stored
    Unjudged,            // a whole frame SplitDelivery cut out, not yet judged
};

struct Piece
{
    std::size_t Offset = 0;
    std::size_t Length = 0;
    PieceKind Kind = PieceKind::Unjudged;
    // The block of the read this piece answered (Stored, NotStoredDuringWrite, ReadException,
    // BadCrc and WrongByteCount when they answered an owed read).
    std::optional<std::uint8_t> Phase;
    // When the request this piece answered was sent, for reply times.
    std::optional<Millis> RequestSentAt;
    // Stored under a block the cycle had already moved past: PhaseDone is not set.
    bool PassedBlock = false;
    // Exception code of ReadException, WriteRefused and RefusalOfEarlierWrite.
    std::uint8_t Code = 0;
    // Register and value of the write an echo or refusal belongs to.
    std::uint8_t Register = 0;
    std::uint16_t Value = 0;
};

// How a pending write ended.
enum class WriteEnd { Confirmed, Refused, NoAnswer, NotSent };

// Why a write did not go on the line.
enum class NotSentReason { None, CommunicationOff, PortClosed, InvalidAddress, OutOfRange };

struct WriteOutcome
{
    WriteEnd End = WriteEnd::Confirmed;
    std::uint8_t Register = 0;
    std::uint16_t Value = 0;
    std::uint8_t Code = 0; // exception code of a refusal
    NotSentReason Reason = NotSentReason::None;
};

struct ReceiveOutcome
{
    LinkLamp Lamp = LinkLamp::Unchanged;
    LinkEvent Link = LinkEvent::None;
    // A good reply to block 2 was stored: the window resets Memo12 to "0".
    bool ResetMemo12 = false;
    // The pending write ended with this delivery.
    std::optional<WriteOutcome> WriteEnded;
    // Frame by frame, in the order of the delivery.
    std::vector<Piece> Pieces;
};

// One delivery from the serial link, handled at `now`. Only the first 255 bytes are examined.
// The delivery is split into frames by function code (25 bytes for 03, 8 for 06, 5 for an
// exception); each frame is judged by itself against the reads owed and the writes sent.
ReceiveOutcome Comm1Receive(PanelState &state, const std::uint8_t *buffer, std::size_t length,
                            Millis now);

// The pieces a delivery splits into: each whole frame Unjudged, and a rest that cannot be split
// ends the list as one piece with Incomplete or WrongFunction.
std::vector<Piece> SplitDelivery(const std::uint8_t *bytes, std::size_t length);

} // namespace kv9
