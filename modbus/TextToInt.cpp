/*
 * Scans the text once, left to right: blanks, sign, hexadecimal mark, then digits through
 * DigitValue. BaudRateFromText filters that result by range, so a text without a number reaches it
 * as 0 and is refused.
 */
#include "TextToInt.h"

namespace kv9 {
namespace {

int DigitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::int32_t TextToInt(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;

    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }

    // Checked before each multiplication, so the unsigned value cannot wrap: 214748364 * 10 + 9 is
    // 2147483649, and 0x0FFFFFFF * 16 + 15 is exactly 0xFFFFFFFF.
    const std::uint32_t limit = hex ? 0x0FFFFFFFu : 214748364u;
    const std::uint32_t base = hex ? 16u : 10u;
    std::uint32_t value = 0;
    const std::size_t firstDigit = i;
    while (i < n) {
        const int digit = DigitValue(text[i], hex);
        if (digit < 0 || value > limit)
            break;
        value = value * base + static_cast<std::uint32_t>(digit);
        ++i;
    }

    if (i == firstDigit)
        return 0;
    // Must come before the negation, since a number cut short loses its sign: "-12a" gives 12,
    // "-12" gives -12.
    if (i < n)
        return static_cast<std::int32_t>(value);
    if (negative)
        value = 0u - value;
    return static_cast<std::int32_t>(value);
}

std::optional<std::uint32_t> BaudRateFromText(std::string_view text)
{
    const std::int32_t value = TextToInt(text);
    if (value < 0 || static_cast<std::uint32_t>(value) < MinBaudRate ||
        static_cast<std::uint32_t>(value) > MaxBaudRate)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace kv9
