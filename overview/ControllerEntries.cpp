/*
 * Keeps a list of controllers in the caller's vector, ordered by address and without duplicates,
 * and turns it into text and back. Typed additions and entries read from stored text both go
 * through AddController, so they meet the same refusals, name cleaning and ordered insertion. No
 * state is held between calls. Adding and renaming report a refusal as a text to display, and
 * nullopt means the change was made.
 */
#include "ControllerEntries.h"

#include <algorithm>
#include <charconv>

namespace kv9 {
namespace {

std::vector<ControllerEntry>::iterator Find(std::vector<ControllerEntry> &list,
                                            std::uint8_t address)
{
    return std::find_if(list.begin(), list.end(),
                        [address](const ControllerEntry &e) { return e.Address == address; });
}

// The ranges are spelled out so that the answer does not vary with the locale, and a byte of a
// multi-byte UTF-8 character matches none of them.
bool KeptInKey(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Inserts before the first entry with a greater address, so the list must already be in order.
// Into 2, 5, 9 a 7 goes before the 9; when no address is greater, `at` is the end and the entry is
// appended.
void InsertInOrder(std::vector<ControllerEntry> &list, ControllerEntry entry)
{
    const auto at = std::find_if(list.begin(), list.end(), [&](const ControllerEntry &e) {
        return e.Address > entry.Address;
    });
    list.insert(at, std::move(entry));
}

} // namespace

std::string DefaultControllerName(std::uint8_t address)
{
    return "控制器 " + std::to_string(address);
}

std::optional<std::string> AddRefusal(const std::vector<ControllerEntry> &list, int address)
{
    // Checked while the address is still an int: narrowed first, 261 would pass as 5.
    if (address < FirstControllerAddress || address > LastControllerAddress) {
        return "地址 " + std::to_string(address) + " 无效：从站地址必须在 " +
               std::to_string(FirstControllerAddress) + " 到 " +
               std::to_string(LastControllerAddress) + " 之间";
    }
    for (const ControllerEntry &e : list) {
        if (e.Address == address)
            return "地址 " + std::to_string(address) + " 已在列表中（" + e.Name + "）";
    }
    return std::nullopt;
}

std::optional<std::string> AddController(std::vector<ControllerEntry> &list, int address,
                                         std::string_view name)
{
    if (std::optional<std::string> refusal = AddRefusal(list, address))
        return refusal;
    // The cast loses nothing, because AddRefusal has already turned away every address outside the
    // range.
    const auto a = static_cast<std::uint8_t>(address);
    std::string kept = CleanControllerName(name);
    InsertInOrder(list, {a, kept.empty() ? DefaultControllerName(a) : std::move(kept)});
    return std::nullopt;
}

bool RemoveController(std::vector<ControllerEntry> &list, std::uint8_t address)
{
    const auto it = Find(list, address);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

std::string CleanControllerName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        // Bytes of UTF-8 characters are 0x80 and above. Where char is signed they would be
        // negative, count as below 0x20 and turn a Chinese name into blanks.
        const auto u = static_cast<unsigned char>(c);
        // A control character becomes a blank, not nothing, so "A\nB" is kept as "A B" with its
        // words apart; those at the ends go with the trimming below.
        out += (u < 0x20 || u == 0x7F) ? ' ' : c;
    }
    const std::size_t first = out.find_first_not_of(' ');
    // Nothing but blanks is left. Without this return, substr would be given npos as its start and
    // throw.
    if (first == std::string::npos)
        return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::optional<std::string> RenameRefusal(std::string_view name)
{
    if (CleanControllerName(name).empty())
        return std::string("名称不能为空");
    return std::nullopt;
}

std::optional<std::string> RenameController(std::vector<ControllerEntry> &list,
                                            std::uint8_t address, std::string_view name)
{
    if (std::optional<std::string> refusal = RenameRefusal(name))
        return refusal;
    const auto it = Find(list, address);
    if (it == list.end())
        return "地址 " + std::to_string(address) + " 不在列表中";
    // Only the name changes, so the entry keeps its place in the address order.
    it->Name = CleanControllerName(name);
    return std::nullopt;
}

std::optional<std::uint8_t> FirstFreeAddress(const std::vector<ControllerEntry> &list)
{
    for (int address = FirstControllerAddress; address <= LastControllerAddress; ++address) {
        if (!AddRefusal(list, address))
            return static_cast<std::uint8_t>(address);
    }
    return std::nullopt;
}

std::vector<std::string> ControllerListToStrings(const std::vector<ControllerEntry> &list)
{
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const ControllerEntry &e : list)
        out.push_back(std::to_string(e.Address) + '=' + e.Name);
    return out;
}

std::vector<ControllerEntry> ControllerListFromStrings(const std::vector<std::string> &texts)
{
    std::vector<ControllerEntry> list;
    for (const std::string &text : texts) {
        const std::size_t equals = text.find('=');
        // The first '=' ends the address, so a name may itself contain one: "5=a=b" gives address
        // 5 and the name "a=b". One to three characters must stand before it, enough for 247;
        // "0005=x" is skipped.
        if (equals == std::string::npos || equals == 0 || equals > 3)
            continue;
        int address = 0;
        const char *end = text.data() + equals;
        const std::from_chars_result r = std::from_chars(text.data(), end, address);
        // from_chars stops quietly at the first character that is no digit. "5a=x" parses as 5 but
        // leaves r.ptr short of `end`, and is skipped.
        if (r.ec != std::errc() || r.ptr != end)
            continue;
        // Names are taken as written, cleaned like a typed one; a refused address is left out.
        (void)AddController(list, address, std::string_view(text).substr(equals + 1));
    }
    return list;
}

std::string ControllerSettingsKey(std::string_view portName)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string key = "controllers/";
    for (const char c : portName) {
        if (KeptInKey(c)) {
            key += c;
        } else {
            // Unsigned, so that the shift below gives an index of 0 to 15 even for bytes of 0x80
            // and above. '/' is 0x2F and becomes "%2F". '%' is not a kept character either and
            // becomes "%25", so two different port names cannot end up with the same key.
            const auto u = static_cast<unsigned char>(c);
            key += '%';
            key += kHex[u >> 4];
            key += kHex[u & 0xF];
        }
    }
    return key;
}

std::string ScanStatusText(ScanState state, int done, int total, std::size_t found)
{
    switch (state) {
    case ScanState::Running:
        return "搜索中：" + std::to_string(done) + " / " + std::to_string(total) + "，找到 " +
               std::to_string(found) + " 个";
    case ScanState::Finished:
        return "搜索完成：找到 " + std::to_string(found) + " 个控制器";
    case ScanState::Cancelled:
        return "搜索已取消：找到 " + std::to_string(found) + " 个控制器";
    }
    return {};
}

} // namespace kv9
