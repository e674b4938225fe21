/*
 * Checks how samples and link events turn into a trend picture of stretches, alarm periods and
 * run/stop marks, and how long the buffer behind it holds them. Most tests build small sample
 * lists with S, hand them to BuildTrendPicture with a time span and a bucket width, and compare
 * the result with lists written out by hand. One test feeds the same data sample by sample through
 * TrendFeed and requires the same picture, so the batch and the live path cannot drift apart. The
 * last tests cover TrendBuffer, which trims by age and picks out one controller by address.
 */
#include "TrendFeed.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Sv and Output are derived from pv, so a test sets one number and still gets three different
// channels: pv 4 gives Sv 5 and Output 2.
kv9::TrendSample S(std::int64_t t, double pv, std::uint16_t alarms = 0, bool running = true)
{
    kv9::TrendSample s;
    s.TimeMs = t;
    s.Pv = pv;
    s.Sv = pv + 1;
    s.Output = pv / 2;
    s.AlarmBits = alarms;
    s.Running = running;
    return s;
}

// Reduces one channel of a stretch to its times, which is enough to tell where a line was broken.
std::vector<std::int64_t> Times(const kv9::TrendStretch &stretch, std::size_t channel = kv9::ChPv)
{
    std::vector<std::int64_t> t;
    for (const kv9::TrendPoint &p : stretch.Channels[channel])
        t.push_back(p.TimeMs);
    return t;
}

// One row: the input samples and link events, and the sample times expected in each resulting
// stretch.
struct GapCase
{
    const char *name;
    std::vector<kv9::TrendSample> samples;
    std::vector<kv9::TrendLinkEvent> links;
    std::vector<std::vector<std::int64_t>> stretches;
};

void PrintTo(const GapCase &row, std::ostream *os)
{
    *os << row.name;
}

class TrendGaps : public testing::TestWithParam<GapCase>
{
};

TEST_P(TrendGaps, StretchesBreakWhereTheLineWasNotLive)
{
    const GapCase &c = GetParam();
    // The bucket width 0 turns thinning off, so the samples come through one for one and the times
    // can be compared exactly.
    const kv9::TrendPicture p = kv9::BuildTrendPicture(c.samples, c.links, 0, 1'000'000, 0);
    // ASSERT, not EXPECT: the loop below indexes p.Stretches by the expected count.
    ASSERT_EQ(p.Stretches.size(), c.stretches.size());
    for (std::size_t i = 0; i < c.stretches.size(); ++i) {
        EXPECT_EQ(Times(p.Stretches[i]), c.stretches[i]) << "stretch " << i;
        // Every channel breaks at the same places.
        EXPECT_EQ(Times(p.Stretches[i], kv9::ChOutput), c.stretches[i]);
    }
}

// The rows pin the gap bound at 10000 ms: 2000 to 12000 stays joined, 4000 to 14001 is one
// millisecond more and breaks. In LinkLostBetweenSamples the pause is 8000 ms, within the bound,
// so the break there comes from the link event alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrendGaps,
    testing::Values(
        GapCase{"Unbroken", {S(2000, 1), S(4000, 2), S(6000, 3)}, {}, {{2000, 4000, 6000}}},
        GapCase{"LinkLostBetweenSamples",
                {S(2000, 1), S(4000, 2), S(12000, 3), S(14000, 4)},
                {{7000, false}, {12000, true}},
                {{2000, 4000}, {12000, 14000}}},
        GapCase{"LinkLostAndBackBeforeTheNextSampleStillBreaks",
                {S(2000, 1), S(4000, 2), S(6000, 3)}, {{4500, false}, {5500, true}},
                {{2000, 4000}, {6000}}},
        GapCase{"BackWithoutLostDoesNotBreak", {S(2000, 1), S(4000, 2)}, {{3000, true}},
                {{2000, 4000}}},
        GapCase{"PauseLongerThanTheGapBound", {S(2000, 1), S(4000, 2), S(14001, 3)}, {},
                {{2000, 4000}, {14001}}},
        GapCase{"PauseExactlyAtTheBound", {S(2000, 1), S(12000, 2)}, {}, {{2000, 12000}}}),
    [](const testing::TestParamInfo<GapCase> &info) { return info.param.name; });

