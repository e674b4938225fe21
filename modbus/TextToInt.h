#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kv9 {

// The leading number of a text, as the address and baud-rate boxes read it. Never fails: a text
// without a leading number gives 0. Rules, applied to the text as single-byte characters:
//  - blanks (space only) are skipped, then one '+' or '-' may follow;
//  - '$', 'x', 'X', "0x" or "0X" select hexadecimal digits, otherwise decimal;
//  - digits accumulate into an unsigned 32-bit value; before each digit, a value already above
//    214748364 (decimal) or 0x0FFFFFFF (hexadecimal) stops the reading;
//  - digits that run to the end of the text give the value, negated in two's complement after a
//    '-', read as signed 32 bits;
//  - reading that stops early (a non-digit, or the limit) gives the value so far, sign dropped.
std::int32_t TextToInt(std::string_view text);

// The baud rates a serial line can carry, as far as the panel accepts them.
inline constexpr std::uint32_t MinBaudRate = 300;
inline constexpr std::uint32_t MaxBaudRate = 4'000'000;

// Baud rate from the text of the baud-rate box: its leading number (TextToInt) when that lies
// within MinBaudRate to MaxBaudRate. Anything else (0, negative, letters, a number on its way to
// being typed in full such as the "1" of "19200", an absurd size) is no rate at all.
std::optional<std::uint32_t> BaudRateFromText(std::string_view text);

} // namespace kv9
