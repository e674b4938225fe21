/*
 * Builds the records the monitor shows, one function per kind of happening, and keeps no state
 * between calls. Direction, bytes, text and, where one is known, an address are handed to the
 * local Line, which fills the record; the texts come from the wording functions. An empty optional
 * means the happening deserves no line, so callers have to test for it. The time stamp is passed
 * in, as no clock is read here.
 */
#include "MonitorLines.h"

#include <algorithm>

namespace kv9 {

namespace {

MonitorLine Line(std::int64_t localMs, LineDirection direction, std::string hex,
                 std::string meaning, std::optional<std::uint8_t> address = std::nullopt)
{
    MonitorLine line;
    line.LocalMs = localMs;
    line.Direction = direction;
    line.Address = address;
    line.Hex = std::move(hex);
    line.Meaning = std::move(meaning);
    return line;
}

} // namespace

MonitorLine ReadSentLine(std::int64_t localMs, const Frame &frame, std::uint8_t phase)
{
    return Line(localMs, LineDirection::Sent, HexBytes(frame.data(), frame.size()),
                ReadRequestMeaning(phase), frame[0]);
}

MonitorLine WriteSentLine(std::int64_t localMs, const Frame &frame)
{
    return Line(localMs, LineDirection::Sent, HexBytes(frame.data(), frame.size()),
                WriteRequestMeaning(frame), frame[0]);
}

std::vector<MonitorLine> DeliveryLines(std::int64_t localMs, const std::uint8_t *bytes,
                                       std::size_t length, const ReceiveOutcome &outcome,
                                       Millis at)
{
    std::vector<MonitorLine> lines;
    for (const Piece &p : outcome.Pieces) {
        std::optional<Millis> replyMs;
        if (p.RequestSentAt)
            replyMs = at - *p.RequestSentAt;
        // Only the first 255 bytes of a delivery are judged; a piece never reaches past them,
        // but the bytes handed here may be fewer.
        const std::size_t n = std::min(p.Length, length - std::min(length, p.Offset));
        // A frame's first byte is the address it came from (or claims to).
        std::optional<std::uint8_t> address;
        // n is 0 for an empty piece and for one that starts at or past the end of the bytes handed
        // in: with length 20 and Offset 25 the inner minimum is 20, and 20 - 20 leaves 0 where 20
        // - 25 would wrap round. The line then goes without an address.
        if (n > 0)
            address = bytes[p.Offset];
        lines.push_back(Line(localMs, LineDirection::Received, HexBytes(bytes + p.Offset, n),
                             PieceMeaning(p, bytes, replyMs), address));
    }
    // Without pieces no first byte has been recognised as an address, so the line shows the bytes
    // alone. An empty delivery without pieces gives an empty result.
    if (outcome.Pieces.empty() && length > 0)
        lines.push_back(
            Line(localMs, LineDirection::Received, HexBytes(bytes, length), "无法识别的数据"));
    return lines;
}

MonitorLine OverviewRequestLine(std::int64_t localMs, const Frame &frame,
                                const LineRequest &request)
{
    return Line(localMs, LineDirection::Sent, HexBytes(frame.data(), frame.size()),
                OverviewRequestMeaning(request.Phase, request.Scan), frame[0]);
}

MonitorLine OverviewReplyLine(std::int64_t localMs, const std::uint8_t *frame, std::size_t length,
                              const ReplyJudgement &judgement)
{
    std::optional<std::uint8_t> address;
    if (length > 0)
        address = frame[0];
    return Line(localMs, LineDirection::Received, HexBytes(frame, length),
                OverviewReplyMeaning(frame, length, judgement), address);
}

MonitorLine OverviewExpiredLine(std::int64_t localMs, const LineRequest &request)
{
    // No frame came, so there are no bytes to show and the address is the one the request went to.
    return Line(localMs, LineDirection::Event, {}, OverviewExpiredMeaning(request), request.Address);
}

std::optional<MonitorLine> PresenceLine(std::int64_t localMs, std::uint8_t address,
                                        Presence presence)
{
    if (presence == Presence::Unknown)
        return std::nullopt;
    return Line(localMs, LineDirection::Event, {}, PresenceMeaning(presence), address);
}

std::optional<MonitorLine> WriteEndLine(std::int64_t localMs, const WriteOutcome &outcome)
{
    std::string meaning = WriteEndMeaning(outcome);
    // The empty text is WriteEndMeaning's signal that no line is wanted. A line that is made
    // carries no address; its text names the register instead.
    if (meaning.empty())
        return std::nullopt;
    return Line(localMs, LineDirection::Event, {}, std::move(meaning));
}

std::optional<MonitorLine> LinkLine(std::int64_t localMs, LinkEvent event,
                                    std::optional<std::uint8_t> address)
{
    if (event == LinkEvent::None)
        return std::nullopt;
    return Line(localMs, LineDirection::Event, {}, LinkMeaning(event), address);
}

} // namespace kv9
