#pragma once

#include "PanelState.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace kv9 {

struct Rgb
{
    std::uint8_t R = 0;
    std::uint8_t G = 0;
    std::uint8_t B = 0;
    friend bool operator==(const Rgb &, const Rgb &) = default;
};

inline constexpr Rgb Lime{0, 255, 0};
inline constexpr Rgb Red{255, 0, 0};

inline constexpr std::string_view CaptionStop = "STOP";
inline constexpr std::string_view CaptionRun = "RUN";

// Everything one display tick shows, computed from RegisterImage alone. The window assigns these
// to its widgets in the order of the members; the widgets skip values they already hold.
struct DisplayTick
{
    double OutputLevel = 0;       // r11 / 10: iAnalogOutput4, then iLedBar2
    double Input = 0;             // r0 / 100: iAnalogOutput2
    double Temperature = 0;       // r12: iThermometer1, then iAnalogOutput1
    Rgb RunStopColor;             // bit 0 of r3: lime when set, red when clear
    std::string_view RunStopCaption; // "STOP" when set, "RUN" when clear
    std::array<Rgb, 9> AlarmColors{}; // bits 0..8 of r13: red when set, lime when clear
    double MaxLimit = 0;          // r4 / 10: iAnalogDisplay5
    double MinLimit = 0;          // r5 / 10: iAnalogDisplay6
    std::array<double, 4> CurrentsAndVoltage{}; // r20..r23 / 10: iAnalogDisplay1..4
    double GaugeFullScale = 0;    // r15 / 10: iLinearGauge1.PositionMax, before its position
    double GaugeVoltage = 0;      // r23 / 10: iLinearGauge1.Position
    // The temperature-control block.
    double ProcessValue = 0;      // PV, r35 / 10: iAnalogDisplay7
    double SetValue = 0;          // SV, r36 / 10: iAnalogDisplay8
    double Alarm1 = 0;            // AL1, r39 / 10: iAnalogDisplay9
    double ProportionalBand = 0;  // P, r40 / 10: iAnalogDisplay10
    double IntegralTime = 0;      // I, r41 unchanged: iAnalogDisplay11
    double DerivativeTime = 0;    // D, r42 unchanged: iAnalogDisplay12
};

DisplayTick ComputeDisplay(const std::array<std::int32_t, PanelState::RegisterCount> &registers);

// Which of a tick's values come from a block not read yet from the controller the panel shows
// (`unreadBlocks`: bit n for block n, PanelState::SwitchBlocksOwed): after a switch to a
// controller nothing was known of, those are shown as unknown, not as the old controller's.
struct DisplayUnknowns
{
    bool OutputLevel = false;   // r11
    bool Input = false;         // r0
    bool Temperature = false;   // r12
    bool RunStop = false;       // r3
    bool Alarms = false;        // r13
    bool MaxLimit = false;      // r4
    bool MinLimit = false;      // r5
    bool CurrentsAndVoltage = false; // r20..r23
    bool Gauge = false;         // r15 (its full scale) or r23
    bool ControlBlock = false;  // r35..r42

    bool Any() const
    {
        return OutputLevel || Input || Temperature || RunStop || Alarms || MaxLimit || MinLimit ||
               CurrentsAndVoltage || Gauge || ControlBlock;
    }
};
DisplayUnknowns UnknownOnDisplay(std::uint8_t unreadBlocks);

} // namespace kv9
