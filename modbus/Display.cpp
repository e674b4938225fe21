/*
 * Turns the register image into display values, and separately reports which of those values come
 * from blocks not yet read. Both functions depend only on their arguments, so they can be called
 * in either order. The register numbers in the two must stay in step: a value moved to another
 * register needs its unread check moved too.
 */
#include "Display.h"

#include "PollCycle.h"

namespace kv9 {
namespace {

// The divisors are single-precision constants; 10 and 100 are exact in single precision, so the
// quotient in double is the same as the original arithmetic's.
constexpr float kTenths = 10.0f;
constexpr float kHundredths = 100.0f;

// Stored registers run 0..65535, so tenths give 0 to 6553.5; 1234 in hundredths gives 12.34.
double Scaled(std::int32_t value, float divisor)
{
    return static_cast<double>(value) / static_cast<double>(divisor);
}

} // namespace

DisplayTick ComputeDisplay(const std::array<std::int32_t, PanelState::RegisterCount> &r)
{
    DisplayTick t;
    t.OutputLevel = Scaled(r[11], kTenths);
    t.Input = Scaled(r[0], kHundredths);
    t.Temperature = static_cast<double>(r[12]);

    const bool running = (r[3] & 1) != 0;
    t.RunStopColor = running ? Lime : Red;
    t.RunStopCaption = running ? CaptionStop : CaptionRun;

    for (int bit = 0; bit < 9; ++bit)
        t.AlarmColors[bit] = (r[13] >> bit) & 1 ? Red : Lime;

    t.MaxLimit = Scaled(r[4], kTenths);
    t.MinLimit = Scaled(r[5], kTenths);
    for (int i = 0; i < 4; ++i)
        t.CurrentsAndVoltage[i] = Scaled(r[20 + i], kTenths);
    t.GaugeFullScale = Scaled(r[15], kTenths);
    t.GaugeVoltage = Scaled(r[23], kTenths);
    t.ProcessValue = Scaled(r[35], kTenths);
    t.SetValue = Scaled(r[36], kTenths);
    t.Alarm1 = Scaled(r[39], kTenths);
    t.ProportionalBand = Scaled(r[40], kTenths);
    t.IntegralTime = static_cast<double>(r[41]);
    t.DerivativeTime = static_cast<double>(r[42]);
    return t;
}

namespace {

// The block whose read brings register `reg`.
int BlockOfRegister(int reg)
{
    // Scans from the last block down, so the first start not above reg wins: 12 skips 35 and 20
    // and stops at 10, block 1.
    for (std::size_t b = ReadBlockStart.size(); b-- > 0;) {
        if (reg >= ReadBlockStart[b])
            return int(b);
    }
    // Reached only for a negative reg, since block 0 starts at 0.
    return 0;
}

} // namespace

DisplayUnknowns UnknownOnDisplay(std::uint8_t unreadBlocks)
{
    const auto unread = [unreadBlocks](int reg) {
        return (unreadBlocks & (1u << BlockOfRegister(reg))) != 0;
    };
    DisplayUnknowns u;
    u.OutputLevel = unread(11);
    u.Input = unread(0);
    u.Temperature = unread(12);
    u.RunStop = unread(3);
    u.Alarms = unread(13);
    u.MaxLimit = unread(4);
    u.MinLimit = unread(5);
    u.CurrentsAndVoltage = unread(20) || unread(23);
    // The two registers lie in blocks 1 and 2, so either block being unread makes the gauge
    // unknown.
    u.Gauge = unread(15) || unread(23);
    u.ControlBlock = unread(35) || unread(42);
    return u;
}

} // namespace kv9
