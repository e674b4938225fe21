/*
 * Turns a switch caption or a command name into what to show or write; it keeps no state and sends
 * nothing itself.
 */
#include "Commands.h"

#include "Display.h"

namespace kv9 {

SetEntStep SetEntClick(std::string_view caption)
{
    if (caption == CaptionSet)
        return {CaptionEnt, true, false};
    return {CaptionSet, false, true};
}

std::optional<RunStopWrite> RunStopChange(std::string_view caption)
{
    if (caption == CaptionStop)
        return RunStopWrite{"1111", 1.0};
    if (caption == CaptionRun)
        return RunStopWrite{"3333", 0.0};
    return std::nullopt;
}

std::optional<NamedWrite> NamedWriteFor(std::string_view name)
{
    // Names must match exactly, case included: "sv_c" is found, "SV_C" is not.
    for (const NamedWrite &w : NamedWrites) {
        if (w.Name == name)
            return w;
    }
    return std::nullopt;
}

} // namespace kv9
