#pragma once

// One row of the process history: what the display showed right after a block was stored.
// Plain C++, so the row building is tested without a database.

#include "Display.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace kv9 {

// A value column of the history: its name (with the unit where there is one), the unit alone,
// and what it is on the panel.
struct HistoryColumn
{
    std::string_view Name;
    std::string_view Unit;
    std::string_view Meaning;
};

// The columns of the samples table in table order: the time, the block, the sixteen scaled
// values exactly as the display's widgets receive them, the run state, the alarm bits, then the
// controller's slave address. The address is last because a file of the first version gains it
// by ALTER TABLE, which can only append; new files put it in the same place, so that one column
// list describes both.
inline constexpr std::array<HistoryColumn, 21> HistoryColumns{{
    {"time_ms", "ms", "milliseconds since 1970-01-01 00:00 UTC"},
    {"block", "", "block stored: 0, 1, 2, 3 (registers 0, 10, 20, 35 on)"},
    {"input", "", "输入 (r0 / 100)"},
    {"output_pct", "%", "输出量 (r11 / 10)"},
    {"temperature_c", "°C", "温度 (r12)"},
    {"pv_c", "°C", "PV (r35 / 10)"},
    {"sv_c", "°C", "SV (r36 / 10)"},
    {"al1_c", "°C", "AL1 (r39 / 10)"},
    {"p", "", "P (r40 / 10)"},
    {"i", "", "I (r41)"},
    {"d", "", "D (r42)"},
    {"max_output_pct", "%", "最大输出量限制 (r4 / 10)"},
    {"min_output_pct", "%", "最小输出量限制 (r5 / 10)"},
    {"current_r_a", "A", "R_C (r20 / 10)"},
    {"current_s_a", "A", "S_C (r21 / 10)"},
    {"current_t_a", "A", "T_C (r22 / 10)"},
    {"voltage_v", "V", "Volt (r23 / 10)"},
    {"gauge_full_scale_v", "V", "电压表满量程 (r15 / 10)"},
    {"running", "0/1", "1 = 运行 (r3 bit 0; the switch reads STOP)"},
    {"alarm_bits", "bits",
     "警报, r13 bits 0..8: 0 PWER, 1 R, 2 S, 3 T, 4 TEMP MAX, 5 TEMP LOA, 6 CUUR MAX, 7 CUUR PLO, "
     "8 CUUR SHO"},
    {"address", "", "从站地址: Modbus slave address of the controller the row was read from; "
                    "rows recorded before the address was kept: 1"},
}};

// Index of each scaled value in HistoryRow::Values, in column order from HistoryColumns[2].
enum HistoryValue : std::size_t {
    HvInput,
    HvOutput,
    HvTemperature,
    HvPv,
    HvSv,
    HvAl1,
    HvP,
    HvI,
    HvD,
    HvMaxOutput,
    HvMinOutput,
    HvCurrentR,
    HvCurrentS,
    HvCurrentT,
    HvVoltage,
    HvGaugeFullScale,
    HvRealCount
};
inline constexpr std::size_t HistoryFirstValueColumn = 2;
inline constexpr std::size_t HistoryRunningColumn = HistoryFirstValueColumn + HvRealCount;
inline constexpr std::size_t HistoryAlarmColumn = HistoryRunningColumn + 1;
inline constexpr std::size_t HistoryAddressColumn = HistoryAlarmColumn + 1;

struct HistoryRow
{
    std::int64_t TimeMs = 0; // milliseconds since 1970-01-01 UTC
    std::uint8_t Block = 0;
    std::array<double, HvRealCount> Values{};
    bool Running = false;
    std::uint16_t AlarmBits = 0; // bit k set when lamp k+1 shows the alarm
    std::uint8_t Address = 0;    // slave address of the controller that sent the block
};

// The row for a block stored at `timeMs`, from what the display computes out of the register
// image after the store, sent by the controller at `address`. Running and the alarm bits are
// read back from the colours and caption the display shows, so the row says what the operator
// saw.
HistoryRow BuildHistoryRow(std::int64_t timeMs, std::uint8_t block, const DisplayTick &shown,
                           std::uint8_t address);

} // namespace kv9
