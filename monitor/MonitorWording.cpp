/*
 * Turns frames, judged pieces, write ends and link changes into the Chinese texts of the monitor
 * and the status line, and joins a finished MonitorLine into one printable string. Local helpers
 * hold the phrases that several texts share, so a confirmed write reads alike from PieceMeaning
 * and WriteOutcomeText. A reply judged by the schedule is first mapped to a PieceKind and then, a
 * scan's find apart, worded by PieceMeaning as well. No state is kept between calls.
 */
#include "MonitorWording.h"

#include "IsoTime.h"

#include <cstdio>

namespace kv9 {
namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Every byte on the line passes here while the monitor is open: no formatting machinery.
void AppendHex2(std::string &s, std::uint8_t b)
{
    // High half first: 0xC5 gives 'C', then '5'.
    s += HexDigits[b >> 4];
    s += HexDigits[b & 0x0F];
}

std::string Hex2(std::uint8_t b)
{
    std::string s;
    AppendHex2(s, b);
    return s;
}

std::string Blocks(std::uint8_t phase)
{
    // The mask keeps the index within 0 to 3, so a phase of 5 is worded as block 1. The last
    // register shown is inclusive: block 1 starts at 10 and, with 10 registers to a block, ends at
    // 19.
    const int first = ReadBlockStart[phase & 3u];
    return "块 " + std::to_string(phase & 3u) + "（寄存器 " + std::to_string(first) + "–" +
           std::to_string(first + ReadBlockCount - 1) + "）";
}

std::string ReplyTime(std::optional<Millis> replyMs)
{
    // No time gives an empty text, so callers can append the result without a test of their own.
    if (!replyMs)
        return {};
    return "，应答 " + std::to_string(*replyMs) + " ms";
}

std::string WriteConfirmedText(std::uint8_t reg, std::uint16_t value)
{
    return "写入已确认：寄存器 " + std::to_string(reg) + " = " + std::to_string(value);
}

std::string WriteRefusedText(std::uint8_t reg, std::uint8_t code)
{
    return "写入被拒绝：寄存器 " + std::to_string(reg) + "，异常码 " + Hex2(code);
}

} // namespace

std::string NotSentWhy(NotSentReason reason)
{
    switch (reason) {
    case NotSentReason::CommunicationOff:
        return "未勾选“通讯”";
    case NotSentReason::PortClosed:
        return "串口未打开";
    case NotSentReason::InvalidAddress:
        return "从站地址无效";
    case NotSentReason::OutOfRange:
        return "数值超出寄存器范围";
    case NotSentReason::None:
        break;
    }
    return "原因不明";
}

std::string HexBytes(const std::uint8_t *bytes, std::size_t length)
{
    std::string s;
    // Two digits and a space per byte. The first byte has no space before it, so 8 bytes take 23
    // of the 24 characters reserved.
    s.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        if (i)
            s += ' ';
        AppendHex2(s, bytes[i]);
    }
    return s;
}

std::string ExceptionMeaning(std::uint8_t code)
{
    switch (code) {
    case 0x01:
        return "非法功能";
    case 0x02:
        return "非法数据地址";
    case 0x03:
        return "非法数据值";
    case 0x04:
        return "从站设备故障";
    case 0x05:
        return "已确认，处理中";
    case 0x06:
        return "从站设备忙";
    case 0x08:
        return "存储奇偶性差错";
    case 0x0A:
        return "网关路径不可用";
    case 0x0B:
        return "网关目标设备无响应";
    default:
        return "未定义的异常码";
    }
}

std::string ReadRequestMeaning(std::uint8_t phase)
{
    return "读请求：" + Blocks(phase);
}

std::string WriteRequestMeaning(const Frame &frame)
{
    // Register and value travel high byte first: 03 20 is 3 * 256 + 32 = 800. The value is shown
    // as an unsigned word, so a write of -1, which goes out as FF FF, reads 65535.
    const int reg = frame[2] << 8 | frame[3];
    const int value = frame[4] << 8 | frame[5];
    return "写请求：寄存器 " + std::to_string(reg) + " = " + std::to_string(value);
}

