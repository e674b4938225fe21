#pragma once

// ISO 8601 times as the history's CSV writes them and as a person types them after --from and
// --to: local time where no offset is given. The civil calendar under them also gives the
// monitor its clock times. The zone is a seam, so tests fix it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv9 {

struct CivilTime
{
    int Year = 1970;
    int Month = 1; // 1..12
    int Day = 1;   // 1..31
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

// Days from 1970-01-01 to the given proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(int year, int month, int day);
CivilTime CivilFromUtcMs(std::int64_t utcMs);
std::int64_t UtcMsFromCivil(const CivilTime &utc);

// The offset rules of a time zone.
class TimeZoneRules
{
public:
    virtual ~TimeZoneRules() = default;
    // Minutes east of UTC in force at the instant.
    virtual int OffsetMinutesAt(std::int64_t utcMs) const = 0;
    // The instant a local wall-clock time names (one of the two in a repeated hour; a time in
    // a skipped hour is moved on by the gap, as the C library does).
    virtual std::int64_t UtcMsFromLocal(const CivilTime &local) const = 0;
};

// A zone at a fixed offset, for 'Z', explicit offsets and tests.
class FixedOffsetZone : public TimeZoneRules
{
public:
    explicit FixedOffsetZone(int minutesEast) : m_minutes(minutesEast) {}
    int OffsetMinutesAt(std::int64_t) const override { return m_minutes; }
    std::int64_t UtcMsFromLocal(const CivilTime &local) const override;

private:
    int m_minutes;
};

// The operating system's local time zone.
const TimeZoneRules &SystemTimeZone();

// "2026-12-14T10:15:30.250+01:00": the instant in the zone's local time with its offset.
std::string FormatIsoTime(std::int64_t utcMs, const TimeZoneRules &zone);

// Reads "YYYY-MM-DD", optionally followed by 'T' or a blank and "HH:MM", "HH:MM:SS" or
// "HH:MM:SS.fff" (one to nine digits, cut to milliseconds), optionally followed by 'Z', "+HH:MM",
// "+HHMM" or "+HH" (or '-'). Without an offset the time is local in `zone`. Empty, with a reason
// in `error`, for anything else, including dates that do not exist.
std::optional<std::int64_t> ParseIsoTime(std::string_view text, const TimeZoneRules &zone,
                                         std::string *error = nullptr);

} // namespace kv9
