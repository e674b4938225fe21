#pragma once

#include "RegisterMap.h"

#include <cstdint>
#include <random>

namespace kv9::sim {

// The controller and its load, advanced in small time steps over the register file. It reads the
// operator's registers (input, run state, limits, SV, AL1) afresh on every step, so a write takes
// effect at the next step, and rewrites the measured ones (output level, temperature, alarms,
// currents, voltage, PV). A value written into the output level or PV is taken up as the model's
// new state rather than thrown away, so "set 35 900" makes a hot load that then cools.
class PlantModel
{
public:
    explicit PlantModel(std::uint32_t seed);

    void Step(RegisterFile &regs, double seconds);

    // Seconds for the output and the temperature to cover about 63 % of a change.
    static constexpr double OutputLag = 0.8;
    static constexpr double TemperatureLag = 15.0;
    // Where the temperature settles while stopped, in tenths of a degree.
    static constexpr double Ambient = 250.0;
    // Tenths of an ampere per tenth of a percent of output: 50.0 A at full output.
    static constexpr double AmpsPerOutput = 0.5;
    static constexpr std::uint16_t CurrentAlarmAbove = 450;
    // Supply voltage in tenths of a volt, with no load and its drop at full output.
    static constexpr double NominalVoltage = 2200.0;
    static constexpr double VoltageDropAtFullOutput = 20.0;
    static constexpr std::uint16_t PowerAlarmBelow = 1980;
    static constexpr double TempLowMargin = 100.0;

private:
    std::mt19937 m_rng;
    bool m_started = false;
    double m_output = 0;
    double m_pv = 0;
    std::uint16_t m_shownOutput = 0;
    std::uint16_t m_shownPv = 0;
};

} // namespace kv9::sim