std::string PieceMeaning(const Piece &piece, const std::uint8_t *delivery,
                         std::optional<Millis> replyMs)
{
    const std::uint8_t *frame = delivery + piece.Offset;
    // Gives -1 past the end of the piece, a value no real byte can have, so the texts below can
    // tell a missing byte from a zero one.
    const auto byteAt = [&](std::size_t i) -> int {
        return i < piece.Length ? frame[i] : -1;
    };
    // Empty when the piece is tied to no phase, so the texts can end with it either way.
    const std::string of = piece.Phase ? "（" + Blocks(*piece.Phase) + "）" : std::string();
    switch (piece.Kind) {
    case PieceKind::Stored:
        return "正常应答，已存入" + Blocks(piece.Phase.value_or(0)) +
               (piece.PassedBlock ? "，周期已前进" : "") + ReplyTime(replyMs);
    case PieceKind::Ambiguous:
        return "正常应答，无法确定对应哪个请求：丢弃" + ReplyTime(replyMs);
    case PieceKind::Late:
        return "迟到或无对应请求的应答：丢弃";
    case PieceKind::BadCrc:
        return "CRC 错误：丢弃" + of;
    case PieceKind::WrongAddress:
        return "地址错误（从站 " + std::to_string(byteAt(0)) + " 应答，未向其发送请求）：丢弃";
    case PieceKind::WrongFunction:
        return "功能码错误（" + (byteAt(1) < 0 ? std::string("无") : Hex2(std::uint8_t(byteAt(1)))) +
               "）：丢弃";
    // A missing count byte is shown as 0. The 20 is written into the text, not taken from
    // ReadReplyByteCount, so the two have to be kept in step.
    case PieceKind::WrongByteCount:
        return "字节数错误（" + std::to_string(byteAt(2) < 0 ? 0 : byteAt(2)) + "，应为 20）：丢弃" + of;
    case PieceKind::Incomplete:
        return "帧不完整（" + std::to_string(piece.Length) + " 字节）：丢弃";
    case PieceKind::ReadException:
        return "异常应答，异常码 " + Hex2(piece.Code) + "（" + ExceptionMeaning(piece.Code) + "）" + of;
    case PieceKind::UnexpectedEcho:
        return "没有等待中的写入，却收到写应答：丢弃";
    case PieceKind::NotStoredDuringWrite:
        return "正常应答，但写入等待中：不存入" + of;
    case PieceKind::EchoOfEarlierWrite:
        return "较早写请求的回显（寄存器 " + std::to_string(piece.Register) + " = " +
               std::to_string(piece.Value) + "）：继续等待最后一次写入";
    case PieceKind::RefusalOfEarlierWrite:
        return "较早写请求被拒绝（寄存器 " + std::to_string(piece.Register) + "，异常码 " +
               Hex2(piece.Code) + "（" + ExceptionMeaning(piece.Code) + "））：继续等待最后一次写入";
    case PieceKind::EchoConfirmed:
        return WriteConfirmedText(piece.Register, piece.Value) + ReplyTime(replyMs);
    // WriteOutcomeText stops at the exception code; here its meaning follows in brackets.
    case PieceKind::WriteRefused:
        return WriteRefusedText(piece.Register, piece.Code) + "（" + ExceptionMeaning(piece.Code) +
               "）";
    case PieceKind::IgnoredDuringWrite:
        return "写入等待中收到无关数据：忽略";
    case PieceKind::Unjudged:
        break;
    }
    return "未知";
}

std::string OverviewRequestMeaning(std::uint8_t phase, bool scan)
{
    return std::string(scan ? "读请求（搜索）：" : "读请求：") + Blocks(phase);
}

PieceKind OverviewPieceKind(const std::uint8_t *frame, std::size_t length,
                            const ReplyJudgement &judgement)
{
    // These verdicts settle the kind without a look at the bytes. Bad alone goes on to the checks
    // below.
    switch (judgement.Verdict) {
    case ReplyVerdict::Stored:
    case ReplyVerdict::Found:
        return PieceKind::Stored;
    case ReplyVerdict::Exception:
        return PieceKind::ReadException;
    case ReplyVerdict::Unbound:
        return PieceKind::Late;
    case ReplyVerdict::Bad:
        break;
    }
    // The schedule only says the reply was not a good one; why, in the order its check reads it.
    if (length < 2)
        return PieceKind::Incomplete;
    // The length is tested before the byte it guards, and the first mismatch wins: 01 83 is a
    // wrong function although it is short, while 01 03 on its own is incomplete.
    if (frame[1] != 0x03)
        return PieceKind::WrongFunction;
    if (length < 3)
        return PieceKind::Incomplete;
    if (frame[2] != ReadReplyByteCount)
        return PieceKind::WrongByteCount;
    if (length != ReadReplyLength)
        return PieceKind::Incomplete;
    // No CRC is computed here. A reply judged bad although its function, byte count and length are
    // right is put down to its CRC.
    return PieceKind::BadCrc;
}

