// TextToInt on any bytes, against a straightforward reading of the leading-number rule in 64-bit
// arithmetic. The slave address read from the same text is checked with it.

#include "Frames.h"
#include "TextToInt.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

std::int32_t Reference(std::string_view text)
{
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos)
        return 0;

    std::int64_t sign = 1;
    if (text[i] == '+' || text[i] == '-') {
        sign = text[i] == '-' ? -1 : 1;
        ++i;
    }

    std::int64_t base = 10;
    const std::string_view rest = text.substr(i);
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
        base = 16;
        i += 1;
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        i += 2;
    }

    const std::int64_t stopAbove = base == 16 ? 0x0FFFFFFF : 214748364;
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size(); ++i, ++digits) {
        const char c = text[i];
        std::int64_t d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0 || value > stopAbove)
            break;
        value = value * base + d;
    }

    if (digits == 0)
        return 0;
    if (value > 0xFFFFFFFF)
        std::abort(); // the limit keeps every value within 32 bits
    if (i == text.size())
        value *= sign;
    // Read as signed 32 bits: the low 32 bits of the two's complement.
    const std::uint32_t low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
    return low >= 0x80000000u ? static_cast<std::int32_t>(static_cast<std::int64_t>(low) - 0x100000000)
                              : static_cast<std::int32_t>(low);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::int32_t got = kv9::TextToInt(text);
    const std::int32_t want = Reference(text);
    if (got != want) {
        std::fprintf(stderr, "TextToInt gives %d, the rule gives %d\n", got, want);
        std::abort();
    }
    // Only 1..255 is a slave's address; 0 is the broadcast, and nothing else fits the byte.
    const std::optional<std::uint8_t> address =
        want >= 1 && want <= 255 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(want))
                                 : std::nullopt;
    if (kv9::SlaveAddressFromText(text) != address) {
        std::fprintf(stderr, "slave address from text reading %d is not %s\n", want,
                     address ? "that number" : "none");
        std::abort();
    }
    return 0;
}
