/*
 * Checks how raw register values turn into what the panel shows: scaled numbers, the run/stop
 * caption and colour, the alarm lamps, and which values count as unknown while blocks are unread.
 * The tests of shown values fill a zeroed register array, pass it to ComputeDisplay and compare
 * fields of the returned tick. Scaling and unknown flags are table-driven, one row per case, and
 * no state passes from one test to another.
 */
#include "Display.h"

#include <gtest/gtest.h>

namespace {

using Registers = std::array<std::int32_t, kv9::PanelState::RegisterCount>;

TEST(ComputeDisplay, AllZeroShowsRunAndLimeLamps)
{
    const auto t = kv9::ComputeDisplay(Registers{});
    EXPECT_EQ(t.RunStopCaption, "RUN");
    EXPECT_EQ(t.RunStopColor, kv9::Red);
    for (const auto &c : t.AlarmColors)
        EXPECT_EQ(c, kv9::Lime);
    // A zero full scale comes through as 0.0, with no default put in its place.
    EXPECT_EQ(t.GaugeFullScale, 0.0);
    EXPECT_EQ(t.Temperature, 0.0);
}

struct ScaleRow
{
    const char *name;
    // Indexes the register array unchecked, so it must stay below RegisterCount.
    int reg;
    std::int32_t value;
    // A pointer to member lets one test body check whichever double field the row names.
    double kv9::DisplayTick::*field;
    double expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the row type's namespace.
void PrintTo(const ScaleRow &row, std::ostream *os)
{
    *os << row.name << ": r" << row.reg << " = " << row.value << " shows " << row.expected;
}

class DisplayScaling : public testing::TestWithParam<ScaleRow>
{};

TEST_P(DisplayScaling, DividesByTheWidgetsDivisor)
{
    Registers r{};
    r[GetParam().reg] = GetParam().value;
    const auto t = kv9::ComputeDisplay(r);
    // Allows a few units in the last place, unlike the exact comparisons in the grouped test
    // below.
    EXPECT_DOUBLE_EQ(t.*(GetParam().field), GetParam().expected);
}

// The 65535 rows pin unsigned reading: 65535 / 100 is 655.35, where a signed 16-bit value would
// give -0.01. Row names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayScaling,
    testing::Values(ScaleRow{"OutputTenths", 11, 456, &kv9::DisplayTick::OutputLevel, 45.6},
                    ScaleRow{"InputHundredths", 0, 1234, &kv9::DisplayTick::Input, 12.34},
                    ScaleRow{"InputTopHundredths", 0, 65535, &kv9::DisplayTick::Input, 655.35},
                    ScaleRow{"TemperatureUnscaled", 12, 25, &kv9::DisplayTick::Temperature, 25.0},
                    ScaleRow{"MaxLimit", 4, 800, &kv9::DisplayTick::MaxLimit, 80.0},
                    ScaleRow{"MinLimit", 5, 50, &kv9::DisplayTick::MinLimit, 5.0},
                    ScaleRow{"GaugeFullScale", 15, 3800, &kv9::DisplayTick::GaugeFullScale, 380.0},
                    ScaleRow{"GaugeVoltage", 23, 2200, &kv9::DisplayTick::GaugeVoltage, 220.0},
                    ScaleRow{"OutputTopTenths", 11, 65535, &kv9::DisplayTick::OutputLevel, 6553.5}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ComputeDisplay, GroupedValuesFollowTheirRegisters)
{
    Registers r{};
    r[20] = 123;
    r[21] = 124;
    r[22] = 125;
    r[23] = 2200;
    r[35] = 253;
    r[36] = 300;
    r[39] = 400;
    r[40] = 15;
    r[41] = 7;
    r[42] = 65535;
    const auto t = kv9::ComputeDisplay(r);
    // Array equality is exact, so 123 must give the very double written 12.3. Register 23 is the
    // fourth element here and also feeds GaugeVoltage in the table above.
    EXPECT_EQ(t.CurrentsAndVoltage, (std::array<double, 4>{12.3, 12.4, 12.5, 220.0}));
    EXPECT_EQ(t.ProcessValue, 25.3);
    EXPECT_EQ(t.SetValue, 30.0);
    EXPECT_EQ(t.Alarm1, 40.0);
    EXPECT_EQ(t.ProportionalBand, 1.5);
    EXPECT_EQ(t.IntegralTime, 7.0);
    EXPECT_EQ(t.DerivativeTime, 65535.0);
}

TEST(ComputeDisplay, RunStateFollowsBitZeroOnly)
{
    // Value 2 sets only bit 1 and must still read RUN, which a plain non-zero test would get
    // wrong.
    const std::pair<int, std::string_view> rows[] = {{0, "RUN"}, {1, "STOP"}, {2, "RUN"}, {3, "STOP"}};
    for (const auto &[value, caption] : rows) {
        Registers r{};
        r[3] = value;
        const auto t = kv9::ComputeDisplay(r);
        EXPECT_EQ(t.RunStopCaption, caption) << "register 3 = " << value;
        EXPECT_EQ(t.RunStopColor, caption == "STOP" ? kv9::Lime : kv9::Red);
    }
}

TEST(ComputeDisplay, AlarmLampsFollowBitsZeroToEight)
{
    Registers r{};
    r[13] = 0x01FF;
    for (const auto &c : kv9::ComputeDisplay(r).AlarmColors)
        EXPECT_EQ(c, kv9::Red);
    // Bits 9 to 15 alone must light no lamp.
    r[13] = 0xFE00;
    for (const auto &c : kv9::ComputeDisplay(r).AlarmColors)
        EXPECT_EQ(c, kv9::Lime);
    // Bits 0 and 2 tie each lamp to its own bit; the uniform patterns above would pass even with
    // lamps swapped.
    r[13] = 0x0005;
    const auto t = kv9::ComputeDisplay(r);
    EXPECT_EQ(t.AlarmColors[0], kv9::Red);
    EXPECT_EQ(t.AlarmColors[1], kv9::Lime);
    EXPECT_EQ(t.AlarmColors[2], kv9::Red);
}

struct UnknownRow
{
    const char *name;
    // Bit n set means block n has not been read, so 0x0F marks all four.
    std::uint8_t unread;
    // Expected, in DisplayUnknowns' order.
    std::array<bool, 10> unknown;
};

void PrintTo(const UnknownRow &row, std::ostream *os)
{
    *os << row.name;
}

// Output, input, temperature, run/stop, alarms, max, min, currents and voltage, gauge, PV..D.
const UnknownRow kUnknowns[] = {
    {"AllRead", 0x00, {false, false, false, false, false, false, false, false, false, false}},
    {"Block0InputRunStopLimits", 0x01,
     {false, true, false, true, false, true, true, false, false, false}},
    {"Block1OutputTemperatureAlarmsAndTheGaugesScale", 0x02,
     {true, false, true, false, true, false, false, false, true, false}},
    {"Block2CurrentsVoltageAndTheGauge", 0x04,
     {false, false, false, false, false, false, false, true, true, false}},
    {"Block3TheControlBlock", 0x08,
     {false, false, false, false, false, false, false, false, false, true}},
    {"NothingRead", 0x0F, {true, true, true, true, true, true, true, true, true, true}},
};

class UnknownOnDisplay : public testing::TestWithParam<UnknownRow>
{
};

TEST_P(UnknownOnDisplay, FollowsTheBlockEachValueIsReadIn)
{
    // The kv9 qualifier is needed because the fixture class has the same name as the function. The
    // gauge takes its scale from block 1 and its voltage from block 2, so either one unread makes
    // it unknown.
    const kv9::DisplayUnknowns u = kv9::UnknownOnDisplay(GetParam().unread);
    // The order must match the table's columns; as all are bool, a swap would still compile.
    const std::array<bool, 10> got{u.OutputLevel, u.Input,    u.Temperature, u.RunStop,
                                   u.Alarms,      u.MaxLimit, u.MinLimit,    u.CurrentsAndVoltage,
                                   u.Gauge,       u.ControlBlock};
    EXPECT_EQ(got, GetParam().unknown);
    EXPECT_EQ(u.Any(), GetParam().unread != 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnknownOnDisplay, testing::ValuesIn(kUnknowns),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