std::string OverviewReplyMeaning(const std::uint8_t *frame, std::size_t length,
                                 const ReplyJudgement &judgement)
{
    // Register and Value keep their defaults, because none of the kinds OverviewPieceKind returns
    // has them in its text. Returning a write kind from there would mean filling them here.
    Piece piece;
    piece.Length = length;
    piece.Kind = OverviewPieceKind(frame, length, judgement);
    piece.Phase = judgement.Phase;
    piece.Code = judgement.Code;
    // OverviewPieceKind turns Found into Stored, whose text says that a block was stored. A scan's
    // find has to be caught before that and gets its own words.
    if (judgement.Verdict == ReplyVerdict::Found)
        return "正常应答：搜索到 KV9 控制器" + ReplyTime(judgement.ReplyTime);
    return PieceMeaning(piece, frame, judgement.ReplyTime);
}

std::string OverviewExpiredMeaning(const LineRequest &request)
{
    // The time shown is the request's own reply window, not the moment of giving up: sent at 1000
    // with a deadline of 1060 reads 60 ms.
    return "请求超时：" + Blocks(request.Phase) + "，" +
           std::to_string(request.Deadline - request.SentAt) + " ms 内无应答";
}

std::string PresenceMeaning(Presence presence)
{
    switch (presence) {
    case Presence::Offline:
        // Both numbers come from LineSchedule, so the text follows when the schedule is tuned.
        return "离线：连续 " + std::to_string(LineSchedule::MissesToOffline) + " 次请求无有效应答，每 " +
               std::to_string(LineSchedule::OfflineAskEvery / 1000) + " s 询问一次";
    case Presence::Online:
        return "在线：收到有效应答";
    case Presence::Unknown:
        break;
    }
    return {};
}

std::string WriteOutcomeText(const WriteOutcome &outcome)
{
    const std::string reg = std::to_string(outcome.Register);
    switch (outcome.End) {
    case WriteEnd::Confirmed:
        return WriteConfirmedText(outcome.Register, outcome.Value);
    case WriteEnd::Refused:
        return WriteRefusedText(outcome.Register, outcome.Code);
    case WriteEnd::NoAnswer:
        return "写入无应答：寄存器 " + reg + " = " + std::to_string(outcome.Value);
    case WriteEnd::NotSent:
        break;
    }
    return "写入未发送：寄存器 " + reg + "，" + NotSentWhy(outcome.Reason);
}

std::string WriteEndMeaning(const WriteOutcome &outcome)
{
    // A confirmation or a refusal came as a frame, whose own line says it.
    if (outcome.End == WriteEnd::Confirmed || outcome.End == WriteEnd::Refused)
        return {};
    return WriteOutcomeText(outcome);
}

std::string LinkMeaning(LinkEvent event)
{
    switch (event) {
    case LinkEvent::Lost:
        return "通讯中断：连续 " + std::to_string(TicksToLinkLost) + " 个周期无有效应答";
    case LinkEvent::Back:
        return "通讯恢复";
    case LinkEvent::None:
        break;
    }
    return {};
}

std::string LinkStatusText(LinkEvent event, bool wasLostBefore)
{
    switch (event) {
    case LinkEvent::Lost:
        return LinkMeaning(event) + "，显示的数值不再更新";
    case LinkEvent::Back:
        return wasLostBefore ? LinkMeaning(event) : "通讯已建立";
    case LinkEvent::None:
        break;
    }
    return {};
}

std::string FormatMonitorLine(const MonitorLine &line)
{
    // LocalMs already holds local time counted as if it were UTC, so the UTC conversion yields the
    // local clock without a zone shift. A true UTC stamp would show the wrong hour.
    const CivilTime c = CivilFromUtcMs(line.LocalMs);
    // "12:34:56.789" takes 12 characters and the terminator, and snprintf cuts off anything longer
    // than the buffer.
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", c.Hour, c.Minute, c.Second,
                  c.Millisecond);
    const char *arrow = line.Direction == LineDirection::Sent       ? "→"
                        : line.Direction == LineDirection::Received ? "←"
                                                                     : "·";
    std::string s = std::string(time) + " " + arrow + " ";
    // Several controllers share the line: whose frame it is, before its bytes.
    if (line.Address)
        s += "从站 " + std::to_string(*line.Address) + "  ";
    // Events have no bytes, so their text follows the arrow or the address directly.
    if (!line.Hex.empty())
        s += line.Hex + "  ";
    return s + line.Meaning;
}

} // namespace kv9
