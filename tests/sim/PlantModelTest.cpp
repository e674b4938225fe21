/*
 * Runs PlantModel in simulated time and checks what it writes into a register file. A test copies
 * DefaultRegisters, changes the settings it cares about, advances the model with Step or RunFor,
 * then compares the measured registers. The registers travel back and forth between test and
 * model, so a setting can be changed halfway and the same model run on from there. Two tables
 * cover the output limits and the temperature alarm bits; the other tests look at movement over
 * time, at registers that must stay untouched and at repeatability for a given seed.
 */
#include "PlantModel.h"
#include "RegisterMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace kv9::sim {
namespace {

// The model comes by reference and carries its state into the next call, while the registers are a
// copy, so the caller must take the returned file to see any change. Summing 0.1 is inexact: ten
// additions stay just below 1.0, so one second takes eleven steps. Steps of 0.5 and 1.0 add up
// exactly.
RegisterFile RunFor(PlantModel &model, RegisterFile regs, double seconds, double step = 0.1)
{
    for (double t = 0; t < seconds; t += step)
        model.Step(regs, step);
    return regs;
}

// Input counts in units ten times finer than the other three levels: 6540 stands for an output of
// 654. LimitAlarms is the exact expected value of the two limit bits together, so 0 means both
// must be clear.
struct OutputRow
{
    const char *Name;
    std::uint16_t Input;
    std::uint16_t Max;
    std::uint16_t Min;
    bool Running;
    std::uint16_t Output;
    std::uint16_t LimitAlarms;
};

void PrintTo(const OutputRow &row, std::ostream *os)
{
    *os << row.Name;
}

class OutputTest : public ::testing::TestWithParam<OutputRow>
{
};

TEST_P(OutputTest, OutputSettlesOnTheInputWithinTheLimits)
{
    const OutputRow &row = GetParam();
    RegisterFile regs = DefaultRegisters;
    regs[Reg::Input] = row.Input;
    regs[Reg::MaxOutput] = row.Max;
    regs[Reg::MinOutput] = row.Min;
    regs[Reg::RunState] = row.Running ? RunBit : 0;
    PlantModel model(1);
    // The output moves gradually, so it gets 20 simulated seconds to settle before the exact
    // comparison.
    regs = RunFor(model, regs, 20.0);
    EXPECT_EQ(regs[Reg::OutputLevel], row.Output);
    // The mask keeps other alarm bits, such as those for temperature, from deciding a row.
    EXPECT_EQ(regs[Reg::Alarms] & (Alarm::PowerLimit | Alarm::Shortfall), row.LimitAlarms);
}

// 9500 asks for 950 and is cut to 800; 200 asks for 20 and is raised to 50. With the limits
// crossed, 500 lies above both 300 and 400 and the maximum wins. A stopped plant gives 0 without
// Shortfall, although 0 is under the minimum of 50.
INSTANTIATE_TEST_SUITE_P(
    Rows, OutputTest,
    ::testing::Values(OutputRow{"InsideTheLimits", 6540, 800, 50, true, 654, 0},
                      OutputRow{"AboveTheMaximum", 9500, 800, 50, true, 800, Alarm::PowerLimit},
                      OutputRow{"BelowTheMinimum", 200, 800, 50, true, 50, Alarm::Shortfall},
                      OutputRow{"LimitsCrossed", 5000, 300, 400, true, 300, Alarm::PowerLimit},
                      OutputRow{"Stopped", 5000, 800, 50, false, 0, 0},
                      OutputRow{"StoppedAboveTheMaximum", 9500, 800, 50, false, 0, 0}),
    [](const auto &info) { return std::string(info.param.Name); });

// Input 8000 asks for 800. The first step must land strictly between the default output and 800,
// and the second must climb further, so a model that jumps straight to its target fails.
TEST(PlantModelTest, OutputMovesWithInertia)
{
    RegisterFile regs = DefaultRegisters;
    regs[Reg::Input] = 8000;
    PlantModel model(1);
    model.Step(regs, 0.1);
    const std::uint16_t first = regs[Reg::OutputLevel];
    EXPECT_GT(first, DefaultRegisters[Reg::OutputLevel]);
    EXPECT_LT(first, 800);
    model.Step(regs, 0.1);
    EXPECT_GT(regs[Reg::OutputLevel], first);
}

// The currents are compared exactly but the voltage with a tolerance: once stopped, the model may
// not leave even a small ripple on the currents, while the voltage stays near nominal.
TEST(PlantModelTest, StoppingDropsTheOutputAndTheCurrentsToZero)
{
    RegisterFile regs = DefaultRegisters;
    regs[Reg::RunState] = 0;
    PlantModel model(1);
    regs = RunFor(model, regs, 15.0);
    EXPECT_EQ(regs[Reg::OutputLevel], 0);
    EXPECT_EQ(regs[Reg::CurrentR], 0);
    EXPECT_EQ(regs[Reg::CurrentS], 0);
    EXPECT_EQ(regs[Reg::CurrentT], 0);
    EXPECT_NEAR(regs[Reg::Voltage], PlantModel::NominalVoltage, 5);
}

TEST(PlantModelTest, TemperatureRisesSteadilyToTheSetpointAndStaysThere)
{
    RegisterFile regs = DefaultRegisters;
    PlantModel model(1);
    std::uint16_t previous = regs[Reg::Pv];
    // Each pass is two half-second steps. The ASSERT checks end the test at the first second in
    // which Pv falls back or overshoots, instead of repeating the failure up to 200 times.
    for (int second = 0; second < 200; ++second) {
        regs = RunFor(model, regs, 1.0, 0.5);
        ASSERT_GE(regs[Reg::Pv], previous) << "at " << second << " s";
        ASSERT_LE(regs[Reg::Pv], regs[Reg::Sv]);
        // Temperature is Pv divided by ten with halves rounded up, so 605 shows as 61.
        EXPECT_EQ(regs[Reg::Temperature], std::lround(regs[Reg::Pv] / 10.0));
        previous = regs[Reg::Pv];
    }
    // Equality needs the model to land on the setpoint; creeping ever closer to it would not be
    // enough.
    EXPECT_EQ(regs[Reg::Pv], regs[Reg::Sv]);
    EXPECT_EQ(regs[Reg::Temperature], 60);
    EXPECT_EQ(regs[Reg::Alarms] & Alarm::TempLow, 0);
}

TEST(PlantModelTest, StoppedLoadCoolsToAmbient)
{
    RegisterFile regs = DefaultRegisters;
    regs[Reg::Pv] = 700;
    regs[Reg::RunState] = 0;
    PlantModel model(1);
    regs = RunFor(model, regs, 200.0, 1.0);
    EXPECT_EQ(regs[Reg::Pv], PlantModel::Ambient);
}

TEST(PlantModelTest, CurrentsAndVoltageFollowTheOutput)
{
    RegisterFile regs = DefaultRegisters;
    PlantModel model(1);
    regs = RunFor(model, regs, 10.0);
    // All three phases must sit near the same value; the tolerance leaves room for small
    // differences between them.
    for (int reg : {Reg::CurrentR, Reg::CurrentS, Reg::CurrentT})
        EXPECT_NEAR(regs[reg], 250, 6) << "register " << reg;
    EXPECT_NEAR(regs[Reg::Voltage], 2190, 5);
    EXPECT_EQ(regs[Reg::Alarms] & Alarm::CurrentMax, 0);

    // MaxOutput has to rise along with Input, or the limit could hold the output below 1000. The
    // same model runs on, so this also covers a change of load: the currents double to about 500
    // and the voltage sags from about 2190 to 2180.
    regs[Reg::Input] = 10000;
    regs[Reg::MaxOutput] = 1000;
    regs = RunFor(model, regs, 10.0);
    for (int reg : {Reg::CurrentR, Reg::CurrentS, Reg::CurrentT})
        EXPECT_NEAR(regs[reg], 500, 8) << "register " << reg;
    EXPECT_NEAR(regs[Reg::Voltage], 2180, 5);
    EXPECT_NE(regs[Reg::Alarms] & Alarm::CurrentMax, 0);
}

struct TemperatureAlarmRow
{
    const char *Name;
    std::uint16_t Pv;
    std::uint16_t Sv;
    std::uint16_t Al1;
    bool Running;
    std::uint16_t Alarms;
};

void PrintTo(const TemperatureAlarmRow &row, std::ostream *os)
{
    *os << row.Name;
}

class TemperatureAlarmTest : public ::testing::TestWithParam<TemperatureAlarmRow>
{
};

TEST_P(TemperatureAlarmTest, AlarmBitsFollowTheTemperature)
{
    const auto &row = GetParam();
    RegisterFile regs = DefaultRegisters;
    regs[Reg::Pv] = row.Pv;
    regs[Reg::Sv] = row.Sv;
    regs[Reg::Al1] = row.Al1;
    regs[Reg::RunState] = row.Running ? RunBit : 0;
    PlantModel model(1);
    // A single step has to be enough: the alarm bits must reflect the temperature in the same
    // step, before it has had time to drift far from the row's Pv.
    model.Step(regs, 0.1);
    EXPECT_EQ(regs[Reg::Alarms] & (Alarm::TempMax | Alarm::TempLow), row.Alarms);
}

// TempMax depends on Al1 alone and shows even when stopped. TempLow needs a running plant and a
// wide gap: 347 under the setpoint raises it, 40 under does not.
INSTANTIATE_TEST_SUITE_P(
    Rows, TemperatureAlarmTest,
    ::testing::Values(
        TemperatureAlarmRow{"AtTheSetpoint", 600, 600, 800, true, 0},
        TemperatureAlarmRow{"AboveAl1", 900, 900, 800, true, Alarm::TempMax},
        TemperatureAlarmRow{"FarBelowTheSetpoint", 253, 600, 800, true, Alarm::TempLow},
        TemperatureAlarmRow{"JustBelowTheSetpoint", 560, 600, 800, true, 0},
        TemperatureAlarmRow{"FarBelowButStopped", 253, 600, 800, false, 0},
        TemperatureAlarmRow{"AboveAl1WhileStopped", 900, 600, 800, false, Alarm::TempMax}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(PlantModelTest, WrittenTemperatureIsTakenUpAsTheNewState)
{
    RegisterFile regs = DefaultRegisters;
    PlantModel model(1);
    regs = RunFor(model, regs, 1.0);
    // The model has already run for a second, so this write must replace the temperature it was
    // working with. One step later Pv has begun to fall from 950, and a Temperature of 95 narrows
    // it to 945 to 949.
    regs[Reg::Pv] = 950;
    model.Step(regs, 0.1);
    EXPECT_GT(regs[Reg::Pv], 940);
    EXPECT_LT(regs[Reg::Pv], 950);
    EXPECT_EQ(regs[Reg::Temperature], 95);
    EXPECT_NE(regs[Reg::Alarms] & Alarm::TempMax, 0);
}

TEST(PlantModelTest, LeavesTheOperatorsRegistersAlone)
{
    const RegisterFile start = DefaultRegisters;
    PlantModel model(1);
    const RegisterFile regs = RunFor(model, start, 30.0);
    const int measured[] = {Reg::OutputLevel, Reg::Temperature, Reg::Alarms,  Reg::CurrentR,
                            Reg::CurrentS,    Reg::CurrentT,    Reg::Voltage, Reg::Pv};
    // Every register outside the measured list must keep its starting value, so a register the
    // model newly writes has to be added to that list.
    for (int n = 0; n < RegisterCount; ++n) {
        if (std::find(std::begin(measured), std::end(measured), n) == std::end(measured)) {
            EXPECT_EQ(regs[n], start[n]) << "register " << n;
        }
    }
}

// Two separate models with one seed must end with equal register files, noise included. Both runs
// start from their own copy of DefaultRegisters.
TEST(PlantModelTest, SameSeedGivesTheSameRun)
{
    PlantModel first(42);
    PlantModel second(42);
    EXPECT_EQ(RunFor(first, DefaultRegisters, 5.0), RunFor(second, DefaultRegisters, 5.0));
}

} // namespace
} // namespace kv9::sim
