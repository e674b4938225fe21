/*
 * Pins the exact texts that the monitor and the status line show, and the kind each schedule reply
 * is counted under. The texts are checked mostly through tables: a row holds ready inputs or a
 * callable, the suite's one TEST_P compares the result with the row's literals, and a lambda turns
 * the row's name into the test's name. Most rows hand the wording functions values filled in by
 * hand, so they check the wording apart from the rules. One line case and the last test run a
 * PanelState through its sends and a receive instead, which checks that pieces made by the rules
 * are worded and cut out of the delivery correctly.
 */
#include "MonitorLines.h"
#include "MonitorWording.h"
#include "TrafficCounters.h"

#include "ReplyBuilder.h"
#include "Writes.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>

namespace {

// One piece with the bytes it was found in. The bytes matter because some texts draw on them and
// not on the piece: P sets no address, function code or byte count, so "从站 2", "04" and "18" in
// the rows below can come only from the frame.
struct PieceCase
{
    // Becomes the suffix of the test's name, so it has to be unique within the suite and made of
    // characters GoogleTest accepts in a name, with no blanks or dashes.
    const char *name;
    kv9::Piece piece;
    std::vector<std::uint8_t> bytes;
    // Set just for the stored rows, whose texts end with the reply time; empty leaves the time out
    // of the text.
    std::optional<kv9::Millis> replyMs;
    const char *meaning;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PieceCase. Without it a failing row would be printed as a dump of its raw bytes.
void PrintTo(const PieceCase &row, std::ostream *os)
{
    *os << row.name;
}

// Builds a piece with only the fields its kind needs, the rest staying at zero. An empty phase
// means the reply is bound to no block: BadCrc with phase 3 reads "块 3（寄存器 35–44）" at its end, and
// without a phase that part is missing. Offset is not a parameter, since each row's bytes hold a
// single frame.
kv9::Piece P(kv9::PieceKind kind, std::size_t length, std::optional<std::uint8_t> phase = {},
             std::uint8_t code = 0, std::uint8_t reg = 0, std::uint16_t value = 0)
{
    kv9::Piece p;
    p.Kind = kind;
    p.Length = length;
    p.Phase = phase;
    p.Code = code;
    p.Register = reg;
    p.Value = value;
    return p;
}

class MonitorPieceWording : public testing::TestWithParam<PieceCase>
{
};

TEST_P(MonitorPieceWording, SaysWhatThePanelMadeOfIt)
{
    const PieceCase &c = GetParam();
    // PieceMeaning receives a bare pointer and no size, so the Length of a row's piece must not
    // reach past the row's bytes.
    EXPECT_EQ(kv9::PieceMeaning(c.piece, c.bytes.data(), c.replyMs), c.meaning);
}

// Takes ints so that rows can mix decimal and hex without casts. The cast keeps the low eight
// bits, so a mistyped 0x103 would become 3 without a warning.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> b)
{
    std::vector<std::uint8_t> v;
    for (int x : b)
        v.push_back(std::uint8_t(x));
    return v;
}

// PassedBlock has no parameter in P and is set afterwards. It adds "周期已前进" to the text of a stored
// reply, between the block and the reply time.
kv9::Piece Passed()
{
    kv9::Piece p = P(kv9::PieceKind::Stored, 25, 2);
    p.PassedBlock = true;
    return p;
}

// Where a row gives a number both in the piece and in the bytes, the two must agree, or the row
// would describe a frame that cannot occur: 3, 0x20 is 3 × 256 + 32 = 800, and 5, 0xDC is 5 × 256
// + 220 = 1500. Several frames end in two zero bytes instead of a real checksum; that does no harm
// here, because the kind is already decided and PieceMeaning only words it. Block 3 covers
// registers 35–44, so the ranges do not simply follow from block × 10.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MonitorPieceWording,
    testing::Values(
        PieceCase{"Stored", P(kv9::PieceKind::Stored, 25, 1), GoodReply(TaggedValues(1)), 117,
                  "正常应答，已存入块 1（寄存器 10–19），应答 117 ms"},
        PieceCase{"StoredUnderAPassedBlock", Passed(), GoodReply(TaggedValues(2)), 640,
                  "正常应答，已存入块 2（寄存器 20–29），周期已前进，应答 640 ms"},
        PieceCase{"Ambiguous", P(kv9::PieceKind::Ambiguous, 25), GoodReply(TaggedValues(0)), {},
                  "正常应答，无法确定对应哪个请求：丢弃"},
        PieceCase{"Late", P(kv9::PieceKind::Late, 25), GoodReply(TaggedValues(0)), {},
                  "迟到或无对应请求的应答：丢弃"},
        PieceCase{"BadCrc", P(kv9::PieceKind::BadCrc, 25, 3), GoodReply(TaggedValues(3)), {},
                  "CRC 错误：丢弃（块 3（寄存器 35–44））"},
        PieceCase{"WrongAddress", P(kv9::PieceKind::WrongAddress, 25), GoodReply(TaggedValues(0), 2),
                  {}, "地址错误（从站 2 应答，未向其发送请求）：丢弃"},
        PieceCase{"WrongFunction", P(kv9::PieceKind::WrongFunction, 7), Bytes({1, 4, 2, 0, 0, 0, 0}),
                  {}, "功能码错误（04）：丢弃"},
        PieceCase{"WrongByteCount", P(kv9::PieceKind::WrongByteCount, 25, 0),
                  Bytes({1, 3, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                  {}, "字节数错误（18，应为 20）：丢弃（块 0（寄存器 0–9））"},
        PieceCase{"Incomplete", P(kv9::PieceKind::Incomplete, 11), Bytes({1, 3, 20, 0, 0, 0, 0, 0, 0, 0, 0}),
                  {}, "帧不完整（11 字节）：丢弃"},
        PieceCase{"ReadException", P(kv9::PieceKind::ReadException, 5, 1, 2),
                  Bytes({1, 0x83, 2, 0xC0, 0xF1}), {},
                  "异常应答，异常码 02（非法数据地址）（块 1（寄存器 10–19））"},
        PieceCase{"UnexpectedEcho", P(kv9::PieceKind::UnexpectedEcho, 8),
                  Bytes({1, 6, 0, 4, 3, 0x20, 0, 0}), {}, "没有等待中的写入，却收到写应答：丢弃"},
        PieceCase{"NotStoredDuringWrite", P(kv9::PieceKind::NotStoredDuringWrite, 25, 0),
                  GoodReply(TaggedValues(0)), {}, "正常应答，但写入等待中：不存入（块 0（寄存器 0–9））"},
        PieceCase{"EchoOfEarlierWrite",
                  P(kv9::PieceKind::EchoOfEarlierWrite, 8, {}, 0, 4, 800),
                  Bytes({1, 6, 0, 4, 3, 0x20, 0, 0}), {},
                  "较早写请求的回显（寄存器 4 = 800）：继续等待最后一次写入"},
        PieceCase{"EchoConfirmed", P(kv9::PieceKind::EchoConfirmed, 8, {}, 0, 36, 1500),
                  Bytes({1, 6, 0, 36, 5, 0xDC, 0, 0}), {}, "写入已确认：寄存器 36 = 1500"},
        PieceCase{"WriteRefused", P(kv9::PieceKind::WriteRefused, 5, {}, 3, 36),
                  Bytes({1, 0x86, 3, 0, 0}), {}, "写入被拒绝：寄存器 36，异常码 03（非法数据值）"},
        PieceCase{"IgnoredDuringWrite", P(kv9::PieceKind::IgnoredDuringWrite, 3), Bytes({9, 9, 9}),
                  {}, "写入等待中收到无关数据：忽略"}),
    [](const testing::TestParamInfo<PieceCase> &info) { return info.param.name; });

TEST(MonitorWording, EveryKindOfPieceHasItsOwnWording)
{
    // A kind added to the rules without a wording of its own would read "未知" or like another.
    std::set<std::string> seen;
    // A whole reply of 25 bytes, so that wordings which read the address, function or byte count
    // out of the frame find them there.
    const auto reply = GoodReply(TaggedValues(0));
    // Walks the kinds by number, which relies on the enumerators running from 0 without gaps and
    // on IgnoredDuringWrite being the last one. A kind added behind it is reached only if this
    // bound is moved along.
    for (int k = 0; k <= int(kv9::PieceKind::IgnoredDuringWrite); ++k) {
        // Phase, length, bytes and the missing reply time are the same for each kind, so two texts
        // can differ only through the kind itself.
        const std::string text = kv9::PieceMeaning(P(kv9::PieceKind(k), 25, 0), reply.data(), {});
        EXPECT_NE(text, "未知") << k;
        // insert reports false when the text is already in the set, which means that two kinds
        // share one wording.
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}

// Every text that is not a piece's: the requests, how a write ended and the link, as the
// monitor words them and as the status line beneath the panel shows them (one wording for both).
struct TextCase
{
    const char *name;
    // A callable lets functions with quite different parameters share one suite, and the text is
    // made while the test runs, not while the table is being built.
    std::function<std::string()> text;
    const char *expected;
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

class OperatorText : public testing::TestWithParam<TextCase>
{
};

TEST_P(OperatorText, IsWordedExactly)
{
    // The left side is a std::string, so this compares characters and not pointers.
    EXPECT_EQ(GetParam().text(), GetParam().expected);
}

using kv9::NotSentReason;
using kv9::WriteEnd;

// The braces fill the outcome by position: end, register, value, exception code, reason. The
// defaults suit an outcome that was neither refused nor held back, so rows add a code only for
// Refused and a reason only for NotSent.
kv9::WriteOutcome Ended(WriteEnd end, std::uint8_t reg, std::uint16_t value, std::uint8_t code = 0,
                        NotSentReason reason = NotSentReason::None)
{
    return {end, reg, value, code, reason};
}

// The status line's wording of an ended write. The outcome is captured by value because the
// temporary made by Ended is gone by the time the test calls the lambda.
std::function<std::string()> Status(kv9::WriteOutcome outcome)
{
    return [outcome] { return kv9::WriteOutcomeText(outcome); };
}

// The monitor's wording of the same outcome. It differs from Status in leaving Confirmed and
// Refused empty, so a change to one of the two functions must be checked against both groups of
// rows.
std::function<std::string()> MonitorEnd(kv9::WriteOutcome outcome)
{
    return [outcome] { return kv9::WriteEndMeaning(outcome); };
}

// Rows that differ in one argument show what that argument decides. The flag of
// OverviewRequestMeaning adds "（搜索）"; the flag of LinkStatusText turns Back from "通讯已建立" into
// "通讯恢复". The time given up after is the difference of the request's two times, 10'060 − 10'000 =
// 60 ms. Exception codes are printed as two hex digits, and 0B has no explanation behind it,
// whereas 03 in the piece rows has one. An unsent write names its register and reason but not its
// value, and a missing reason still gives a text, "原因不明".
INSTANTIATE_TEST_SUITE_P(
    Texts, OperatorText,
    testing::Values(
        TextCase{"ReadRequest", [] { return kv9::ReadRequestMeaning(3); },
                 "读请求：块 3（寄存器 35–44）"},
        TextCase{"WriteRequest",
                 [] { return kv9::WriteRequestMeaning(kv9::BuildWriteRequest(1, 4, 0x03, 0x20)); },
                 "写请求：寄存器 4 = 800"},
        TextCase{"OverviewRequest", [] { return kv9::OverviewRequestMeaning(1, false); },
                 "读请求：块 1（寄存器 10–19）"},
        TextCase{"ScanRequest", [] { return kv9::OverviewRequestMeaning(0, true); },
                 "读请求（搜索）：块 0（寄存器 0–9）"},
        TextCase{"OverviewRequestGivenUp",
                 [] { return kv9::OverviewExpiredMeaning({5, 2, false, 10'000, 10'060}); },
                 "请求超时：块 2（寄存器 20–29），60 ms 内无应答"},
        TextCase{"ControllerOffline", [] { return kv9::PresenceMeaning(kv9::Presence::Offline); },
                 "离线：连续 2 次请求无有效应答，每 5 s 询问一次"},
        TextCase{"ControllerOnline", [] { return kv9::PresenceMeaning(kv9::Presence::Online); },
                 "在线：收到有效应答"},
        TextCase{"ControllerPresenceUnknown",
                 [] { return kv9::PresenceMeaning(kv9::Presence::Unknown); }, ""},
        TextCase{"StatusConfirmed", Status(Ended(WriteEnd::Confirmed, 4, 650)),
                 "写入已确认：寄存器 4 = 650"},
        TextCase{"StatusRefused", Status(Ended(WriteEnd::Refused, 36, 1500, 0x0B)),
                 "写入被拒绝：寄存器 36，异常码 0B"},
        TextCase{"StatusNoAnswer", Status(Ended(WriteEnd::NoAnswer, 3, 1)), "写入无应答：寄存器 3 = 1"},
        TextCase{"StatusCommunicationOff",
                 Status(Ended(WriteEnd::NotSent, 0, 0, 0, NotSentReason::CommunicationOff)),
                 "写入未发送：寄存器 0，未勾选“通讯”"},
        TextCase{"StatusPortClosed",
                 Status(Ended(WriteEnd::NotSent, 5, 0, 0, NotSentReason::PortClosed)),
                 "写入未发送：寄存器 5，串口未打开"},
        TextCase{"StatusInvalidAddress",
                 Status(Ended(WriteEnd::NotSent, 4, 0, 0, NotSentReason::InvalidAddress)),
                 "写入未发送：寄存器 4，从站地址无效"},
        TextCase{"StatusOutOfRange",
                 Status(Ended(WriteEnd::NotSent, 36, 0, 0, NotSentReason::OutOfRange)),
                 "写入未发送：寄存器 36，数值超出寄存器范围"},
        TextCase{"StatusNotSentForNoReason", Status(Ended(WriteEnd::NotSent, 36, 0)),
                 "写入未发送：寄存器 36，原因不明"},
        // The monitor tells a confirmation or a refusal on the frame's own line.
        TextCase{"MonitorConfirmed", MonitorEnd(Ended(WriteEnd::Confirmed, 3, 1)), ""},
        TextCase{"MonitorRefused", MonitorEnd(Ended(WriteEnd::Refused, 3, 1, 0x03)), ""},
        TextCase{"MonitorNoAnswer", MonitorEnd(Ended(WriteEnd::NoAnswer, 5, 100)),
                 "写入无应答：寄存器 5 = 100"},
        TextCase{"MonitorInvalidAddress",
                 MonitorEnd(Ended(WriteEnd::NotSent, 3, 1, 0, NotSentReason::InvalidAddress)),
                 "写入未发送：寄存器 3，从站地址无效"},
        TextCase{"MonitorLinkLost", [] { return kv9::LinkMeaning(kv9::LinkEvent::Lost); },
                 "通讯中断：连续 4 个周期无有效应答"},
        TextCase{"MonitorLinkBack", [] { return kv9::LinkMeaning(kv9::LinkEvent::Back); },
                 "通讯恢复"},
        TextCase{"StatusLinkLost",
                 [] { return kv9::LinkStatusText(kv9::LinkEvent::Lost, false); },
                 "通讯中断：连续 4 个周期无有效应答，显示的数值不再更新"},
        TextCase{"StatusLinkBack", [] { return kv9::LinkStatusText(kv9::LinkEvent::Back, true); },
                 "通讯恢复"},
        TextCase{"StatusLinkFirstUp",
                 [] { return kv9::LinkStatusText(kv9::LinkEvent::Back, false); }, "通讯已建立"},
        TextCase{"StatusNoLinkChange",
                 [] { return kv9::LinkStatusText(kv9::LinkEvent::None, true); }, ""},
        TextCase{"ExceptionBusy", [] { return kv9::ExceptionMeaning(0x06); }, "从站设备忙"},
        TextCase{"ExceptionUndefined", [] { return kv9::ExceptionMeaning(0x7F); },
                 "未定义的异常码"}),
    [](const testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

// The address of a line's frame stands before its bytes, since several controllers share the line;
// a line without an address (an event of the whole line) reads as before.
TEST(MonitorWording, LineHasMillisecondsDirectionAddressBytesAndMeaning)
{
    // A Modbus read of ten registers from register 0 at address 1: address, function 03, start 00
    // 00, count 00 0A, then the checksum with its low byte first.
    const std::uint8_t frame[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};
    kv9::MonitorLine line;
    // Within its day the first number is 10:15:30.250; the eight hours added make it 18:15:30.250.
    // FormatMonitorLine must therefore print LocalMs as it stands, because a further time zone
    // shift would show in the expected text.
    line.LocalMs = 1'797'243'330'250 + 8 * 3'600'000LL; // 18:15:30.250
    line.Direction = kv9::LineDirection::Sent;
    line.Address = 1;
    line.Hex = kv9::HexBytes(frame, sizeof frame);
    line.Meaning = kv9::ReadRequestMeaning(0);
    EXPECT_EQ(kv9::FormatMonitorLine(line),
              "18:15:30.250 → 从站 1  01 03 00 00 00 0A C5 CD  读请求：块 0（寄存器 0–9）");
    // The bytes still begin with 01 while the line now says 247, which shows that the formatter
    // takes the address from the line's field and does not read it out of Hex.
    line.Address = 247;
    line.Direction = kv9::LineDirection::Received;
    EXPECT_EQ(kv9::FormatMonitorLine(line),
              "18:15:30.250 ← 从站 247  01 03 00 00 00 0A C5 CD  读请求：块 0（寄存器 0–9）");
    line.Direction = kv9::LineDirection::Event;
    // With no bytes their column disappears together with its gap: two blanks stand between
    // address and meaning, not four.
    line.Hex.clear();
    line.Meaning = kv9::LinkMeaning(kv9::LinkEvent::Back);
    EXPECT_EQ(kv9::FormatMonitorLine(line), "18:15:30.250 · 从站 247  通讯恢复");
    // Without an address a single blank follows the sign of the direction, so the meaning takes
    // the place of the address.
    line.Address.reset();
    EXPECT_EQ(kv9::FormatMonitorLine(line), "18:15:30.250 · 通讯恢复");
}

// What each builder of lines makes, formatted: every line that carries a frame names the address
// in the frame's first byte, whichever road it came by, and an event about one controller names
// that controller.
struct LineCase
{
    const char *name;
    // Returns a vector so that builders of one line, of several and of possibly none fit the same
    // table.
    std::function<std::vector<kv9::MonitorLine>()> lines;
    // An empty vector expects that no line is made at all, which is not the same as a line with an
    // empty meaning.
    std::vector<std::string> expected;
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class MonitorLineText : public testing::TestWithParam<LineCase>
{
};

TEST_P(MonitorLineText, NamesTheAddressOfEveryFrame)
{
    // The texts are gathered first and compared as a whole, so a missing, extra or misplaced line
    // fails as well as a wrong one.
    std::vector<std::string> got;
    for (const kv9::MonitorLine &line : GetParam().lines())
        got.push_back(kv9::FormatMonitorLine(line));
    EXPECT_EQ(got, GetParam().expected);
}

// The moment handed to each builder in the table below, which is why all the expected lines there
// start with the same time.
constexpr std::int64_t kAt = 1'797'243'330'250 + 8 * 3'600'000LL; // 18:15:30.250

// Wraps the single line of a builder for LineCase. The braces require the argument to be a
// MonitorLine or to convert to one.
template <typename Line> std::vector<kv9::MonitorLine> One(Line line)
{
    return {line};
}

// Turns "no line" into an empty vector, so that the rows for an unknown presence and an unchanged
// link can expect it like any other result.
std::vector<kv9::MonitorLine> Optional(const std::optional<kv9::MonitorLine> &line)
{
    return line ? std::vector<kv9::MonitorLine>{*line} : std::vector<kv9::MonitorLine>{};
}

// One delivery: a good reply of 7 to its read of block 0, then a reply of 9, to whom nothing was
// sent, while 8 owes block 0.
std::vector<kv9::MonitorLine> DeliveryOfTwo()
{
    kv9::PanelState state;
    // Sent at 1000 and received at 1140 below, hence the 140 ms in the expected line.
    kv9::ReadSent(state, 0, 7, 1000);
    // Leaves a second request open. The reply of 9 must not be taken as the answer to it, although
    // it arrives while 8 still owes one.
    kv9::ReadSent(state, 0, 8, 1000);
    std::vector<std::uint8_t> delivery = GoodReply(TaggedValues(0), 7);
    const std::vector<std::uint8_t> foreign = GoodReply(TaggedValues(1), 9);
    // Both replies go into one buffer without a mark between them, so Comm1Receive has to find the
    // border itself.
    delivery.insert(delivery.end(), foreign.begin(), foreign.end());
    const kv9::ReceiveOutcome outcome =
        kv9::Comm1Receive(state, delivery.data(), delivery.size(), 1140);
    // The pieces hold offsets into the delivery, so this must be the very buffer that was given to
    // Comm1Receive.
    return kv9::DeliveryLines(kAt, delivery.data(), delivery.size(), outcome, 1140);
}

// A byte with an empty outcome, that is, with no pieces. The delivery must still give a line, and
// 00 must not be shown as address 0, because the byte was not recognised as part of a frame.
std::vector<kv9::MonitorLine> Noise()
{
    const std::uint8_t bytes[] = {0x00};
    return kv9::DeliveryLines(kAt, bytes, sizeof bytes, {}, 0);
}

// Fills in by hand the judgement that would come from the schedule, so a row can pair any verdict
// with any frame. The address is read from the first byte, so the frame must not be empty.
std::vector<kv9::MonitorLine> OverviewReply(const std::vector<std::uint8_t> &frame,
                                           kv9::ReplyVerdict verdict,
                                           std::optional<std::uint8_t> phase,
                                           std::optional<kv9::Millis> replyMs)
{
    kv9::ReplyJudgement j;
    j.Verdict = verdict;
    j.Address = frame[0];
    j.Phase = phase;
    j.ReplyTime = replyMs;
    return {kv9::OverviewReplyLine(kAt, frame.data(), frame.size(), j)};
}

// Works for any container with data() and size(), which covers both built requests and replies.
// Inside the template the parameter Bytes hides the function of that name.
template <typename Bytes> std::string Hex(const Bytes &frame)
{
    return kv9::HexBytes(frame.data(), frame.size());
}

// The expected hex comes from the same HexBytes that the builders' lines are compared against, so
// these rows check address, direction and wording. The digits themselves are pinned by the tests
// that spell them out. Each address is chosen to differ from the default reply's, so a builder
// that lost the address would be noticed.
INSTANTIATE_TEST_SUITE_P(
    Builders, MonitorLineText,
    testing::Values(
        LineCase{"ReadSent", [] { return One(kv9::ReadSentLine(kAt, kv9::BuildReadRequest(7, 10, 10), 1)); },
                 {"18:15:30.250 → 从站 7  " + Hex(kv9::BuildReadRequest(7, 10, 10)) +
                  "  读请求：块 1（寄存器 10–19）"}},
        LineCase{"WriteSent",
                 [] { return One(kv9::WriteSentLine(kAt, kv9::BuildWriteRequest(12, 4, 0x03, 0x20))); },
                 {"18:15:30.250 → 从站 12  " + Hex(kv9::BuildWriteRequest(12, 4, 0x03, 0x20)) +
                  "  写请求：寄存器 4 = 800"}},
        LineCase{"DeliveryPiecesEachWithItsAddress", DeliveryOfTwo,
                 {"18:15:30.250 ← 从站 7  " + Hex(GoodReply(TaggedValues(0), 7)) +
                      "  正常应答，已存入块 0（寄存器 0–9），应答 140 ms",
                  "18:15:30.250 ← 从站 9  " + Hex(GoodReply(TaggedValues(1), 9)) +
                      "  地址错误（从站 9 应答，未向其发送请求）：丢弃"}},
        LineCase{"BytesThatMakeNoFrameNameNoAddress", Noise,
                 {"18:15:30.250 ← 00  无法识别的数据"}},
        LineCase{"OverviewRequest",
                 [] {
                     // The frame and the request must describe the same read: block 3 starts at
                     // register 35, hence 35 and 10 in the frame beside the 3 here.
                     return One(kv9::OverviewRequestLine(kAt, kv9::BuildReadRequest(5, 35, 10),
                                                         {5, 3, false, 0, 60}));
                 },
                 {"18:15:30.250 → 从站 5  " + Hex(kv9::BuildReadRequest(5, 35, 10)) +
                  "  读请求：块 3（寄存器 35–44）"}},
        LineCase{"ScanRequest",
                 [] {
                     // The third member marks a scan, and it alone adds "（搜索）" to the text; the
                     // frame is an ordinary read of block 0.
                     return One(kv9::OverviewRequestLine(kAt, kv9::BuildReadRequest(200, 0, 10),
                                                         {200, 0, true, 0, 60}));
                 },
                 {"18:15:30.250 → 从站 200  " + Hex(kv9::BuildReadRequest(200, 0, 10)) +
                  "  读请求（搜索）：块 0（寄存器 0–9）"}},
        LineCase{"OverviewReplyStored",
                 [] { return OverviewReply(GoodReply(TaggedValues(1), 5), kv9::ReplyVerdict::Stored, 1, 23); },
                 {"18:15:30.250 ← 从站 5  " + Hex(GoodReply(TaggedValues(1), 5)) +
                  "  正常应答，已存入块 1（寄存器 10–19），应答 23 ms"}},
        LineCase{"OverviewReplyUnbound",
                 [] { return OverviewReply(GoodReply(TaggedValues(1), 5), kv9::ReplyVerdict::Unbound, {}, {}); },
                 {"18:15:30.250 ← 从站 5  " + Hex(GoodReply(TaggedValues(1), 5)) +
                  "  迟到或无对应请求的应答：丢弃"}},
        LineCase{"OverviewRequestGivenUp",
                 [] { return One(kv9::OverviewExpiredLine(kAt, {5, 0, false, 100, 160})); },
                 {"18:15:30.250 · 从站 5  请求超时：块 0（寄存器 0–9），60 ms 内无应答"}},
        LineCase{"ControllerOffline",
                 [] { return Optional(kv9::PresenceLine(kAt, 6, kv9::Presence::Offline)); },
                 {"18:15:30.250 · 从站 6  离线：连续 2 次请求无有效应答，每 5 s 询问一次"}},
        LineCase{"ControllerOnline",
                 [] { return Optional(kv9::PresenceLine(kAt, 6, kv9::Presence::Online)); },
                 {"18:15:30.250 · 从站 6  在线：收到有效应答"}},
        LineCase{"ControllerPresenceUnknownIsNoLine",
                 [] { return Optional(kv9::PresenceLine(kAt, 6, kv9::Presence::Unknown)); }, {}},
        LineCase{"ShownLinkLost",
                 [] { return Optional(kv9::LinkLine(kAt, kv9::LinkEvent::Lost, 3)); },
                 {"18:15:30.250 · 从站 3  通讯中断：连续 4 个周期无有效应答"}},
        LineCase{"NoLinkChangeIsNoLine",
                 [] { return Optional(kv9::LinkLine(kAt, kv9::LinkEvent::None, 3)); }, {}}),
    [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// The schedule only says a reply was not good; the monitor says why, as the shown controller's
// pieces say it, and counts it under the same kind.
struct OverviewReplyCase
{
    const char *name;
    std::vector<std::uint8_t> frame;
    // What the schedule decided. Bad stands for several causes, so for those rows the kind below
    // has to be found from the bytes.
    kv9::ReplyVerdict verdict;
    // The block of the request the reply was bound to; empty for a scan and for a reply that
    // answers nothing.
    std::optional<std::uint8_t> phase;
    // The exception code, which matters only in the Exception row and is 0 in the others.
    std::uint8_t code;
    // The kind the reply is counted under, checked beside the text so that counter and wording
    // cannot drift apart.
    kv9::PieceKind kind;
    const char *meaning;
};

void PrintTo(const OverviewReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class OverviewReplyWording : public testing::TestWithParam<OverviewReplyCase>
{
};

TEST_P(OverviewReplyWording, SaysWhatTheScheduleMadeOfIt)
{
    const OverviewReplyCase &c = GetParam();
    kv9::ReplyJudgement j;
    j.Verdict = c.verdict;
    // An empty frame has no first byte to read, so 0 takes its place.
    j.Address = c.frame.empty() ? 0 : c.frame[0];
    j.Phase = c.phase;
    j.Code = c.code;
    // Given in every case, though only the Stored and Found texts show it; the others must leave
    // it out even when it is known.
    j.ReplyTime = 31;
    EXPECT_EQ(kv9::OverviewPieceKind(c.frame.data(), c.frame.size(), j), c.kind);
    EXPECT_EQ(kv9::OverviewReplyMeaning(c.frame.data(), c.frame.size(), j), c.meaning);
}

// Replaces one byte of a copy. Resealing makes the changed byte the frame's only fault, so the
// rows reach WrongFunction or WrongByteCount; with reseal false the old checksum stays and the
// same kind of change ends as BadCrc. The index is not checked against the frame's length.
std::vector<std::uint8_t> Changed(std::vector<std::uint8_t> frame, std::size_t at, std::uint8_t value,
                                  bool reseal = true)
{
    frame[at] = value;
    return reseal ? Resealed(std::move(frame)) : frame;
}

// Drops the end of a copy without a new checksum, as when a reply breaks off. It is meant for
// lengths below the frame's own; resize would fill a longer one with zeros.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> frame, std::size_t length)
{
    frame.resize(length);
    return frame;
}

// A sound reply of address 5, 25 bytes long: address, function, byte count, 20 bytes for ten
// registers and two of checksum. Index 24 is thus the last checksum byte. It stands before the
// table that copies from it.
const std::vector<std::uint8_t> kGood5 = GoodReply(TaggedValues(2), 5);

// The Bad rows fix the order in which causes are tried. A frame with byte count 18 and function 10
// is reported for its function, and a frame cut to 24, 2 or 1 bytes is incomplete, not one with a
// bad checksum. The spoiled checksum uses ^ 1 because flipping a bit is sure to change the byte,
// while a fixed value might happen to equal it. A bad checksum or byte count names the block if
// there is one; a wrong function or a cut frame does not, even with a phase set.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, OverviewReplyWording,
    testing::Values(
        OverviewReplyCase{"Stored", kGood5, kv9::ReplyVerdict::Stored, 2, 0, kv9::PieceKind::Stored,
                          "正常应答，已存入块 2（寄存器 20–29），应答 31 ms"},
        OverviewReplyCase{"FoundByTheScan", kGood5, kv9::ReplyVerdict::Found, {}, 0,
                          kv9::PieceKind::Stored, "正常应答：搜索到 KV9 控制器，应答 31 ms"},
        OverviewReplyCase{"Exception", Sealed({5, 0x83, 0x04}), kv9::ReplyVerdict::Exception, 1, 4,
                          kv9::PieceKind::ReadException,
                          "异常应答，异常码 04（从站设备故障）（块 1（寄存器 10–19））"},
        OverviewReplyCase{"Unbound", kGood5, kv9::ReplyVerdict::Unbound, {}, 0, kv9::PieceKind::Late,
                          "迟到或无对应请求的应答：丢弃"},
        OverviewReplyCase{"BadCrc", Changed(kGood5, 24, kGood5[24] ^ 1, false), kv9::ReplyVerdict::Bad,
                          0, 0, kv9::PieceKind::BadCrc, "CRC 错误：丢弃（块 0（寄存器 0–9））"},
        OverviewReplyCase{"BadCrcOfAScan", Changed(kGood5, 3, 0xFF, false), kv9::ReplyVerdict::Bad, {},
                          0, kv9::PieceKind::BadCrc, "CRC 错误：丢弃"},
        OverviewReplyCase{"WrongFunction", Changed(kGood5, 1, 0x04), kv9::ReplyVerdict::Bad, 1, 0,
                          kv9::PieceKind::WrongFunction, "功能码错误（04）：丢弃"},
        OverviewReplyCase{"WrongFunctionBeforeByteCount", Changed(Changed(kGood5, 2, 18), 1, 0x10),
                          kv9::ReplyVerdict::Bad, 1, 0, kv9::PieceKind::WrongFunction,
                          "功能码错误（10）：丢弃"},
        OverviewReplyCase{"WrongByteCount", Changed(kGood5, 2, 18), kv9::ReplyVerdict::Bad, 3, 0,
                          kv9::PieceKind::WrongByteCount,
                          "字节数错误（18，应为 20）：丢弃（块 3（寄存器 35–44））"},
        OverviewReplyCase{"Cut", Cut(kGood5, 24), kv9::ReplyVerdict::Bad, 1, 0,
                          kv9::PieceKind::Incomplete, "帧不完整（24 字节）：丢弃"},
        OverviewReplyCase{"AddressAlone", Cut(kGood5, 1), kv9::ReplyVerdict::Bad, 1, 0,
                          kv9::PieceKind::Incomplete, "帧不完整（1 字节）：丢弃"},
        OverviewReplyCase{"AddressAndFunction", Cut(kGood5, 2), kv9::ReplyVerdict::Bad, 1, 0,
                          kv9::PieceKind::Incomplete, "帧不完整（2 字节）：丢弃"}),
    [](const testing::TestParamInfo<OverviewReplyCase> &info) { return std::string(info.param.name); });

// Straight from the rules' own outcomes: a delivery that holds a read reply and an echo back to
// back, while a write is pending.
TEST(MonitorWording, WordsThePiecesTheRulesMakeOfARealDelivery)
{
    kv9::PanelState state;
    // Leaves a read of block 0 open, so the reply below does answer a request and is held back
    // only because of the write.
    kv9::ReadSent(state, 0, 1, 1000);
    const auto sent = kv9::IssueWrite(state, 4, 800, true, 1);
    // The frame below is built from the write held in the state, so there is no use going on if
    // the write was not accepted.
    ASSERT_TRUE(sent.Send);
    const kv9::Frame write = kv9::WriteRequestFrame(state, 1);
    // The order is issue, build the frame, report it as sent. Only then is there a write on the
    // line that an echo can confirm.
    kv9::WriteSent(state, write, 1050);
    std::vector<std::uint8_t> delivery = GoodReply(TaggedValues(0));
    // A Modbus device answers a write of a single register by repeating the request, so the
    // request's own bytes serve as the echo.
    delivery.insert(delivery.end(), write.begin(), write.end());
    const kv9::ReceiveOutcome outcome = kv9::Comm1Receive(state, delivery.data(), delivery.size(), 1200);
    // Stops here on any other count, since both pieces are indexed below.
    ASSERT_EQ(outcome.Pieces.size(), 2u);
    EXPECT_EQ(kv9::PieceMeaning(outcome.Pieces[0], delivery.data(), {}),
              "正常应答，但写入等待中：不存入（块 0（寄存器 0–9））");
    EXPECT_EQ(kv9::PieceMeaning(outcome.Pieces[1], delivery.data(), {}), "写入已确认：寄存器 4 = 800");
    // Offset and Length must cut exactly the echo out of the joined buffer: address 01, function
    // 06, register 00 04, value 03 20, which is 800, and the checksum. An offset that is wrong by
    // the length of the first reply would show other bytes.
    EXPECT_EQ(kv9::HexBytes(delivery.data() + outcome.Pieces[1].Offset, outcome.Pieces[1].Length),
              "01 06 00 04 03 20 C9 23");
}

} // namespace
