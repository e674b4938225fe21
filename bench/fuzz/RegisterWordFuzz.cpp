// RegisterWordFromValue on any double, against the floating-point unit's own round-to-nearest
// (halves to even), the register's range (-32768..65535) and a cast. The conversion must not
// depend on the rounding mode a caller may have left behind, so it is also run under the three
// other modes.
// An input of eight bytes is the double's bit pattern; any other is decimal text.

#include "Writes.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

std::optional<std::uint16_t> Reference(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    // Only a signed or an unsigned 16-bit number fits a register.
    if (rounded < -32768.0 || rounded > 65535.0)
        return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(rounded));
}

void Compare(double value, std::optional<std::uint16_t> got, std::optional<std::uint16_t> want,
             const char *mode)
{
    if (got == want)
        return;
    std::fprintf(stderr, "RegisterWordFromValue(%a) under %s: got %s%d, want %s%d\n", value, mode,
                 got ? "" : "none ", got ? *got : 0, want ? "" : "none ", want ? *want : 0);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    double value = 0;
    if (size == sizeof value) {
        std::memcpy(&value, data, sizeof value);
    } else {
        const std::string text(reinterpret_cast<const char *>(data), size);
        value = std::strtod(text.c_str(), nullptr);
    }

    const auto want = Reference(value);
    const struct
    {
        int mode;
        const char *name;
    } modes[] = {{FE_TONEAREST, "FE_TONEAREST"},
                 {FE_UPWARD, "FE_UPWARD"},
                 {FE_DOWNWARD, "FE_DOWNWARD"},
                 {FE_TOWARDZERO, "FE_TOWARDZERO"}};
    for (const auto &m : modes) {
        std::fesetround(m.mode);
        const auto got = kv9::RegisterWordFromValue(value);
        std::fesetround(FE_TONEAREST);
        Compare(value, got, want, m.name);
    }
    return 0;
}
