/*
 * Converts between epoch milliseconds in UTC, calendar fields and ISO 8601 text with integer
 * arithmetic. FormatIsoTime shifts the instant by the zone's offset and splits it into fields with
 * CivilFromUtcMs. ParseIsoTime goes the other way: it reads the text left to right through Reader,
 * rejects fields out of range, then takes the written offset off or, without one, leaves the
 * conversion to the zone.
 */
#include "IsoTime.h"

#include <cstdio>

namespace kv9 {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Rounds down where plain division rounds toward zero: -1 ms divided by a day gives -1, not 0, so
// instants before 1970 land on the day before with a time of day that is not negative.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

bool IsLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month indexes the table, so it must be 1..12 already; ParseIsoTime tests that first in the
// same condition.
int DaysInMonth(int y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// A cursor over text it does not own. Peek gives '\0' at the end, so Digits stops there without a
// bounds check of its own.
class Reader
{
public:
    explicit Reader(std::string_view s) : m_s(s) {}
    bool AtEnd() const { return m_i >= m_s.size(); }
    char Peek() const { return AtEnd() ? '\0' : m_s[m_i]; }
    bool Take(char c)
    {
        if (Peek() != c)
            return false;
        ++m_i;
        return true;
    }
    // Exactly `n` decimal digits.
    std::optional<int> Digits(int n)
    {
        // On failure the digits before the bad character stay consumed; callers give up then
        // rather than try another form.
        int v = 0;
        for (int k = 0; k < n; ++k) {
            const char c = Peek();
            if (c < '0' || c > '9')
                return std::nullopt;
            v = v * 10 + (c - '0');
            ++m_i;
        }
        return v;
    }
    std::size_t Pos() const { return m_i; }

private:
    std::string_view m_s;
    std::size_t m_i = 0;
};

std::optional<std::int64_t> Fail(std::string *error, const char *why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

std::int64_t DaysFromCivil(int year, int month, int day)
{
    // Counting years from March, so the leap day is the last day of the year.
    const std::int64_t y = std::int64_t(year) - (month <= 2);
    const std::int64_t era = FloorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    // (153 * mp + 2) / 5 is the number of days before month mp counted from March: 0, 31, 61, 92.
    // 1970-01-01 has mp 10 and doy 306.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the days in 400 years, and 719468 moves day 0 from 0000-03-01 to 1970-01-01.
    return era * 146097 + doe - 719468;
}

CivilTime CivilFromUtcMs(std::int64_t utcMs)
{
    const std::int64_t days = FloorDiv(utcMs, kMsPerDay);
    std::int64_t msOfDay = utcMs - days * kMsPerDay;

    const std::int64_t z = days + 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365, so a leap day stays in its own year: the
    // last day of an era, 146096, gives 145999 / 365 = 399, not 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    CivilTime c;
    c.Day = int(doy - (153 * mp + 2) / 5 + 1);
    c.Month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February end the year counted from March, so they belong to the next calendar
    // year.
    c.Year = int(yoe + era * 400 + (c.Month <= 2));
    c.Hour = int(msOfDay / 3'600'000);
    msOfDay %= 3'600'000;
    c.Minute = int(msOfDay / 60'000);
    msOfDay %= 60'000;
    c.Second = int(msOfDay / 1000);
    c.Millisecond = int(msOfDay % 1000);
    return c;
}

std::int64_t UtcMsFromCivil(const CivilTime &c)
{
    return DaysFromCivil(c.Year, c.Month, c.Day) * kMsPerDay + std::int64_t(c.Hour) * 3'600'000 +
           std::int64_t(c.Minute) * 60'000 + std::int64_t(c.Second) * 1000 + c.Millisecond;
}

std::int64_t FixedOffsetZone::UtcMsFromLocal(const CivilTime &local) const
{
    return UtcMsFromCivil(local) - std::int64_t(m_minutes) * 60'000;
}

std::string FormatIsoTime(std::int64_t utcMs, const TimeZoneRules &zone)
{
    const int offset = zone.OffsetMinutesAt(utcMs);
    const CivilTime c = CivilFromUtcMs(utcMs + std::int64_t(offset) * 60'000);
    const int absOffset = offset < 0 ? -offset : offset;
    char text[48];
    // The sign comes from the whole offset, since -30 / 60 is 0 and would lose it: -30 prints as
    // -00:30.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", c.Year,
                  c.Month, c.Day, c.Hour, c.Minute, c.Second, c.Millisecond,
                  offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
    return text;
}

std::optional<std::int64_t> ParseIsoTime(std::string_view text, const TimeZoneRules &zone,
                                         std::string *error)
{
    Reader in(text);
    CivilTime c;
    const auto year = in.Digits(4);
    if (!year || !in.Take('-'))
        return Fail(error, "expected a date as YYYY-MM-DD");
    const auto month = in.Digits(2);
    if (!month || !in.Take('-'))
        return Fail(error, "expected a date as YYYY-MM-DD");
    const auto day = in.Digits(2);
    if (!day)
        return Fail(error, "expected a date as YYYY-MM-DD");
    c.Year = *year;
    c.Month = *month;
    c.Day = *day;
    if (c.Month < 1 || c.Month > 12 || c.Day < 1 || c.Day > DaysInMonth(c.Year, c.Month))
        return Fail(error, "no such date");

    if (in.Take('T') || in.Take(' ')) {
        const auto hour = in.Digits(2);
        if (!hour || !in.Take(':'))
            return Fail(error, "expected a time as HH:MM or HH:MM:SS");
        const auto minute = in.Digits(2);
        if (!minute)
            return Fail(error, "expected a time as HH:MM or HH:MM:SS");
        c.Hour = *hour;
        c.Minute = *minute;
        if (in.Take(':')) {
            const auto second = in.Digits(2);
            if (!second)
                return Fail(error, "expected seconds as two digits");
            c.Second = *second;
            if (in.Take('.') || in.Take(',')) {
                int digits = 0;
                int ms = 0;
                while (in.Peek() >= '0' && in.Peek() <= '9') {
                    // Digits after the third are dropped, not rounded, but still counted for the
                    // limit below: .1239 gives 123, and .5 is padded to 500.
                    if (digits < 3)
                        ms = ms * 10 + (in.Peek() - '0');
                    ++digits;
                    in.Take(in.Peek());
                }
                if (digits == 0 || digits > 9)
                    return Fail(error, "expected one to nine digits after the decimal point");
                for (int k = digits; k < 3; ++k)
                    ms *= 10;
                c.Millisecond = ms;
            }
        }
        if (c.Hour > 23 || c.Minute > 59 || c.Second > 59)
            return Fail(error, "no such time of day");
    }

    if (in.AtEnd())
        return zone.UtcMsFromLocal(c);

    int offsetMinutes = 0;
    if (in.Take('Z')) {
        offsetMinutes = 0;
    } else {
        const char sign = in.Peek();
        if (sign != '+' && sign != '-')
            return Fail(error, "unexpected text after the time");
        in.Take(sign);
        const auto oh = in.Digits(2);
        if (!oh)
            return Fail(error, "expected an offset as +HH:MM");
        int om = 0;
        if (!in.AtEnd()) {
            // The colon is optional, so the result is ignored: +0530 and +05:30 read alike, while
            // +05: fails for want of minutes.
            in.Take(':');
            const auto m = in.Digits(2);
            if (!m)
                return Fail(error, "expected an offset as +HH:MM");
            om = *m;
        }
        if (*oh > 23 || om > 59)
            return Fail(error, "no such offset");
        // The sign covers the minutes too: -05:30 is -330.
        offsetMinutes = (*oh * 60 + om) * (sign == '-' ? -1 : 1);
    }
    if (!in.AtEnd())
        return Fail(error, "unexpected text after the offset");
    return UtcMsFromCivil(c) - std::int64_t(offsetMinutes) * 60'000;
}

} // namespace kv9
