#pragma once

#include <string>
#include <string_view>
#include <vector>

// Finds the calls that hand a functor to Qt without a context object: connect(sender, signal,
// functor) and QTimer::singleShot(interval, [timer type,] functor). Such a functor outlives the
// objects it captures, and Qt 6.4 has no switch that forbids the form, so the sources are read
// for it instead. Comments and string literals are skipped; the arguments are counted at the
// top level of the call, template argument lists included.
struct ContextlessCall
{
    int line;
    std::string call;
};

std::vector<ContextlessCall> FindContextlessCalls(std::string_view source);
