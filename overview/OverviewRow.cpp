/*
 * Builds the overview row of one controller from its registers, block read times and counters, and
 * formats its cells. MakeOverviewRow decodes the registers through ComputeDisplay and
 * BuildHistoryRow, but takes over a value only once the block it comes from has been read. Values
 * left empty appear as UnknownText when OverviewCellOf turns a column into text and tool tip. The
 * colours of the link lamp and the alarm mark come from separate functions that read the same row
 * fields.
 */
#include "OverviewRow.h"

#include "HistoryRow.h"
#include "PollCycle.h"
#include "StateJson.h"

#include <charconv>

namespace kv9 {
namespace {

// Registers each value comes from, for the block that must have been read before it is known.
constexpr std::size_t kPvRegister = 35;
constexpr std::size_t kSvRegister = 36;
constexpr std::size_t kOutputRegister = 11;
constexpr std::size_t kRunRegister = 3;
constexpr std::size_t kAlarmRegister = 13;

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kMsPerMinute = 60 * kMsPerSecond;
constexpr std::int64_t kMsPerHour = 60 * kMsPerMinute;

// to_chars ignores the locale and writes '.', which is then replaced by the caller's decimal
// point. A number too long for the buffer, such as 1e300, gives an empty text; "nan" and "inf"
// have no dot and pass unchanged.
std::string Fixed(double value, int decimals, std::string_view decimalPoint)
{
    char text[64];
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string out(text, r.ec == std::errc() ? r.ptr : text);
    const std::size_t dot = out.find('.');
    if (dot != std::string::npos)
        out.replace(dot, 1, decimalPoint);
    return out;
}

} // namespace

// A block covers its start and the registers kept from it, the end not included: one starting at
// 10 that keeps 5 covers 10 to 14. A register in no block gives nullopt, and MakeOverviewRow then
// treats its value as never read.
std::optional<std::size_t> BlockOfRegister(std::size_t reg)
{
    for (std::size_t block = 0; block < ReadBlockStart.size(); ++block) {
        if (reg >= ReadBlockStart[block] &&
            reg < std::size_t(ReadBlockStart[block]) + ReadBlockKept[block])
            return block;
    }
    return std::nullopt;
}

OverviewRow MakeOverviewRow(std::uint8_t address, std::string name, const RegisterArray &registers,
                            const std::array<std::optional<std::int64_t>, 4> &blockReadAtMs,
                            ControllerLink link, const OverviewCounts &counts, bool shown,
                            std::int64_t nowMs)
{
    OverviewRow row;
    row.Address = address;
    row.Name = std::move(name);
    row.Online = link;
    row.Requests = counts.Requests;
    row.Replies = counts.Replies;
    row.ReplyMedianMs = counts.ReplyMedianMs;
    row.ReplyWorstMs = counts.ReplyWorstMs;
    row.BadReplies = counts.BadReplies;
    row.NoReplies = counts.NoReplies;
    // Both are what an operator looks for a bad line in; the tool tip tells them apart.
    row.Errors = counts.BadReplies + counts.NoReplies;
    row.Shown = shown;

    const DisplayTick shownValues = ComputeDisplay(registers);
    const HistoryRow history = BuildHistoryRow(nowMs, 0, shownValues, address);
    // The register array holds a number in every place whether or not it was ever read, so without
    // this test an unread register would be shown as a measured value.
    const auto read = [&](std::size_t reg) {
        const std::optional<std::size_t> block = BlockOfRegister(reg);
        return block && blockReadAtMs[*block].has_value();
    };
    if (read(kPvRegister))
        row.Pv = shownValues.ProcessValue;
    if (read(kSvRegister))
        row.Sv = shownValues.SetValue;
    if (read(kOutputRegister))
        row.Output = shownValues.OutputLevel;
    if (read(kRunRegister))
        row.Running = history.Running;
    if (read(kAlarmRegister))
        row.AlarmBits = history.AlarmBits;

    // The age is that of the block read longest ago, so it never makes the row look fresher than
    // its oldest part. Read times 1000, 4000, 3000 and 2000 at nowMs 5000 give 4000 ms. While a
    // block is still unread the row is returned without an age, but with the values already known.
    std::optional<std::int64_t> oldest;
    for (const std::optional<std::int64_t> &at : blockReadAtMs) {
        if (!at)
            return row;
        if (!oldest || *at < *oldest)
            oldest = at;
    }
    row.AgeMs = nowMs - *oldest;
    return row;
}

std::string ValueText(std::optional<double> value, std::string_view decimalPoint)
{
    return value ? Fixed(*value, 1, decimalPoint) : std::string(UnknownText);
}

// The unit grows with the age, and each division cuts off the remainder: 9990 ms is "9.9 s", 10000
// is "10 s", 119999 is "119 s", 120000 is "2 min" and 7200000 is "2 h".
std::string AgeText(std::optional<std::int64_t> ageMs, std::string_view decimalPoint)
{
    if (!ageMs)
        return std::string(UnknownText);
    // A read time later than nowMs, as after a clock was set back, gives a negative age, which is
    // shown as zero.
    const std::int64_t ms = *ageMs < 0 ? 0 : *ageMs;
    if (ms < 10 * kMsPerSecond) {
        // Cut, not rounded: 0.45 s old is not yet 0.5 s old.
        const std::int64_t tenths = ms / 100;
        // Put together from whole numbers: 2345 ms is 23 tenths, giving 2, the decimal point and
        // 3.
        return std::to_string(tenths / 10) + std::string(decimalPoint) +
               std::to_string(tenths % 10) + " s";
    }
    if (ms < 2 * kMsPerMinute)
        return std::to_string(ms / kMsPerSecond) + " s";
    if (ms < 2 * kMsPerHour)
        return std::to_string(ms / kMsPerMinute) + " min";
    return std::to_string(ms / kMsPerHour) + " h";
}

std::string ReplyTimeText(std::optional<std::int64_t> ms)
{
    return ms ? std::to_string(*ms) + " ms" : std::string(UnknownText);
}

// Bit 0 belongs to the first name, so 5 (binary 101) lists the first and third. Bits beyond the
// last name are ignored, so even a nonzero word can give an empty list.
std::string AlarmLampList(std::uint16_t alarmBits)
{
    std::string out;
    for (std::size_t lamp = 0; lamp < AlarmLampNames.size(); ++lamp) {
        if ((alarmBits >> lamp) & 1u) {
            if (!out.empty())
                out += ", ";
            out += AlarmLampNames[lamp];
        }
    }
    return out;
}

OverviewCell OverviewCellOf(const OverviewRow &row, OverviewColumn column,
                            std::string_view decimalPoint)
{
    switch (column) {
    case OverviewColumn::Address:
        return {std::to_string(row.Address), row.Shown ? "面板显示此控制器" : ""};
    case OverviewColumn::Name:
        return {row.Name, ""};
    case OverviewColumn::Link:
        switch (row.Online) {
        case ControllerLink::Online:
            return {"在线", ""};
        case ControllerLink::Offline:
            return {"离线", "不再应答，显示的是最后读到的数值"};
        case ControllerLink::Unknown:
            // Leaves only the inner switch and goes on to the return after it.
            break;
        }
        return {std::string(UnknownText), "尚未询问"};
    case OverviewColumn::Pv:
        return {ValueText(row.Pv, decimalPoint), ""};
    case OverviewColumn::Sv:
        return {ValueText(row.Sv, decimalPoint), ""};
    case OverviewColumn::Output:
        return {ValueText(row.Output, decimalPoint), ""};
    case OverviewColumn::Running:
        if (!row.Running)
            return {std::string(UnknownText), ""};
        return {*row.Running ? "运行" : "停止", ""};
    case OverviewColumn::Alarm:
        if (!row.AlarmBits)
            return {std::string(UnknownText), ""};
        // Tests the list, not the bits, so a word with only unnamed bits set reads as normal and
        // not as an alarm with an empty tool tip.
        if (AlarmLampList(*row.AlarmBits).empty())
            return {"正常", ""};
        return {"报警", AlarmLampList(*row.AlarmBits)};
    case OverviewColumn::Age:
        return {AgeText(row.AgeMs, decimalPoint), ""};
    case OverviewColumn::Requests:
        return {std::to_string(row.Requests), ""};
    case OverviewColumn::Replies:
        return {std::to_string(row.Replies), "正常应答"};
    case OverviewColumn::ReplyTime:
        return {ReplyTimeText(row.ReplyMedianMs), "从请求到应答的中位时间"};
    case OverviewColumn::ReplyWorst:
        return {ReplyTimeText(row.ReplyWorstMs), "从请求到应答的最长时间"};
    case OverviewColumn::Errors:
        return {std::to_string(row.Errors), "错误应答 " + std::to_string(row.BadReplies) +
                                                "，无应答 " + std::to_string(row.NoReplies)};
    }
    return {};
}

Rgb LinkLampColor(ControllerLink link)
{
    switch (link) {
    case ControllerLink::Online:
        return Lime;
    case ControllerLink::Offline:
        return Red;
    case ControllerLink::Unknown:
        break;
    }
    return Rgb{128, 128, 128};
}

std::optional<Rgb> AlarmMarkColor(const OverviewRow &row)
{
    // The same condition under which OverviewCellOf writes the alarm text, so mark and text appear
    // together. Bits not yet read give no mark.
    if (row.AlarmBits && !AlarmLampList(*row.AlarmBits).empty())
        return Red;
    return std::nullopt;
}

} // namespace kv9
