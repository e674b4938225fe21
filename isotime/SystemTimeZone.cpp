// The operating system's local time zone through the C library: the only platform code of the
// time rules.

#include "SystemTimeZone.h"

namespace kv9 {
namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

constexpr int kCycleYears = 400;
constexpr std::int64_t kCycleSeconds = 146'097LL * 86'400;
// 2000-01-01T00:00:00Z: cycles are counted from here, so a refused instant lands in 2000..2399.
constexpr std::int64_t kCycleStart = 946'684'800;

int OffsetFromFields(const std::tm &local, std::int64_t seconds)
{
    // The local fields read as if they were UTC, less the instant itself, is the offset.
    const CivilTime c{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour,        local.tm_min,     local.tm_sec, 0};
    return int((UtcMsFromCivil(c) / 1000 - seconds) / 60);
}

std::tm FieldsOf(const CivilTime &local, int year)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = local.Month - 1;
    fields.tm_mday = local.Day;
    fields.tm_hour = local.Hour;
    fields.tm_min = local.Minute;
    fields.tm_sec = local.Second;
    fields.tm_isdst = -1;
    return fields;
}

class SystemCalls : public LocalTimeCalls
{
public:
    bool LocalFields(std::int64_t seconds, std::tm *out) const override
    {
        const auto t = static_cast<std::time_t>(seconds);
#ifdef _WIN32
        return localtime_s(out, &t) == 0;
#else
        return localtime_r(&t, out) != nullptr;
#endif
    }

    std::optional<std::int64_t> FromLocalFields(std::tm fields) const override
    {
        // -1 is also one real second, 1969-12-31T23:59:59Z; the zone's fallback gets it right.
        const std::time_t t = std::mktime(&fields);
        if (t == static_cast<std::time_t>(-1))
            return std::nullopt;
        return std::int64_t(t);
    }
};

} // namespace

int CLibraryZone::OffsetMinutesAt(std::int64_t utcMs) const
{
    const std::int64_t seconds = FloorDiv(utcMs, 1000);
    std::tm local{};
    if (m_calls.LocalFields(seconds, &local))
        return OffsetFromFields(local, seconds);
    const std::int64_t shifted =
        seconds - FloorDiv(seconds - kCycleStart, kCycleSeconds) * kCycleSeconds;
    if (m_calls.LocalFields(shifted, &local))
        return OffsetFromFields(local, shifted);
    return 0;
}

std::int64_t CLibraryZone::UtcMsFromLocal(const CivilTime &local) const
{
    if (const auto t = m_calls.FromLocalFields(FieldsOf(local, local.Year)))
        return *t * 1000 + local.Millisecond;
    const std::int64_t cycles = FloorDiv(local.Year - 2000, kCycleYears);
    if (const auto t = m_calls.FromLocalFields(FieldsOf(local, int(local.Year - cycles * kCycleYears))))
        return (*t + cycles * kCycleSeconds) * 1000 + local.Millisecond;
    // Outside what the C library handles even so: treat the fields as UTC.
    return UtcMsFromCivil(local);
}

const TimeZoneRules &SystemTimeZone()
{
    static const SystemCalls calls;
    static const CLibraryZone zone(calls);
    return zone;
}

} // namespace kv9
