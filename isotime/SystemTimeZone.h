#pragma once

// The operating system's local zone as the C library gives it. The library's two calls are a
// seam: Windows' C library answers only for 1970 to 3000, and tests stand in for it.

#include "IsoTime.h"

#include <cstdint>
#include <ctime>
#include <optional>

namespace kv9 {

class LocalTimeCalls
{
public:
    virtual ~LocalTimeCalls() = default;
    // The local fields of the instant (localtime_r, localtime_s); false where refused.
    virtual bool LocalFields(std::int64_t seconds, std::tm *out) const = 0;
    // The instant that local fields name, tm_isdst -1 (mktime); empty where refused.
    virtual std::optional<std::int64_t> FromLocalFields(std::tm fields) const = 0;
};

// A zone over those calls. An instant they refuse is looked at a whole number of 400-year cycles
// away, in 2000 to 2399: the calendar repeats every 400 years, weekdays included, and so do
// summer-time rules such as "the last Sunday in March", which Windows applies to every year.
class CLibraryZone : public TimeZoneRules
{
public:
    explicit CLibraryZone(const LocalTimeCalls &calls) : m_calls(calls) {}
    int OffsetMinutesAt(std::int64_t utcMs) const override;
    std::int64_t UtcMsFromLocal(const CivilTime &local) const override;

private:
    const LocalTimeCalls &m_calls;
};

} // namespace kv9
