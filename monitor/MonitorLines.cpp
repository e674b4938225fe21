#include "MonitorLines.h"

#include <algorithm>

namespace kv9 {

namespace {

MonitorLine Line(std::int64_t localMs, LineDirection direction, std::string hex,
                 std::string meaning)
{
    MonitorLine line;
    line.LocalMs = localMs;
    line.Direction = direction;
    line.Hex = std::move(hex);
    line.Meaning = std::move(meaning);
    return line;
}

} // namespace

MonitorLine ReadSentLine(std::int64_t localMs, const Frame &frame, std::uint8_t phase)
{
    return Line(localMs, LineDirection::Sent, HexBytes(frame.data(), frame.size()),
                ReadRequestMeaning(phase));
}

MonitorLine WriteSentLine(std::int64_t localMs, const Frame &frame)
{
    return Line(localMs, LineDirection::Sent, HexBytes(frame.data(), frame.size()),
                WriteRequestMeaning(frame));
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
        lines.push_back(Line(localMs, LineDirection::Received, HexBytes(bytes + p.Offset, n),
                             PieceMeaning(p, bytes, replyMs)));
    }
    if (outcome.Pieces.empty() && length > 0)
        lines.push_back(
            Line(localMs, LineDirection::Received, HexBytes(bytes, length), "无法识别的数据"));
    return lines;
}

std::optional<MonitorLine> WriteEndLine(std::int64_t localMs, const WriteOutcome &outcome)
{
    std::string meaning = WriteEndMeaning(outcome);
    if (meaning.empty())
        return std::nullopt;
    return Line(localMs, LineDirection::Event, {}, std::move(meaning));
}

std::optional<MonitorLine> LinkLine(std::int64_t localMs, LinkEvent event)
{
    if (event == LinkEvent::None)
        return std::nullopt;
    return Line(localMs, LineDirection::Event, {}, LinkMeaning(event));
}

} // namespace kv9
