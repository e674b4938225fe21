#pragma once

// One line of the controller overview: what is known of one controller on the line, and how each
// of its cells reads. Plain C++, so every value and every text is tested without a window; the
// table model (ControllerTableModel) only turns these into Qt roles.

#include "Display.h"
#include "PanelState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv9 {

// Whether a controller answers: unknown until it was asked, online after a good reply, offline
// once it stopped answering.
enum class ControllerLink
{
    Unknown,
    Online,
    Offline
};

// A value is empty while the block that holds it was never read from this controller.
struct OverviewRow
{
    std::uint8_t Address = 0;
    std::string Name;
    ControllerLink Online = ControllerLink::Unknown;
    std::optional<double> Pv;               // °C, r35 / 10
    std::optional<double> Sv;               // °C, r36 / 10
    std::optional<double> Output;           // %, r11 / 10
    std::optional<bool> Running;            // r3 bit 0
    std::optional<std::uint16_t> AlarmBits; // r13 bits 0..8: bit k is lamp k + 1
    // Age of the oldest of the four blocks; empty until all four were read.
    std::optional<std::int64_t> AgeMs;
    // The line's counts for it since the port was opened (or the monitor's counters were reset).
    std::uint64_t Requests = 0;
    std::uint64_t Replies = 0; // good replies
    // Median and worst time from a read request to its reply.
    std::optional<std::int64_t> ReplyMedianMs;
    std::optional<std::int64_t> ReplyWorstMs;
    // Replies that were not good ones, and requests nothing answered; Errors is both.
    std::uint64_t BadReplies = 0;
    std::uint64_t NoReplies = 0;
    std::uint64_t Errors = 0;
    // The controller the panel's instruments show.
    bool Shown = false;

    friend bool operator==(const OverviewRow &, const OverviewRow &) = default;
};

// What the line counted for one controller, as the monitor's counters keep it.
struct OverviewCounts
{
    std::uint64_t Requests = 0;
    std::uint64_t Replies = 0;
    std::uint64_t BadReplies = 0;
    std::uint64_t NoReplies = 0;
    std::optional<std::int64_t> ReplyMedianMs;
    std::optional<std::int64_t> ReplyWorstMs;
};

using RegisterArray = std::array<std::int32_t, PanelState::RegisterCount>;

// The block (0..3) whose kept registers hold `reg`; none for a register no block keeps.
std::optional<std::size_t> BlockOfRegister(std::size_t reg);

// The row for one controller. `registers` is its register image, `blockReadAtMs` when each of the
// four blocks was last stored (empty: never), `nowMs` on the same clock, `counts` the line's. The values are the
// display's (ComputeDisplay), run state and alarm bits read as the history reads them
// (BuildHistoryRow), each only once its block was read.
OverviewRow MakeOverviewRow(std::uint8_t address, std::string name, const RegisterArray &registers,
                            const std::array<std::optional<std::int64_t>, 4> &blockReadAtMs,
                            ControllerLink link, const OverviewCounts &counts, bool shown,
                            std::int64_t nowMs);

// The table's columns, in order.
enum class OverviewColumn
{
    Address,
    Name,
    Link,
    Pv,
    Sv,
    Output,
    Running,
    Alarm,
    Age,
    Requests,
    Replies,
    ReplyTime,
    ReplyWorst,
    Errors,
};
inline constexpr std::size_t OverviewColumnCount = 14;
inline constexpr std::array<std::string_view, OverviewColumnCount> OverviewColumnTitles{
    "地址",     "名称", "链接", "PV(°C)",   "SV(°C)",   "输出(%)", "运行/停止",
    "报警",     "数据时长", "请求", "应答", "中位响应", "最长响应", "错误"};

// What stands for a value not known.
inline constexpr std::string_view UnknownText = "—";

// A value as the panel's displays show it: one decimal, `decimalPoint` as the separator (the
// regional settings' one, as on the panel), no grouping; UnknownText when empty.
std::string ValueText(std::optional<double> value, std::string_view decimalPoint);

// How old the data is, coarser as it grows: "0.4 s" (tenths, cut, under 10 s), "12 s" (under
// 2 min), "3 min" (under 2 h), "5 h"; UnknownText when empty. A negative age (a clock that
// stepped back) reads as 0.
std::string AgeText(std::optional<std::int64_t> ageMs, std::string_view decimalPoint);

// "37 ms", or UnknownText.
std::string ReplyTimeText(std::optional<std::int64_t> ms);

// The names of the lamps the bits light, lamp 1 first, separated by ", " (AlarmLampNames).
std::string AlarmLampList(std::uint16_t alarmBits);

// What a cell shows: its text and its tool tip (empty for none).
struct OverviewCell
{
    std::string Text;
    std::string ToolTip;
    friend bool operator==(const OverviewCell &, const OverviewCell &) = default;
};

OverviewCell OverviewCellOf(const OverviewRow &row, OverviewColumn column,
                            std::string_view decimalPoint);

// The link lamp's colour: lime online, red offline, grey unknown.
Rgb LinkLampColor(ControllerLink link);
// A red mark beside an alarm; none when no lamp is lit or nothing is known.
std::optional<Rgb> AlarmMarkColor(const OverviewRow &row);
// Offline rows are drawn grey: their values are what the controller last said.
inline bool RowGreyed(const OverviewRow &row)
{
    return row.Online == ControllerLink::Offline;
}

} // namespace kv9
