#include "PollCycle.h"

#include "Crc.h"

#include <algorithm>

namespace kv9 {
namespace {

void DropOwed(PanelState &state, int index)
{
    auto &owed = state.OwedReads;
    std::copy(owed.begin() + index + 1, owed.begin() + state.OwedReadCount, owed.begin() + index);
    --state.OwedReadCount;
}

// Owed reads older than the reply limit will not be answered any more.
void GiveUpOldReads(PanelState &state, Millis now)
{
    int kept = 0;
    for (int i = 0; i < state.OwedReadCount; ++i) {
        if (now - state.OwedReads[i].SentAt <= ReplyGivenUpAfter)
            state.OwedReads[kept++] = state.OwedReads[i];
    }
    state.OwedReadCount = static_cast<std::uint8_t>(kept);
}

// Indices of the owed reads a delivery handled at `now` can answer, oldest first.
std::vector<int> Candidates(const PanelState &state, Millis now)
{
    std::vector<int> found;
    const Millis soonest = state.WholeFrames ? 0 : ReplyNoSoonerThan;
    for (int i = 0; i < state.OwedReadCount; ++i) {
        if (now - state.OwedReads[i].SentAt >= soonest)
            found.push_back(i);
    }
    return found;
}

int OldestFrom(const PanelState &state, const std::vector<int> &candidates, std::uint8_t address)
{
    for (int i : candidates) {
        if (state.OwedReads[i].Address == address)
            return i;
    }
    return -1;
}

void StoreBlock(PanelState &state, std::uint8_t phase, const std::uint8_t *reply)
{
    const int first = ReadBlockStart[phase];
    for (int k = 0; k < ReadBlockKept[phase]; ++k)
        state.RegisterImage[first + k] = reply[3 + 2 * k] * 256 + reply[4 + 2 * k];
}

// Marks a good reply: the link is alive.
LinkEvent GoodReplySeen(PanelState &state)
{
    state.TicksWithoutReply = 0;
    if (state.LinkUp || state.SwitchBlocksOwed != 0)
        return LinkEvent::None;
    state.LinkUp = true;
    return LinkEvent::Back;
}

// A 25-byte piece whose function byte is 03. A reply that answers an owed read consumes it:
// replies keep the order of their requests, so when several reads are owed the oldest one the
// reply can answer is the one it answers or one that will never be answered.
void JudgeReadReply(PanelState &state, const std::uint8_t *p, Piece &piece,
                    const std::vector<int> &candidates, bool writePending, ReceiveOutcome &out)
{
    const bool crcGood = CrcMatches(p, ReadReplyLength - 2);
    const int oldest = OldestFrom(state, candidates, p[0]);
    if (!crcGood) {
        piece.Kind = PieceKind::BadCrc;
        // A corrupted reply still answered its read when everything but the CRC is right; line
        // noise almost never looks like that, and counting it keeps the bookkeeping in step.
        if (oldest >= 0 && p[2] == ReadReplyByteCount) {
            piece.Phase = state.OwedReads[oldest].Phase;
            piece.RequestSentAt = state.OwedReads[oldest].SentAt;
            DropOwed(state, oldest);
        }
        return;
    }
    if (candidates.empty()) {
        piece.Kind = PieceKind::Late;
        return;
    }
    if (oldest < 0) {
        // A well-formed reply from another slave still answered the read on the line: nothing
        // else talks on it. It is never stored.
        piece.Kind = PieceKind::WrongAddress;
        if (p[2] == ReadReplyByteCount) {
            piece.RequestSentAt = state.OwedReads[candidates.front()].SentAt;
            DropOwed(state, candidates.front());
        }
        return;
    }
    const OwedRead answered = state.OwedReads[oldest];
    piece.Phase = answered.Phase;
    piece.RequestSentAt = answered.SentAt;
    bool sameBlock = true;
    for (int i : candidates) {
        if (state.OwedReads[i].Address == p[0] && state.OwedReads[i].Phase != answered.Phase)
            sameBlock = false;
    }
    DropOwed(state, oldest);

    if (p[2] != ReadReplyByteCount) {
        piece.Kind = PieceKind::WrongByteCount;
        return;
    }
    const LinkEvent link = GoodReplySeen(state);
    if (link != LinkEvent::None)
        out.Link = link;
    if (writePending) {
        piece.Kind = PieceKind::NotStoredDuringWrite;
        return;
    }
    if (!sameBlock) {
        piece.Kind = PieceKind::Ambiguous;
        piece.Phase.reset();
        state.Resync = true;
        return;
    }
    piece.Kind = PieceKind::Stored;
    StoreBlock(state, answered.Phase, p);
    if (state.SwitchBlocksOwed != 0) {
        state.SwitchBlocksOwed = static_cast<std::uint8_t>(state.SwitchBlocksOwed & ~(1u << answered.Phase));
        if (state.SwitchBlocksOwed == 0 && GoodReplySeen(state) != LinkEvent::None)
            out.Link = LinkEvent::Back;
    }
    if (answered.Phase == 2)
        out.ResetMemo12 = true;
    if (answered.Phase == (state.PollPhase & 3u))
        state.PhaseDone = 1;
    else
        piece.PassedBlock = true;
}

void JudgeReadException(PanelState &state, const std::uint8_t *p, Piece &piece,
                        const std::vector<int> &candidates)
{
    const int oldest = OldestFrom(state, candidates, p[0]);
    if (candidates.empty()) {
        piece.Kind = PieceKind::Late;
        return;
    }
    if (oldest < 0) {
        piece.Kind = PieceKind::WrongAddress;
        piece.RequestSentAt = state.OwedReads[candidates.front()].SentAt;
        DropOwed(state, candidates.front());
        return;
    }
    piece.Kind = PieceKind::ReadException;
    piece.Code = p[2];
    piece.Phase = state.OwedReads[oldest].Phase;
    piece.RequestSentAt = state.OwedReads[oldest].SentAt;
    DropOwed(state, oldest);
}

std::uint16_t FrameValue(const Frame &f)
{
    return static_cast<std::uint16_t>(f[4] << 8 | f[5]);
}

void DropSentWrites(PanelState &state, int through)
{
    auto &sent = state.SentWrites;
    std::copy(sent.begin() + through + 1, sent.begin() + state.SentWriteCount, sent.begin());
    state.SentWriteCount = static_cast<std::uint8_t>(state.SentWriteCount - (through + 1));
}

void EndWrite(PanelState &state, WriteOutcome outcome, ReceiveOutcome &out)
{
    state.WritePending = 0;
    state.SentWriteCount = 0;
    out.WriteEnded = outcome;
}

// While a write is pending: its echo, its refusal, or something that changes nothing.
void JudgeDuringWrite(PanelState &state, const std::uint8_t *p, Piece &piece,
                      const std::vector<int> &candidates, ReceiveOutcome &out)
{
    const std::uint8_t function = p[1];
    if (function == 0x06 && piece.Length == EchoLength) {
        // The echo of an earlier write, even one identical to the last, only takes that write
        // off the list; the pending state ends on the echo of the last one.
        for (int i = 0; i < state.SentWriteCount; ++i) {
            const SentWrite &w = state.SentWrites[i];
            if (!std::equal(w.Bytes.begin(), w.Bytes.end(), p))
                continue;
            piece.Register = w.Bytes[3];
            piece.Value = FrameValue(w.Bytes);
            piece.RequestSentAt = w.SentAt;
            DropSentWrites(state, i);
            if (state.SentWriteCount == 0) {
                piece.Kind = PieceKind::EchoConfirmed;
                EndWrite(state, {WriteEnd::Confirmed, piece.Register, piece.Value, 0, {}}, out);
            } else {
                piece.Kind = PieceKind::EchoOfEarlierWrite;
            }
            return;
        }
    } else if (function == 0x86 && piece.Length == ExceptionLength && CrcMatches(p, 3) &&
               state.SentWriteCount > 0 && state.SentWrites[0].Bytes[0] == p[0]) {
        const SentWrite w = state.SentWrites[0];
        piece.Register = w.Bytes[3];
        piece.Value = FrameValue(w.Bytes);
        piece.Code = p[2];
        piece.RequestSentAt = w.SentAt;
        DropSentWrites(state, 0);
        if (state.SentWriteCount == 0) {
            piece.Kind = PieceKind::WriteRefused;
            EndWrite(state, {WriteEnd::Refused, piece.Register, piece.Value, p[2], {}}, out);
        } else {
            piece.Kind = PieceKind::RefusalOfEarlierWrite;
        }
        return;
    } else if (function == 0x03 && piece.Length == ReadReplyLength) {
        // A late reply to a read: it still answers its request, but is not stored.
        JudgeReadReply(state, p, piece, candidates, true, out);
        if (piece.Kind == PieceKind::NotStoredDuringWrite)
            return;
    }
    piece.Kind = PieceKind::IgnoredDuringWrite;
}

void JudgeIdle(PanelState &state, const std::uint8_t *p, Piece &piece,
               const std::vector<int> &candidates, ReceiveOutcome &out)
{
    const std::uint8_t function = p[1];
    if (function == 0x03) {
        JudgeReadReply(state, p, piece, candidates, false, out);
    } else if (function & 0x80) {
        if (!CrcMatches(p, 3))
            piece.Kind = PieceKind::BadCrc;
        else if (function == 0x83)
            JudgeReadException(state, p, piece, candidates);
        else if (function == 0x86)
            piece.Kind = PieceKind::UnexpectedEcho;
        else
            piece.Kind = PieceKind::WrongFunction;
    } else {
        // Function 06 outside a pending write: an echo nobody waits for any more.
        piece.Kind = CrcMatches(p, 6) ? PieceKind::UnexpectedEcho : PieceKind::BadCrc;
    }
}

bool IsGood(PieceKind kind)
{
    return kind == PieceKind::Stored || kind == PieceKind::Ambiguous;
}

bool IsBad(PieceKind kind)
{
    return kind != PieceKind::Late && !IsGood(kind);
}

} // namespace

PollDecision Timer1Tick(PanelState &state, bool communicationOn,
                        std::optional<std::uint8_t> address, Millis now)
{
    PollDecision decision;
    if (state.PhaseDone == 1) {
        state.PollPhase = static_cast<std::uint8_t>(state.PollPhase + 1);
        if (state.PollPhase > 3)
            state.PollPhase = 0;
        state.PhaseDone = 0;
    }
    GiveUpOldReads(state, now);

    if (state.TicksWithoutReply < 255)
        ++state.TicksWithoutReply;
    if (state.TicksWithoutReply >= TicksToLinkLost && state.LinkUp) {
        state.LinkUp = false;
        decision.Link = LinkEvent::Lost;
        decision.Lamp = LinkLamp::Dark;
    }

    if (!communicationOn || state.WritePending != 0) {
        decision.Hold = communicationOn ? PollHold::WritePending : PollHold::CommunicationOff;
        decision.Lamp = LinkLamp::Dark;
        return decision;
    }
    if (!address) {
        decision.Hold = PollHold::InvalidAddress;
        decision.Lamp = LinkLamp::Dark;
        return decision;
    }
    if (state.Resync && state.OwedReadCount > 0) {
        decision.Hold = PollHold::AwaitingReplies;
        return decision;
    }
    state.Resync = false;
    // Replies to another address could not be told apart from this one's by their blocks, and
    // a full list means the line owes more than it can: wait for it.
    bool otherAddressOwed = false;
    for (int i = 0; i < state.OwedReadCount; ++i)
        otherAddressOwed = otherAddressOwed || state.OwedReads[i].Address != *address;
    if (otherAddressOwed || state.OwedReadCount >= PanelState::OwedReadCapacity) {
        decision.Hold = PollHold::AwaitingReplies;
        return decision;
    }

    const std::uint8_t phase = state.PollPhase & 3u;
    decision.Send = true;
    decision.Phase = phase;
    decision.Start = ReadBlockStart[phase];
    decision.Count = ReadBlockCount;
    decision.Address = *address;
    return decision;
}

SwitchOutcome SwitchController(
    PanelState &state, std::uint8_t address,
    const std::optional<std::array<std::int32_t, PanelState::RegisterCount>> &known, bool knownLinkUp)
{
    SwitchOutcome outcome;
    // Replies still owed by the controller shown before can no longer be stored anywhere.
    int kept = 0;
    for (int i = 0; i < state.OwedReadCount; ++i) {
        if (state.OwedReads[i].Address == address)
            state.OwedReads[kept++] = state.OwedReads[i];
    }
    state.OwedReadCount = static_cast<std::uint8_t>(kept);
    state.Resync = false;
    const bool wasUp = state.LinkUp;
    if (known) {
        for (std::size_t phase = 0; phase < ReadBlockStart.size(); ++phase) {
            const int first = ReadBlockStart[phase];
            for (int k = 0; k < ReadBlockKept[phase]; ++k)
                state.RegisterImage[first + k] = (*known)[first + k];
        }
        state.SwitchBlocksOwed = 0;
        state.LinkUp = knownLinkUp;
        state.TicksWithoutReply = knownLinkUp ? 0 : 255;
        outcome.Lamp = knownLinkUp ? LinkLamp::Lit : LinkLamp::Dark;
    } else {
        state.SwitchBlocksOwed = 0x0F;
        state.LinkUp = false;
        outcome.Lamp = LinkLamp::Dark;
    }
    if (wasUp && !state.LinkUp)
        outcome.Link = LinkEvent::Lost;
    else if (!wasUp && state.LinkUp)
        outcome.Link = LinkEvent::Back;
    return outcome;
}

void ReadSent(PanelState &state, std::uint8_t phase, std::uint8_t address, Millis now)
{
    if (state.OwedReadCount >= PanelState::OwedReadCapacity)
        DropOwed(state, 0);
    state.OwedReads[state.OwedReadCount++] = {phase, address, now};
}

std::vector<Piece> SplitDelivery(const std::uint8_t *bytes, std::size_t length)
{
    std::vector<Piece> pieces;
    std::size_t offset = 0;
    while (offset < length) {
        const std::size_t rest = length - offset;
        std::size_t need = 0;
        PieceKind unsplit = PieceKind::Incomplete;
        if (rest >= 2) {
            const std::uint8_t function = bytes[offset + 1];
            if (function == 0x03)
                need = ReadReplyLength;
            else if (function == 0x06)
                need = EchoLength;
            else if (function & 0x80)
                need = ExceptionLength;
            else
                unsplit = PieceKind::WrongFunction;
        }
        if (need == 0 || rest < need) {
            Piece tail;
            tail.Offset = offset;
            tail.Length = rest;
            tail.Kind = unsplit;
            pieces.push_back(tail);
            break;
        }
        Piece frame;
        frame.Offset = offset;
        frame.Length = need;
        pieces.push_back(frame);
        offset += need;
    }
    return pieces;
}

ReceiveOutcome Comm1Receive(PanelState &state, const std::uint8_t *buffer, std::size_t length,
                            Millis now)
{
    ReceiveOutcome outcome;
    auto &rx = state.RxBuffer;

    // A delivery may hold up to 4096 bytes but RxBuffer holds 255, and only what fits is
    // examined: the rest is cut off rather than the whole delivery rejected.
    const std::size_t kept = std::min<std::size_t>(length, rx.size());
    if (kept > 0)
        std::copy_n(buffer, kept, rx.begin());

    GiveUpOldReads(state, now);
    outcome.Pieces = SplitDelivery(rx.data(), kept);
    bool good = false;
    bool bad = false;
    for (Piece &piece : outcome.Pieces) {
        const bool pending = state.WritePending == 1;
        if (piece.Kind == PieceKind::Unjudged) {
            const std::vector<int> candidates = Candidates(state, now);
            const std::uint8_t *p = rx.data() + piece.Offset;
            if (pending)
                JudgeDuringWrite(state, p, piece, candidates, outcome);
            else
                JudgeIdle(state, p, piece, candidates, outcome);
        } else if (pending) {
            piece.Kind = PieceKind::IgnoredDuringWrite;
        }
        // While a write is pending the lamp stays as the poll tick left it.
        if (!pending) {
            good = good || IsGood(piece.Kind);
            bad = bad || IsBad(piece.Kind);
        }
    }
    if (good && state.SwitchBlocksOwed == 0)
        outcome.Lamp = LinkLamp::Lit;
    else if (bad)
        outcome.Lamp = LinkLamp::Dark;

    rx.fill(0);
    return outcome;
}

} // namespace kv9
