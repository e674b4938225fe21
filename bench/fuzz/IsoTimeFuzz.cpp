// What a person types after --from and --to: ParseIsoTime on any bytes, in a zone at a fixed
// offset picked by the input. Whatever it accepts must format and read back to the same instant,
// and a refusal must say why.

#include "IsoTime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // Offsets from -14:00 to +14:00 in quarter hours.
    const int offset = (int(data[0]) % 113 - 56) * 15;
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    const kv9::FixedOffsetZone zone(offset);
    std::string error;
    const auto ms = kv9::ParseIsoTime(text, zone, &error);
    if (!ms) {
        if (error.empty()) {
            std::fprintf(stderr, "refused without a reason\n");
            std::abort();
        }
        return 0;
    }
    const std::string formatted = kv9::FormatIsoTime(*ms, zone);
    const auto back = kv9::ParseIsoTime(formatted, kv9::FixedOffsetZone(0));
    if (back != ms) {
        std::fprintf(stderr, "%s gives %lld, formatted %s reads back differently\n",
                     std::string(text).c_str(), static_cast<long long>(*ms), formatted.c_str());
        std::abort();
    }
    return 0;
}
