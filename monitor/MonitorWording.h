#pragma once

// The traffic monitor's lines: what went on the line and what the panel made of every frame
// that came back, in the panel's own terms (the outcomes of the reply and write rules), worded
// in Chinese. The status line beneath the panel takes its texts from here too, so a write's end
// or a link change reads the same in both. Plain C++, so every text is checked without a window.

#include "Frames.h"
#include "LineSchedule.h"
#include "PollCycle.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kv9 {

enum class LineDirection { Sent, Received, Event };

struct MonitorLine
{
    std::int64_t LocalMs = 0; // local wall-clock time, milliseconds since 1970 as if UTC
    LineDirection Direction = LineDirection::Event;
    // The slave address of the line's frame (its first byte), or of the controller an event is
    // about; none for bytes that make no frame and for events of the line as a whole.
    std::optional<std::uint8_t> Address;
    std::string Hex;          // the bytes, "01 03 00 00 00 0A C5 CD"; empty for events
    std::string Meaning;      // UTF-8
};

std::string HexBytes(const std::uint8_t *bytes, std::size_t length);

// "读请求：块 1（寄存器 10–19）"
std::string ReadRequestMeaning(std::uint8_t phase);
// "写请求：寄存器 4 = 800"
std::string WriteRequestMeaning(const Frame &frame);
// What one piece of a delivery was, with its reply time where it answered a read.
std::string PieceMeaning(const Piece &piece, const std::uint8_t *delivery,
                         std::optional<Millis> replyMs);
// A write that ended without a frame of its own: no answer, or not sent (and why). Empty for
// the ends a piece already tells (confirmed, refused).
std::string WriteEndMeaning(const WriteOutcome &outcome);
std::string LinkMeaning(LinkEvent event);
// The exception code as Modbus names it.
std::string ExceptionMeaning(std::uint8_t code);

// The status line's texts. How a write ended, every end: "写入已确认：寄存器 4 = 650",
// "写入被拒绝：寄存器 36，异常码 0B", "写入无应答：…", "写入未发送：寄存器 5，串口未打开".
std::string WriteOutcomeText(const WriteOutcome &outcome);
// Why a write was not sent ("串口未打开"), as every text of a write's end says it.
std::string NotSentWhy(NotSentReason reason);
// A lost link also says that the values shown stop changing; the first good reply of a run
// says the link is established rather than back. Empty for LinkEvent::None.
std::string LinkStatusText(LinkEvent event, bool wasLostBefore);

// The schedule's lines for the other controllers of the line. "读请求（搜索）：块 0（…）" for a
// scan's request.
std::string OverviewRequestMeaning(std::uint8_t phase, bool scan);
// The kind of piece a reply judged by the schedule amounts to, so that it is worded and counted
// as the shown controller's pieces are: Stored for a good reply (a scan's find too), Late for one
// nothing waited for, else what was wrong with it (exception, function, byte count, length, CRC).
PieceKind OverviewPieceKind(const std::uint8_t *frame, std::size_t length,
                            const ReplyJudgement &judgement);
// What a reply of another controller was, with its reply time where it was bound to a request.
std::string OverviewReplyMeaning(const std::uint8_t *frame, std::size_t length,
                                 const ReplyJudgement &judgement);
// "请求超时：块 1（寄存器 10–19），60 ms 内无应答"
std::string OverviewExpiredMeaning(const LineRequest &request);
// Offline, or online again; empty for Presence::Unknown.
std::string PresenceMeaning(Presence presence);

// "12:34:56.789 → 从站 1  01 03 00 00 00 0A C5 CD  读请求：块 0（寄存器 0–9）"
std::string FormatMonitorLine(const MonitorLine &line);

} // namespace kv9
