#pragma once

#include <optional>
#include <string>

namespace kv9::mqtt {

// What a check of text from the command line, a file or the network gives: the value, or the
// reason it was refused (Chinese, for the operator).
template <typename T> struct Checked
{
    std::optional<T> Value;
    std::string Problem;

    static Checked Refused(std::string problem) { return {std::nullopt, std::move(problem)}; }
    explicit operator bool() const { return Value.has_value(); }
};

} // namespace kv9::mqtt
