/*
 * Builds and takes apart the topic strings under kv9/<line>/ and decides which text may stand in
 * them. FirstChar decodes one UTF-8 character at a time for both IsCleanUtf8, which gives a yes or
 * no, and DefaultLineName, which replaces what does not fit. The topic builders only join strings
 * and check nothing, so a line name has to come from DefaultLineName or pass CheckLineName first.
 * ParseSetTopic is the inverse of SetTopic.
 */
#include "Topics.h"

#include <cctype>

namespace kv9::mqtt {

namespace {

struct Utf8Char
{
    std::size_t Length = 0; // 0: the first byte starts no well-formed character
    char32_t Code = 0;
};

// The character at the start of `text`. A stray continuation byte, an overlong form, a
// surrogate or a truncated sequence is not well-formed.
Utf8Char FirstChar(std::string_view text)
{
    // The text must not be empty; both callers stop before the end. The cast matters where char is
    // signed, as bytes from 0x80 up would compare as negative.
    const auto b0 = static_cast<unsigned char>(text[0]);
    Utf8Char ch;
    if (b0 < 0x80)
        return {1, b0};
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII, so
    // two-byte characters need no check further down.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        ch = {2, b0 & 0x1Fu};
    else if (b0 >= 0xE0 && b0 <= 0xEF)
        ch = {3, b0 & 0x0Fu};
    else if (b0 >= 0xF0 && b0 <= 0xF4)
        ch = {4, b0 & 0x07u};
    else
        return {};
    if (text.size() < ch.Length)
        return {};
    for (std::size_t i = 1; i < ch.Length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80)
            return {};
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        ch.Code = (ch.Code << 6) | (b & 0x3Fu);
    }
    const char32_t c = ch.Code;
    // The length alone does not prove the form: E0 80 80 decodes to 0, and F4 90 80 80 to
    // 0x110000, past the last code point.
    const bool overlong = (ch.Length == 3 && c < 0x800) || (ch.Length == 4 && c < 0x10000);
    if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return {};
    return ch;
}

// Control characters (C0, DEL, C1) and noncharacters: a broker refuses them in a topic.
bool IsAllowed(char32_t c)
{
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    // The mask drops the plane and the lowest bit, so the last two code points of every plane
    // match: 0x1FFFF gives 0xFFFE.
    const bool nonCharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFEu) == 0xFFFEu;
    return !control && !nonCharacter;
}

bool IsLevelBreaker(char c)
{
    return c == '/' || c == '+' || c == '#' || c == ' ';
}

std::string Base(std::string_view line)
{
    return "kv9/" + std::string(line) + "/";
}

std::string ControllerBase(std::string_view line, std::uint8_t address)
{
    return Base(line) + std::to_string(address) + "/";
}

} // namespace

bool IsCleanUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char ch = FirstChar(text.substr(at));
        if (ch.Length == 0 || !IsAllowed(ch.Code))
            return false;
        at += ch.Length;
    }
    return true;
}

std::string DefaultLineName(std::string_view hostName, std::string_view portName)
{
    const std::string joined = std::string(hostName) + "_" + std::string(portName);
    std::string name;
    for (std::size_t at = 0; at < joined.size();) {
        const Utf8Char ch = FirstChar(std::string_view(joined).substr(at));
        if (ch.Length == 0) {
            name += '_'; // byte by byte: nothing says where a broken character ends
            ++at;
            continue;
        }
        // Looking at the first byte is enough, since the bytes of a longer UTF-8 character are all
        // 0x80 or above. A well-formed but forbidden character becomes one underscore, however
        // many bytes it has.
        if (IsAllowed(ch.Code) && !IsLevelBreaker(joined[at]))
            name.append(joined, at, ch.Length);
        else
            name += '_';
        at += ch.Length;
    }
    return name;
}

Checked<std::string> CheckLineName(std::string_view name)
{
    if (name.empty())
        return Checked<std::string>::Refused("线路名不能为空");
    bool clean = IsCleanUtf8(name);
    for (const char c : name)
        clean = clean && !IsLevelBreaker(c);
    if (!clean)
        return Checked<std::string>::Refused("线路名 “" + std::string(name) +
                                             "” 不能含 /、+、#、空格或控制字符");
    return {std::string(name), {}};
}

std::string StatusTopic(std::string_view line)
{
    return Base(line) + "status";
}

std::string StateTopic(std::string_view line, std::uint8_t address)
{
    return ControllerBase(line, address) + "state";
}

std::string AvailabilityTopic(std::string_view line, std::uint8_t address)
{
    return ControllerBase(line, address) + "availability";
}

std::string SetTopic(std::string_view line, std::uint8_t address, std::string_view name)
{
    return ControllerBase(line, address) + "set/" + std::string(name);
}

std::string ResultTopic(std::string_view line, std::uint8_t address)
{
    return ControllerBase(line, address) + "result";
}

std::string SetTopicFilter(std::string_view line, std::string_view name)
{
    return Base(line) + "+/set/" + std::string(name);
}

std::optional<SetTopicParts> ParseSetTopic(std::string_view line, std::string_view topic)
{
    const std::string base = Base(line);
    // substr shortens its count to what is there, so a topic shorter than the base compares
    // unequal and does not throw.
    if (topic.substr(0, base.size()) != base)
        return std::nullopt;
    topic.remove_prefix(base.size());
    const std::size_t slash = topic.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = topic.substr(0, slash);
    // Refusing a leading zero gives each address one spelling and rules out address 0; three
    // digits keep the sum at 999 or less.
    if (digits.empty() || digits.size() > 3 || digits.front() == '0')
        return std::nullopt;
    unsigned address = 0;
    for (const char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        address = address * 10 + unsigned(c - '0');
    }
    // Without this, 256 would wrap to 0 in the cast below.
    if (address > 255)
        return std::nullopt;
    // The slash stays, to be matched as part of "/set/". For line L1, "kv9/L1/12/set/sv_c" is now
    // "/set/sv_c", with address 12.
    topic.remove_prefix(slash);
    constexpr std::string_view set = "/set/";
    if (topic.substr(0, set.size()) != set)
        return std::nullopt;
    const std::string_view name = topic.substr(set.size());
    if (name.empty() || name.find('/') != std::string_view::npos)
        return std::nullopt;
    return SetTopicParts{static_cast<std::uint8_t>(address), std::string(name)};
}

} // namespace kv9::mqtt
