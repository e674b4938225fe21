/*
 * Turns the operator's text into a list of controller addresses and back. Parsing cuts the text at
 * commas, reads each item as a number or a range, and marks the addresses in a table, from which
 * the result is built. The first item that cannot be read ends the parse with a message and no
 * addresses. Formatting sorts its own copy and writes runs of neighbours as ranges.
 */
#include "ControllerList.h"

#include <algorithm>
#include <charconv>

namespace kv9 {
namespace {

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A whole decimal number within the address range, or none.
bool ReadAddress(std::string_view text, int &address)
{
    text = Trimmed(text);
    // Three characters are enough for 247, so longer text such as "0012" is refused, while "012"
    // is read as 12.
    if (text.empty() || text.size() > 3)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), address);
    // Requiring the parse to end at the last character refuses "12x". The range test also refuses
    // the "-3" left over from "1--3".
    return error == std::errc() && end == text.data() + text.size() &&
           address >= FirstControllerAddress && address <= LastControllerAddress;
}

std::string Refusal(std::string_view item)
{
    return "控制器列表中的 “" + std::string(Trimmed(item)) + "” 无效，应为 1 到 247 之间的地址或地址范围（如 1-8,12）";
}

} // namespace

ControllerListResult ParseControllerList(std::string_view text)
{
    ControllerListResult result;
    if (Trimmed(text).empty())
        return result;
    // Indexed by address, so overlapping items such as "1-8,5" merge and the result comes out
    // ascending whatever the order typed.
    std::vector<bool> listed(LastControllerAddress + 1, false);
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        int first = 0;
        int last = 0;
        // Without a dash the item is read twice, giving first == last, so the loop below handles
        // both forms. "8-1" is refused.
        const bool good = dash == std::string_view::npos
                              ? ReadAddress(item, first) && ReadAddress(item, last)
                              : ReadAddress(item.substr(0, dash), first) &&
                                    ReadAddress(item.substr(dash + 1), last) && first <= last;
        if (!good) {
            result.Problem = Refusal(item);
            result.Addresses.clear();
            return result;
        }
        for (int a = first; a <= last; ++a)
            listed[a] = true;
        if (comma == std::string_view::npos)
            break;
        // After a trailing comma the text left is empty, and the next pass refuses it as an item.
        text.remove_prefix(comma + 1);
    }
    for (int a = FirstControllerAddress; a <= LastControllerAddress; ++a) {
        if (listed[a])
            result.Addresses.push_back(static_cast<std::uint8_t>(a));
    }
    return result;
}

std::string FormatControllerList(std::vector<std::uint8_t> addresses)
{
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    std::string text;
    for (std::size_t i = 0; i < addresses.size();) {
        std::size_t j = i;
        // For 1,2,3,12 the first run ends at 3 and gives "1-3", then 12 stands alone: "1-3,12".
        while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1)
            ++j;
        if (!text.empty())
            text += ',';
        text += std::to_string(addresses[i]);
        if (j > i)
            text += '-' + std::to_string(addresses[j]);
        i = j + 1;
    }
    return text;
}

} // namespace kv9
