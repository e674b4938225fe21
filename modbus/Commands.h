#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv9 {

// Registers the three knobs write their position to: iKnob1 input, iKnob2 maximum output limit,
// iKnob3 minimum output limit.
inline constexpr std::array<std::uint8_t, 3> KnobRegister{0, 4, 5};

// The register the RUN/STOP switch writes; bit 0 is the controller's run bit.
inline constexpr std::uint8_t RunStopRegister = 3;

// The five SET/ENT rows (SV, AL1, P, I, D): the register written and the factor applied to the
// box value first (the controller holds SV, AL1 and P in tenths).
struct SetEntRow
{
    std::uint8_t Register;
    double Scale;
};
inline constexpr std::array<SetEntRow, 5> SetEntRows{{{36, 10.0}, {39, 10.0}, {40, 10.0},
                                                     {41, 1.0}, {42, 1.0}}};

// The values a command writes, named as the history names them, with the register the panel's
// command writes and the factor from the value as shown to the register word: the knobs (input,
// output limits), RUN/STOP and the five SET/ENT rows. "sv_c" 150.0 is 1500 in register 36.
struct NamedWrite
{
    std::string_view Name;
    std::uint8_t Register;
    double Factor;
};
inline constexpr std::array<NamedWrite, 9> NamedWrites{{
    {"input", KnobRegister[0], 100.0},
    {"max_output_pct", KnobRegister[1], 10.0},
    {"min_output_pct", KnobRegister[2], 10.0},
    {"running", RunStopRegister, 1.0},
    {"sv_c", SetEntRows[0].Register, SetEntRows[0].Scale},
    {"al1_c", SetEntRows[1].Register, SetEntRows[1].Scale},
    {"p", SetEntRows[2].Register, SetEntRows[2].Scale},
    {"i", SetEntRows[3].Register, SetEntRows[3].Scale},
    {"d", SetEntRows[4].Register, SetEntRows[4].Scale},
}};
// The named write of that name; none for a name no command writes.
std::optional<NamedWrite> NamedWriteFor(std::string_view name);

inline constexpr std::string_view CaptionSet = "SET";
inline constexpr std::string_view CaptionEnt = "ENT";

// One click on a SET/ENT switch. "SET" opens the row (caption "ENT", box shown, nothing written);
// any other caption closes it (caption "SET", box hidden) and writes the box value.
struct SetEntStep
{
    std::string_view NewCaption;
    bool ShowBox = false;
    bool Write = false;
};
SetEntStep SetEntClick(std::string_view caption);

// One change of the RUN/STOP switch: the switch shows the controller's run bit, and the command
// writes that bit back. "STOP" writes 1 and shows "1111", "RUN" writes 0 and shows "3333"; any
// other caption does nothing.
struct RunStopWrite
{
    std::string_view Memo;
    double Value = 0;
};
std::optional<RunStopWrite> RunStopChange(std::string_view caption);

} // namespace kv9
