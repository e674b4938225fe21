/*
 * Turns typed text into commands for the simulated line, without touching a controller or keeping
 * state. A console line is split into words, an optional slave address is lifted out from behind
 * the verb, and the remaining arguments are then checked as if no address had been typed. Mistakes
 * in a console line come back as an Invalid command carrying its message, while a bad fault
 * setting gives an empty optional.
 */
#include "Console.h"

#include "Bus.h"
#include "RegisterMap.h"

#include <charconv>
#include <optional>
#include <vector>

namespace kv9::sim {
namespace {

// The words are views into `line`, so they must not outlive its text. Runs of blanks yield no
// empty words.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (true) {
        pos = line.find_first_not_of(" \t\r", pos);
        if (pos == std::string_view::npos)
            return words;
        const std::size_t end = line.find_first_of(" \t\r", pos);
        // On the last word `end` is npos; the huge length that results is cut by substr to what is
        // left.
        words.push_back(line.substr(pos, end - pos));
        if (end == std::string_view::npos)
            return words;
        pos = end;
    }
}

// The whole text must be one decimal number: "12x", "+5", an empty text and a value too big for
// long all give nothing, but "-5" passes.
std::optional<long> Number(std::string_view text)
{
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

ConsoleCommand Invalid(std::string error)
{
    ConsoleCommand c;
    c.What = ConsoleCommand::Kind::Invalid;
    c.Error = std::move(error);
    return c;
}

} // namespace

ConsoleCommand ParseConsoleCommand(std::string_view line)
{
    auto words = Words(line);
    ConsoleCommand c;
    // A blank line is no error: the command goes back with its defaults.
    if (words.empty())
        return c;
    const std::string_view verb = words[0];
    std::size_t args = words.size() - 1;

    if (verb == "quit" || verb == "help") {
        if (args != 0)
            return Invalid(std::string(verb) + " takes no argument");
        c.What = verb == "quit" ? ConsoleCommand::Kind::Quit : ConsoleCommand::Kind::Help;
        return c;
    }
    // One word more than the command takes is the controller's address, in front; false for a
    // number there that is no address.
    const auto takeAddress = [&](std::size_t without) {
        // For "set 3 36 2500", `without` is 2 and `args` is 3, so 3 becomes the address and the
        // words left are "set 36 2500".
        if (args != without + 1)
            return true;
        const auto address = Number(words[1]);
        // A word that is no number stays in place, so the count is still one too many and the
        // caller answers with its usage text.
        if (!address)
            return true;
        if (*address < FirstAddress || *address > LastAddress)
            return false;
        c.Address = static_cast<int>(*address);
        // The later checks index `words` and compare `args`, so both must shrink together.
        words.erase(words.begin() + 1);
        --args;
        return true;
    };
    if (verb == "fault") {
        if (!takeAddress(1))
            return Invalid("address must be 1 to 247");
        if (args != 1)
            return Invalid("usage: fault [ADDRESS] MODE");
        const auto mode = ParseFaultMode(words[1]);
        if (!mode)
            return Invalid("unknown fault mode '" + std::string(words[1]) + "'");
        c.What = ConsoleCommand::Kind::Fault;
        c.Mode = *mode;
        return c;
    }
    if (verb == "line") {
        if (!takeAddress(0))
            return Invalid("address must be 1 to 247");
        if (args != 0)
            return Invalid("usage: line [ADDRESS]");
        c.What = ConsoleCommand::Kind::Line;
        return c;
    }
    if (verb == "set" || verb == "get") {
        const bool set = verb == "set";
        if (!takeAddress(set ? 2u : 1u))
            return Invalid("address must be 1 to 247");
        if (args != (set ? 2u : 1u))
            return Invalid(set ? "usage: set [ADDRESS] REGISTER VALUE"
                               : "usage: get [ADDRESS] REGISTER");
        const auto reg = Number(words[1]);
        if (!reg || *reg < 0 || *reg >= RegisterCount)
            return Invalid("register must be 0 to " + std::to_string(RegisterCount - 1));
        c.Register = static_cast<int>(*reg);
        if (set) {
            const auto value = Number(words[2]);
            if (!value || *value < -32768 || *value > 65535)
                return Invalid("value must be 0 to 65535 (or -32768 to -1)");
            // Negative values wrap to their 16-bit two's complement: -100 is stored as 65436.
            c.Value = static_cast<std::uint16_t>(*value);
        }
        c.What = set ? ConsoleCommand::Kind::Set : ConsoleCommand::Kind::Get;
        return c;
    }
    return Invalid("unknown command '" + std::string(verb) + "'; " + std::string(ConsoleHelp));
}

std::optional<FaultSetting> ParseFaultSetting(std::string_view text)
{
    FaultSetting setting;
    // No mode's name begins with a digit, so digits before the first colon are an address.
    if (const std::size_t colon = text.find(':');
        colon != std::string_view::npos && colon > 0 &&
        text.substr(0, colon).find_first_not_of("0123456789") == std::string_view::npos) {
        const auto address = Number(text.substr(0, colon));
        // Digits too many for a long also end here, as Number gives nothing for them.
        if (!address || *address < FirstAddress || *address > LastAddress)
            return std::nullopt;
        setting.Address = static_cast<int>(*address);
        text.remove_prefix(colon + 1);
    }
    const auto mode = ParseFaultMode(text);
    if (!mode)
        return std::nullopt;
    setting.Mode = *mode;
    return setting;
}

} // namespace kv9::sim
