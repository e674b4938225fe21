/*
 * Pins the conversions between UTC milliseconds, calendar fields and ISO 8601 text to fixed
 * instants. The day and field conversions come first, then formatting, then parsing with accepted
 * and refused texts, and last a round trip through both. Zones are fixed offsets in minutes, so
 * the results do not depend on the machine's own time zone.
 */
#include "IsoTime.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

// 2026-12-14T10:15:30.250Z
constexpr std::int64_t kInstant = 1'797'243'330'250;

TEST(IsoTime, CivilConversionsAgreeAcrossEpochLeapYearsAndCenturies)
{
    struct Row
    {
        int y, m, d;
        std::int64_t days;
    };
    // 2000 is a leap year although it ends a century, 2100 is not: counting a 29 February there
    // would give 47542 for 1 March.
    for (const Row &r : {Row{1970, 1, 1, 0}, Row{1969, 12, 31, -1}, Row{2000, 2, 29, 11016},
                         Row{2000, 3, 1, 11017}, Row{2100, 3, 1, 47541}, Row{2026, 12, 14, 20801}}) {
        EXPECT_EQ(kv9::DaysFromCivil(r.y, r.m, r.d), r.days) << r.y << "-" << r.m << "-" << r.d;
        // One millisecond into the day shows whether division rounds down. For day -1 the argument
        // is -86'399'999, which cut toward zero would land on 1970-01-01 instead of 1969-12-31.
        const kv9::CivilTime c = kv9::CivilFromUtcMs(r.days * 86'400'000 + 1);
        EXPECT_EQ(c.Year, r.y);
        EXPECT_EQ(c.Month, r.m);
        EXPECT_EQ(c.Day, r.d);
        EXPECT_EQ(c.Millisecond, 1);
    }
    const kv9::CivilTime before = kv9::CivilFromUtcMs(-1);
    EXPECT_EQ(before.Year, 1969);
    EXPECT_EQ(before.Hour, 23);
    EXPECT_EQ(before.Second, 59);
    EXPECT_EQ(before.Millisecond, 999);
}

TEST(IsoTime, FormatsLocalTimeWithItsOffset)
{
    EXPECT_EQ(kv9::FormatIsoTime(kInstant, kv9::FixedOffsetZone(0)), "2026-12-14T10:15:30.250+00:00");
    EXPECT_EQ(kv9::FormatIsoTime(kInstant, kv9::FixedOffsetZone(480)),
              "2026-12-14T18:15:30.250+08:00");
    // A negative offset moves the clock back, 10:15 - 5:30 = 04:45, and its sign is written once,
    // before the hours.
    EXPECT_EQ(kv9::FormatIsoTime(kInstant, kv9::FixedOffsetZone(-330)),
              "2026-12-14T04:45:30.250-05:30");
}

struct ParseCase
{
    const char *name;
    const char *text;
    std::int64_t utcMs; // in a zone at +08:00 where no offset is written
};

void PrintTo(const ParseCase &row, std::ostream *os)
{
    *os << row.name;
}

class IsoTimeParse : public testing::TestWithParam<ParseCase>
{
};

TEST_P(IsoTimeParse, GivesTheInstant)
{
    // The zone counts only for texts without an offset of their own; 18:15 local is then 10:15Z.
    const kv9::FixedOffsetZone zone(480);
    std::string error;
    const auto ms = kv9::ParseIsoTime(GetParam().text, zone, &error);
    ASSERT_TRUE(ms) << error;
    EXPECT_EQ(*ms, GetParam().utcMs);
}

constexpr std::int64_t kHour = 3'600'000;
// 2026-12-14T00:00:00Z
constexpr std::int64_t kDay = 1'797'206'400'000;

// Fraction digits are decimal places, so ",25" is 250 ms, not 25, and digits past the third are
// cut: .250999999 stays 250 instead of rounding to 251. A bare date means local midnight, here
// 16:00Z on the day before.
INSTANTIATE_TEST_SUITE_P(
    Accepted, IsoTimeParse,
    testing::Values(ParseCase{"DateIsLocalMidnight", "2026-12-14", kDay - 8 * kHour},
                    ParseCase{"MinutesLocal", "2026-12-14T18:15", kInstant - 30'250},
                    ParseCase{"BlankSeparator", "2026-12-14 18:15:30", kInstant - 250},
                    ParseCase{"Milliseconds", "2026-12-14T18:15:30.250", kInstant},
                    ParseCase{"CommaFraction", "2026-12-14T18:15:30,25", kInstant},
                    ParseCase{"NanosecondsCut", "2026-12-14T18:15:30.250999999", kInstant},
                    ParseCase{"Zulu", "2026-12-14T10:15:30.250Z", kInstant},
                    ParseCase{"OffsetWithColon", "2026-12-14T11:15:30.250+01:00", kInstant},
                    ParseCase{"OffsetWithoutColon", "2026-12-14T04:45:30.250-0530", kInstant},
                    ParseCase{"OffsetHoursOnly", "2026-12-14T12:15:30.250+02", kInstant},
                    ParseCase{"LeapDay", "2028-02-29T00:00Z", 1'835'395'200'000}),
    [](const testing::TestParamInfo<ParseCase> &info) { return info.param.name; });

class IsoTimeRefused : public testing::TestWithParam<const char *>
{
};

TEST_P(IsoTimeRefused, WithAReason)
{
    std::string error;
    EXPECT_FALSE(kv9::ParseIsoTime(GetParam(), kv9::FixedOffsetZone(0), &error)) << GetParam();
    // A refusal has to come with a text, whichever rule the input broke.
    EXPECT_FALSE(error.empty());
}

// Several entries sit just past a limit: 29 February in a common year, hour 24, minute 60, and ten
// fraction digits where nine are accepted above. Others are incomplete or carry something extra at
// the end, if only a blank.
INSTANTIATE_TEST_SUITE_P(Refused, IsoTimeRefused,
                         testing::Values("", "yesterday", "2026-13-01", "2026-02-29", "2026-04-31",
                                         "2026-12-14T24:00", "2026-12-14T10:60", "2026-12-14T10:15:61",
                                         "2026-12-14T10", "2026-12-14T10:15:30.", "26-12-14",
                                         "2026-12-14T10:15+25:00", "2026-12-14T10:15 ", "2026-12-14x",
                                         "2026-12-14T10:15:30.1234567890", "1700000000"));

TEST(IsoTime, FormattedTimesReadBackToTheSameInstant)
{
    // 345 is +05:45, an offset that is not a whole number of hours.
    for (int offset : {0, 60, -300, 345, 780}) {
        const kv9::FixedOffsetZone zone(offset);
        for (std::int64_t t : {kInstant, std::int64_t(0), std::int64_t(-1), kInstant + 999}) {
            // The text is read back in a zone at offset 0, so the offset written in it must carry
            // the shift alone. An empty result compares unequal to t and fails too.
            const std::string text = kv9::FormatIsoTime(t, zone);
            EXPECT_EQ(kv9::ParseIsoTime(text, kv9::FixedOffsetZone(0)), t) << text;
        }
    }
}

} // namespace
