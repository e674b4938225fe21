/*
 * Builds one history row from a DisplayTick plus the time, block and address passed in. The scaled
 * values are copied to their HistoryValue positions, while the run state and alarm bits are
 * derived from the tick's caption and colours.
 */
#include "HistoryRow.h"

namespace kv9 {

HistoryRow BuildHistoryRow(std::int64_t timeMs, std::uint8_t block, const DisplayTick &t,
                           std::uint8_t address)
{
    HistoryRow row;
    row.TimeMs = timeMs;
    row.Block = block;
    row.Address = address;
    row.Values[HvInput] = t.Input;
    row.Values[HvOutput] = t.OutputLevel;
    row.Values[HvTemperature] = t.Temperature;
    row.Values[HvPv] = t.ProcessValue;
    row.Values[HvSv] = t.SetValue;
    row.Values[HvAl1] = t.Alarm1;
    row.Values[HvP] = t.ProportionalBand;
    row.Values[HvI] = t.IntegralTime;
    row.Values[HvD] = t.DerivativeTime;
    row.Values[HvMaxOutput] = t.MaxLimit;
    row.Values[HvMinOutput] = t.MinLimit;
    row.Values[HvCurrentR] = t.CurrentsAndVoltage[0];
    row.Values[HvCurrentS] = t.CurrentsAndVoltage[1];
    row.Values[HvCurrentT] = t.CurrentsAndVoltage[2];
    row.Values[HvVoltage] = t.CurrentsAndVoltage[3];
    row.Values[HvGaugeFullScale] = t.GaugeFullScale;
    // The caption names the action on offer, so STOP means running.
    row.Running = t.RunStopCaption == CaptionStop;
    for (std::size_t bit = 0; bit < t.AlarmColors.size(); ++bit) {
        // Entries 0 and 4 in red give 1 | 16 = 17; other colours leave their bit clear.
        if (t.AlarmColors[bit] == Red)
            row.AlarmBits = static_cast<std::uint16_t>(row.AlarmBits | (1u << bit));
    }
    return row;
}

} // namespace kv9
