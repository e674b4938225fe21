#include "SystemTimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

std::int64_t Utc(const char *text)
{
    const auto ms = kv9::ParseIsoTime(text, kv9::FixedOffsetZone(0));
    EXPECT_TRUE(ms) << text;
    return ms.value_or(0);
}

kv9::CivilTime Local(int y, int mo, int d, int h, int mi)
{
    return kv9::CivilTime{y, mo, d, h, mi, 0, 0};
}

// A C library as Windows' is: it answers only from 1970 to the end of 3000. Its zone is Central
// European: +01:00, and +02:00 from 01:00Z on the last Sunday in March to 01:00Z on the last
// Sunday in October.
class WindowsLikeCalls : public kv9::LocalTimeCalls
{
public:
    static constexpr std::int64_t kLast = 32'535'215'999; // 3000-12-31T23:59:59Z

    bool LocalFields(std::int64_t seconds, std::tm *out) const override
    {
        if (seconds < 0 || seconds > kLast)
            return false;
        const kv9::CivilTime c = kv9::CivilFromUtcMs((seconds + OffsetAt(seconds) * 60) * 1000);
        *out = std::tm{};
        out->tm_year = c.Year - 1900;
        out->tm_mon = c.Month - 1;
        out->tm_mday = c.Day;
        out->tm_hour = c.Hour;
        out->tm_min = c.Minute;
        out->tm_sec = c.Second;
        return true;
    }

    std::optional<std::int64_t> FromLocalFields(std::tm f) const override
    {
        const std::int64_t asUtc =
            kv9::UtcMsFromCivil({f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min,
                                 f.tm_sec, 0}) / 1000;
        std::int64_t t = asUtc - 3600;
        if (OffsetAt(t) != 60 && OffsetAt(asUtc - 7200) == 120)
            t = asUtc - 7200;
        if (t < 0 || t > kLast)
            return std::nullopt;
        return t;
    }

private:
    static std::int64_t LastSundayAtOneUtc(int year, int month)
    {
        const std::int64_t lastDay = kv9::DaysFromCivil(year, month + 1, 1) - 1;
        const std::int64_t sinceSunday = ((lastDay + 4) % 7 + 7) % 7; // 1970-01-01 was a Thursday
        return (lastDay - sinceSunday) * 86'400 + 3'600;
    }

    static int OffsetAt(std::int64_t seconds)
    {
        const int year = kv9::CivilFromUtcMs(seconds * 1000).Year;
        const bool summer =
            seconds >= LastSundayAtOneUtc(year, 3) && seconds < LastSundayAtOneUtc(year, 10);
        return summer ? 120 : 60;
    }
};

struct OffsetCase
{
    const char *name;
    const char *utc;
    int minutes;
};

class RefusedYears : public testing::TestWithParam<OffsetCase>
{
};

// Before 1970 and after 3000 the offset is that of the same date in a year the library answers
// for, with the summer-time switch on the same Sunday.
TEST_P(RefusedYears, TakeTheOffsetOfTheSameDayInAnswerableYears)
{
    const WindowsLikeCalls calls;
    const kv9::CLibraryZone zone(calls);
    EXPECT_EQ(zone.OffsetMinutesAt(Utc(GetParam().utc)), GetParam().minutes);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, RefusedYears,
    testing::Values(OffsetCase{"Answered", "2026-07-01T10:00Z", 120},
                    OffsetCase{"LastMillisecondBefore1970", "1969-12-31T23:59:59.999Z", 60},
                    OffsetCase{"BeforeTheSwitch1969", "1969-03-30T00:59:59Z", 60},
                    OffsetCase{"AtTheSwitch1969", "1969-03-30T01:00Z", 120},
                    OffsetCase{"BeforeTheSwitchBack1960", "1960-10-30T00:59:59Z", 120},
                    OffsetCase{"AtTheSwitchBack1960", "1960-10-30T01:00Z", 60},
                    OffsetCase{"Summer3001", "3001-07-01T10:00Z", 120},
                    OffsetCase{"Winter3001", "3001-12-14T10:00Z", 60}),
    [](const testing::TestParamInfo<OffsetCase> &info) { return info.param.name; });