TEST(TrendSpans, LengthsAndThinningBounds)
{
    EXPECT_EQ(kv9::SpanMs(kv9::TrendSpan::Minutes10), 600'000);
    EXPECT_EQ(kv9::SpanMs(kv9::TrendSpan::Hour1), 3'600'000);
    EXPECT_EQ(kv9::SpanMs(kv9::TrendSpan::Hours8), 28'800'000);
    // Six hundred buckets of an hour are 6000 ms each, and of a day 144000 ms. For ten minutes a
    // bucket would be 1000 ms, shorter than the sample interval, so the width is 0.
    EXPECT_EQ(kv9::SpanMs(kv9::TrendSpan::Hours24), 86'400'000);
    // Short spans keep every 2 s sample; long ones thin to about 600 buckets.
    EXPECT_EQ(kv9::TrendBucketMs(kv9::SpanMs(kv9::TrendSpan::Minutes10)), 0);
    EXPECT_EQ(kv9::TrendBucketMs(kv9::SpanMs(kv9::TrendSpan::Hour1)), 6000);
    EXPECT_EQ(kv9::TrendBucketMs(kv9::SpanMs(kv9::TrendSpan::Hours24)), 144'000);
}

TEST(TrendSpans, TwentyFourHoursThinToABoundedCountAndKeepThePeaks)
{
    std::vector<kv9::TrendSample> samples;
    const std::int64_t day = kv9::SpanMs(kv9::TrendSpan::Hours24);
    // This makes 43200 samples, 72 to a bucket of 144000 ms. The sawtooth repeats after 50
    // samples, so a bucket sees its full swing.
    for (std::int64_t t = 0; t < day; t += 2000)
        samples.push_back(S(t, double((t / 2000) % 50)));
    // Index 20000 lies at 20000 * 2000 ms, the time looked up below. A single outlying sample is
    // what averaging or plain decimation would lose.
    samples[20'000].Pv = 999;  // a spike
    samples[30'000].Pv = -999; // and a dip
    const kv9::TrendPicture p =
        kv9::BuildTrendPicture(samples, {}, 0, day, kv9::TrendBucketMs(day));
    ASSERT_EQ(p.Stretches.size(), 1u);
    const auto &pv = p.Stretches[0].Channels[kv9::ChPv];
    // Room for two points a bucket, with one bucket to spare for a span that does not start on a
    // bucket edge.
    EXPECT_LE(pv.size(), 2 * 601u);
    EXPECT_GE(pv.size(), 600u);
    EXPECT_NE(std::find(pv.begin(), pv.end(), kv9::TrendPoint{20'000 * 2000, 999}), pv.end());
    EXPECT_NE(std::find(pv.begin(), pv.end(), kv9::TrendPoint{30'000 * 2000, -999}), pv.end());
    // A bucket's low and high may occur in either order, so the points must come out by time and
    // not, say, low first.
    EXPECT_TRUE(std::is_sorted(pv.begin(), pv.end(),
                               [](auto &a, auto &b) { return a.TimeMs < b.TimeMs; }));
}

TEST(TrendSpans, OnlySamplesInsideTheSpanAreDrawn)
{
    const std::vector<kv9::TrendSample> samples{S(1000, 1), S(3000, 2), S(5000, 3), S(7000, 4)};
    // Both ends of the span are inclusive: the samples at exactly 3000 and 5000 stay.
    const kv9::TrendPicture p = kv9::BuildTrendPicture(samples, {}, 3000, 5000, 0);
    ASSERT_EQ(p.Stretches.size(), 1u);
    EXPECT_EQ(Times(p.Stretches[0]), (std::vector<std::int64_t>{3000, 5000}));
}

TEST(TrendMarks, AlarmPeriodsCloseAtTheClearingSampleOrAtAGap)
{
    // Going from 0x01 to 0x10 does not split the first period, since some alarm bit stays set. The
    // pause from 12000 to 30000 does split: the period ends at the last sample before it and a new
    // one begins after it.
    const std::vector<kv9::TrendSample> samples{
        S(2000, 1), S(4000, 1, 0x01), S(6000, 1, 0x10), S(8000, 1), // alarm 4000..8000
        S(10000, 1, 0x02), S(12000, 1, 0x02),                         // then a gap
        S(30000, 1, 0x02), S(32000, 1)};
    const kv9::TrendPicture p = kv9::BuildTrendPicture(samples, {}, 0, 100'000, 0);
    EXPECT_EQ(p.AlarmPeriods,
              (std::vector<kv9::TrendPeriod>{{4000, 8000}, {10000, 12000}, {30000, 32000}}));
}

TEST(TrendMarks, RunStopChangesAreMarkedWithTheNewState)
{
    // The first sample sets the starting state and gets no mark; a mark carries the time of the
    // first sample in the new state.
    const std::vector<kv9::TrendSample> samples{S(2000, 1, 0, false), S(4000, 1, 0, false),
                                                S(6000, 1, 0, true), S(8000, 1, 0, true),
                                                S(10000, 1, 0, false)};
    const kv9::TrendPicture p = kv9::BuildTrendPicture(samples, {}, 0, 100'000, 0);
    EXPECT_EQ(p.Marks, (std::vector<kv9::RunStopMark>{{6000, true}, {10000, false}}));
}

TEST(TrendFeedLive, StepByStepGivesWhatAFullLoadGives)
{
    std::vector<kv9::TrendSample> samples;
    std::vector<kv9::TrendLinkEvent> links{{41000, false}, {47000, true}};
    for (int n = 0; n < 40; ++n) {
        // Leaves out 40000 to 46000. The pause from 38000 to 48000 is exactly at the gap bound, so
        // the second stretch comes from the lost link.
        if (n >= 20 && n < 24)
            continue;
        samples.push_back(S(2000 * n, double(n), std::uint16_t(n % 7 < 2 ? 4 : 0), n % 11 < 6));
    }
    const kv9::TrendPicture full = kv9::BuildTrendPicture(samples, links, 0, 1'000'000, 0);

    kv9::TrendPicture live;
    kv9::TrendFeed feed;
    std::size_t l = 0;
    for (const kv9::TrendSample &s : samples) {
        // Link events up to and including the sample's time go in first; fed after the sample, the
        // loss at 41000 would come too late to break the line.
        for (; l < links.size() && links[l].TimeMs <= s.TimeMs; ++l)
            feed.Link(links[l]);
        const auto step = feed.Add(s);
        if (step.NewStretch)
            live.Stretches.emplace_back();
        // Relies on the first Add reporting NewStretch; otherwise there would be no stretch for
        // back() to return.
        live.Stretches.back().Channels[kv9::ChPv].push_back({s.TimeMs, s.Pv});
        if (step.Alarm) {
            // A running alarm period is reported again as it grows, so a step that is not new
            // replaces the last entry instead of adding one.
            if (step.AlarmIsNew)
                live.AlarmPeriods.push_back(*step.Alarm);
            else
                live.AlarmPeriods.back() = *step.Alarm;
        }
        if (step.Mark)
            live.Marks.push_back(*step.Mark);
    }
    ASSERT_EQ(live.Stretches.size(), 2u);
    ASSERT_EQ(full.Stretches.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(live.Stretches[i].Channels[kv9::ChPv], full.Stretches[i].Channels[kv9::ChPv]);
    EXPECT_EQ(live.AlarmPeriods, full.AlarmPeriods);
    EXPECT_EQ(live.Marks, full.Marks);
    // Guards the comparisons above against passing on two empty lists.
    EXPECT_FALSE(full.AlarmPeriods.empty());
    EXPECT_FALSE(full.Marks.empty());
}

TEST(TrendBuffer, KeepsTheLastHourOnly)
{
    kv9::TrendBuffer buffer;
    for (std::int64_t t = 0; t <= 2 * 3'600'000; t += 2000)
        buffer.Add(S(t, 1));
    buffer.AddLink({2 * 3'600'000, false});
    EXPECT_EQ(buffer.Samples().front().TimeMs, 3'600'000);
    // From 3600000 to 7200000 in steps of 2000 with both ends kept: 1800 + 1. A sample exactly one
    // hour old stays.
    EXPECT_EQ(buffer.Samples().size(), 1801u);
    // A link event also moves the hour on. The newest sample, at 7200000, is now one millisecond
    // too old, and so is the earlier link event, which leaves just this one.
    buffer.AddLink({3 * 3'600'000 + 1, true});
    EXPECT_TRUE(buffer.Samples().empty());
    EXPECT_EQ(buffer.Links().size(), 1u);
}

// Several controllers share the buffer; the trend asks for one of them.
TEST(TrendBuffer, GivesOneControllersSamplesAndLinkEventsInOrder)
{
    kv9::TrendBuffer buffer;
    for (int n = 0; n < 6; ++n) {
        kv9::TrendSample s = S(1000 * n, double(n));
        // Samples 0 and 3 go to address 5, and 1, 2, 4 and 5 to address 6, so the two are
        // interleaved in the buffer.
        s.Address = n % 3 == 0 ? 5 : 6;
        buffer.Add(s);
    }
    buffer.AddLink({2500, false, 6});
    buffer.AddLink({2600, false, 5});
    buffer.AddLink({4500, true, 6});
    std::vector<double> pv;
    for (const kv9::TrendSample &s : buffer.SamplesOf(6))
        pv.push_back(s.Pv);
    EXPECT_EQ(pv, (std::vector<double>{1, 2, 4, 5}));
    const auto links = buffer.LinksOf(6);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].TimeMs, 2500);
    EXPECT_EQ(links[1].TimeMs, 4500);
    EXPECT_EQ(buffer.SamplesOf(5).size(), 2u);
    EXPECT_EQ(buffer.LinksOf(5).size(), 1u);
    // An address without samples gives an empty result.
    EXPECT_TRUE(buffer.SamplesOf(7).empty());
}

} // namespace
