#pragma once

// The KV9 controller's holding registers as the simulator serves them, and the values it starts
// with. The simulator and the tests that talk to it both read this one header, so a test can
// never drift from what the simulator serves.

#include <array>
#include <cstdint>

namespace kv9::sim {

inline constexpr int RegisterCount = 45;
using RegisterFile = std::array<std::uint16_t, RegisterCount>;

namespace Reg {
inline constexpr int Input = 0;             // hundredths of a percent, 0 to 10000
inline constexpr int RunState = 3;          // bit 0 set while running
inline constexpr int MaxOutput = 4;         // tenths of a percent
inline constexpr int MinOutput = 5;         // tenths of a percent
inline constexpr int OutputLevel = 11;      // tenths of a percent
inline constexpr int Temperature = 12;      // whole degrees Celsius
inline constexpr int Alarms = 13;           // bits, see Alarm below
inline constexpr int VoltageFullScale = 15; // tenths of a volt
inline constexpr int CurrentR = 20;         // tenths of an ampere, phases R, S, T
inline constexpr int CurrentS = 21;
inline constexpr int CurrentT = 22;
inline constexpr int Voltage = 23; // tenths of a volt
inline constexpr int Pv = 35;      // tenths of a degree
inline constexpr int Sv = 36;      // tenths of a degree
inline constexpr int Al1 = 39;     // tenths of a degree
inline constexpr int P = 40;       // tenths
inline constexpr int I = 41;       // whole units
inline constexpr int D = 42;       // whole units
} // namespace Reg

inline constexpr std::uint16_t RunBit = 0x0001;

// Alarm bits of register 13, in the order of the panel's nine lamps, with what raises each.
namespace Alarm {
// "PWER": supply voltage below 90 % of nominal.
inline constexpr std::uint16_t Power = 1u << 0;
// "R", "S", "T": that phase carries under half the mean current of the three.
inline constexpr std::uint16_t PhaseR = 1u << 1;
inline constexpr std::uint16_t PhaseS = 1u << 2;
inline constexpr std::uint16_t PhaseT = 1u << 3;
// "TEMP MAX": PV above AL1.
inline constexpr std::uint16_t TempMax = 1u << 4;
// "TEMP LOA": running with PV more than 10 degrees below SV.
inline constexpr std::uint16_t TempLow = 1u << 5;
// "CUUR MAX": a phase current above 45.0 A.
inline constexpr std::uint16_t CurrentMax = 1u << 6;
// "PLO": running with the input above the maximum output limit, which holds the output.
inline constexpr std::uint16_t PowerLimit = 1u << 7;
// "SHO": running with the input below the minimum output limit, which holds the output.
inline constexpr std::uint16_t Shortfall = 1u << 8;
} // namespace Alarm

// A controller that has just been switched to run at half input: output settled at 50.0 %, the
// load still cold (25.3 degrees against an SV of 60.0), hence the TEMP LOA alarm. Registers the
// panel does not show hold other parameters of the controller; their values are all different so
// that a register stored in the wrong slot is noticed.
inline constexpr RegisterFile DefaultRegisters = [] {
    RegisterFile r{};
    for (int n = 0; n < RegisterCount; ++n)
        r[n] = static_cast<std::uint16_t>(11 * n);
    r[Reg::Input] = 5000;
    r[Reg::RunState] = RunBit;
    r[Reg::MaxOutput] = 800;
    r[Reg::MinOutput] = 50;
    r[Reg::OutputLevel] = 500;
    r[Reg::Temperature] = 25;
    r[Reg::Alarms] = Alarm::TempLow;
    r[Reg::VoltageFullScale] = 3800;
    r[Reg::CurrentR] = 250;
    r[Reg::CurrentS] = 251;
    r[Reg::CurrentT] = 249;
    r[Reg::Voltage] = 2190;
    r[Reg::Pv] = 253;
    r[Reg::Sv] = 600;
    r[Reg::Al1] = 800;
    r[Reg::P] = 125;
    r[Reg::I] = 240;
    r[Reg::D] = 60;
    return r;
}();

// Where the controller at `address` starts: the fixture with SV and AL1 one whole degree higher
// for every address above 1 (SV 60.0 at address 1, 64.0 at 5, so SV = 59.0 + the address), so
// that the controllers on one line read differently and each keeps AL1 20.0 above its SV.
constexpr RegisterFile ControllerRegisters(int address)
{
    RegisterFile r = DefaultRegisters;
    const int offset = 10 * (address - 1);
    r[Reg::Sv] = static_cast<std::uint16_t>(r[Reg::Sv] + offset);
    r[Reg::Al1] = static_cast<std::uint16_t>(r[Reg::Al1] + offset);
    return r;
}

} // namespace kv9::sim