TEST(RefusedYears, LocalTimesNameTheirInstant)
{
    const WindowsLikeCalls calls;
    const kv9::CLibraryZone zone(calls);
    EXPECT_EQ(zone.UtcMsFromLocal(Local(2026, 7, 1, 12, 0)), Utc("2026-07-01T10:00Z"));
    EXPECT_EQ(zone.UtcMsFromLocal(Local(1970, 1, 1, 0, 30)), Utc("1969-12-31T23:30Z"));
    EXPECT_EQ(zone.UtcMsFromLocal(Local(1969, 7, 1, 12, 0)), Utc("1969-07-01T10:00Z"));
    EXPECT_EQ(zone.UtcMsFromLocal(Local(1601, 1, 1, 0, 0)), Utc("1600-12-31T23:00Z"));
    EXPECT_EQ(zone.UtcMsFromLocal(Local(3001, 1, 15, 12, 0)), Utc("3001-01-15T11:00Z"));
    EXPECT_EQ(kv9::FormatIsoTime(Utc("1969-07-01T10:00:00.250Z"), zone),
              "1969-07-01T12:00:00.250+02:00");
}

// The system zone through the real C library, set as an operator's environment would set it:
// a zone name where the library reads the zone database, Windows' "name, hours west, summer
// name" otherwise (whose own summer rules agree with Europe's in July and in December). Set once
// for the suite: wine's C library loses the summer rule when TZ is cleared and set again.
class SystemZone : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (const char *old = std::getenv("TZ"))
            saved = old;
#ifdef _WIN32
        SetTz("CET-1CEST");
#else
        SetTz("Europe/Berlin");
#endif
    }
    static void TearDownTestSuite() { SetTz(saved ? saved->c_str() : nullptr); }

    void SetUp() override
    {
        if (kv9::SystemTimeZone().OffsetMinutesAt(Utc("2026-12-14T10:15:30.250Z")) == 0)
            GTEST_SKIP() << "no time zone data installed";
    }

    static void SetTz(const char *value)
    {
#ifdef _WIN32
        _putenv_s("TZ", value ? value : "");
        _tzset();
#else
        if (value)
            setenv("TZ", value, 1);
        else
            unsetenv("TZ");
        tzset();
#endif
    }

    static inline std::optional<std::string> saved;
};

TEST_F(SystemZone, LocalTimesFollowWinterAndSummerOffsets)
{
    const kv9::TimeZoneRules &zone = kv9::SystemTimeZone();
    const std::int64_t winter = Utc("2026-12-14T10:15:30.250Z");
    EXPECT_EQ(zone.OffsetMinutesAt(winter), 60);
    EXPECT_EQ(kv9::ParseIsoTime("2026-12-14T11:15:30.250", zone), winter);
    EXPECT_EQ(kv9::ParseIsoTime("2026-07-01T12:00", zone), Utc("2026-07-01T10:00Z"));
    EXPECT_EQ(kv9::FormatIsoTime(winter, zone), "2026-12-14T11:15:30.250+01:00");
    EXPECT_EQ(kv9::FormatIsoTime(Utc("2026-07-01T10:00Z"), zone), "2026-07-01T12:00:00.000+02:00");
}

TEST_F(SystemZone, TimesBefore1970AndAfter3000KeepTheirOffset)
{
    const kv9::TimeZoneRules &zone = kv9::SystemTimeZone();
    EXPECT_EQ(kv9::FormatIsoTime(Utc("1960-01-15T12:00Z"), zone), "1960-01-15T13:00:00.000+01:00");
    EXPECT_EQ(kv9::FormatIsoTime(Utc("3001-01-15T11:00Z"), zone), "3001-01-15T12:00:00.000+01:00");
    EXPECT_EQ(kv9::FormatIsoTime(Utc("3001-07-01T10:00Z"), zone), "3001-07-01T12:00:00.000+02:00");
    EXPECT_EQ(kv9::ParseIsoTime("1970-01-01T00:30", zone), Utc("1969-12-31T23:30Z"));
    EXPECT_EQ(kv9::ParseIsoTime("1960-01-15T13:00", zone), Utc("1960-01-15T12:00Z"));
}

} // namespace
