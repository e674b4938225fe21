// The operating system's local time zone through the C library: the only platform code of the
// time rules.

#include "IsoTime.h"

#include <ctime>

namespace kv9 {
namespace {

bool LocalFields(std::time_t t, std::tm *out)
{
#ifdef _WIN32
    return localtime_s(out, &t) == 0;
#else
    return localtime_r(&t, out) != nullptr;
#endif
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

class SystemZone : public TimeZoneRules
{
public:
    int OffsetMinutesAt(std::int64_t utcMs) const override
    {
        const std::int64_t seconds = FloorDiv(utcMs, 1000);
        std::tm local{};
        if (!LocalFields(static_cast<std::time_t>(seconds), &local))
            return 0;
        // The local fields read as if they were UTC, less the instant itself, is the offset.
        CivilTime c{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour,        local.tm_min,     local.tm_sec, 0};
        return int((UtcMsFromCivil(c) / 1000 - seconds) / 60);
    }

    std::int64_t UtcMsFromLocal(const CivilTime &local) const override
    {
        std::tm fields{};
        fields.tm_year = local.Year - 1900;
        fields.tm_mon = local.Month - 1;
        fields.tm_mday = local.Day;
        fields.tm_hour = local.Hour;
        fields.tm_min = local.Minute;
        fields.tm_sec = local.Second;
        fields.tm_isdst = -1;
        const std::time_t t = std::mktime(&fields);
        if (t == static_cast<std::time_t>(-1)) {
            // Outside what the C library handles: treat the fields as UTC.
            return UtcMsFromCivil(local);
        }
        return std::int64_t(t) * 1000 + local.Millisecond;
    }
};

} // namespace

const TimeZoneRules &SystemTimeZone()
{
    static const SystemZone zone;
    return zone;
}

} // namespace kv9
