#include "PlantModel.h"

#include <algorithm>
#include <cmath>

namespace kv9::sim {
namespace {

std::uint16_t ToRegister(double value)
{
    return static_cast<std::uint16_t>(std::clamp(std::lround(value), 0L, 65535L));
}

// First-order lag towards target. Within half a count it snaps, so a settled plant shows a steady
// number instead of creeping in the last digit forever.
double Approach(double value, double target, double seconds, double lag)
{
    value += (target - value) * (1.0 - std::exp(-seconds / lag));
    return std::abs(target - value) < 0.5 ? target : value;
}

} // namespace

PlantModel::PlantModel(std::uint32_t seed) : m_rng(seed) {}

void PlantModel::Step(RegisterFile &regs, double seconds)
{
    if (!m_started || regs[Reg::OutputLevel] != m_shownOutput)
        m_output = regs[Reg::OutputLevel];
    if (!m_started || regs[Reg::Pv] != m_shownPv)
        m_pv = regs[Reg::Pv];
    m_started = true;

    const bool running = (regs[Reg::RunState] & RunBit) != 0;
    const double demand = regs[Reg::Input] / 10.0;
    const double high = regs[Reg::MaxOutput];
    // Limits set the wrong way round leave the output at the maximum, as the stricter of the two.
    const double low = std::min<double>(regs[Reg::MinOutput], high);
    const double target = running ? std::clamp(demand, low, high) : 0.0;
    m_output = Approach(m_output, target, seconds, OutputLag);
    m_pv = Approach(m_pv, running ? double(regs[Reg::Sv]) : Ambient, seconds, TemperatureLag);

    std::normal_distribution<double> currentNoise(0.0, 1.0);
    std::uniform_real_distribution<double> voltageNoise(-3.0, 3.0);
    // The three phases never share a load exactly.
    constexpr double phaseShare[3] = {1.0, 1.004, 0.996};
    std::uint16_t currents[3];
    for (int phase = 0; phase < 3; ++phase) {
        const double amps = m_output * AmpsPerOutput * phaseShare[phase];
        currents[phase] = ToRegister(m_output > 0 ? amps + currentNoise(m_rng) : 0.0);
    }
    const std::uint16_t volts = ToRegister(
        NominalVoltage - m_output / 1000.0 * VoltageDropAtFullOutput + voltageNoise(m_rng));

    std::uint16_t alarms = 0;
    if (volts < PowerAlarmBelow)
        alarms |= Alarm::Power;
    const double meanCurrent = (currents[0] + currents[1] + currents[2]) / 3.0;
    constexpr std::uint16_t phaseBits[3] = {Alarm::PhaseR, Alarm::PhaseS, Alarm::PhaseT};
    for (int phase = 0; phase < 3; ++phase) {
        if (meanCurrent >= 10.0 && currents[phase] < meanCurrent / 2)
            alarms |= phaseBits[phase];
        if (currents[phase] > CurrentAlarmAbove)
            alarms |= Alarm::CurrentMax;
    }
    if (m_pv > regs[Reg::Al1])
        alarms |= Alarm::TempMax;
    if (running && m_pv < regs[Reg::Sv] - TempLowMargin)
        alarms |= Alarm::TempLow;
    if (running && demand > high)
        alarms |= Alarm::PowerLimit;
    if (running && demand < low)
        alarms |= Alarm::Shortfall;

    m_shownOutput = ToRegister(m_output);
    m_shownPv = ToRegister(m_pv);
    regs[Reg::OutputLevel] = m_shownOutput;
    regs[Reg::Pv] = m_shownPv;
    // From the PV as shown, so the two registers never disagree in their rounding.
    regs[Reg::Temperature] = ToRegister(m_shownPv / 10.0);
    regs[Reg::CurrentR] = currents[0];
    regs[Reg::CurrentS] = currents[1];
    regs[Reg::CurrentT] = currents[2];
    regs[Reg::Voltage] = volts;
    regs[Reg::Alarms] = alarms;
}

} // namespace kv9::sim
