/*
 * Turns time-ordered samples and link events into line stretches, alarm periods and run/stop
 * marks. TrendFeed holds the state between samples, and each Add reports what that sample changes.
 * BuildTrendPicture replays a range through a fresh feed, passing on link events before the sample
 * they precede, and thins the finished stretches last.
 */
#include "TrendFeed.h"

#include <algorithm>

namespace kv9 {

std::int64_t SpanMs(TrendSpan span)
{
    switch (span) {
    case TrendSpan::Minutes10:
        return 10 * 60'000;
    case TrendSpan::Hour1:
        return 3'600'000;
    case TrendSpan::Hours8:
        return 8 * 3'600'000;
    case TrendSpan::Hours24:
        return 24 * 3'600'000;
    }
    return 3'600'000;
}

double ChannelValue(const TrendSample &s, std::size_t channel)
{
    switch (channel) {
    case ChPv:
        return s.Pv;
    case ChSv:
        return s.Sv;
    case ChOutput:
        return s.Output;
    case ChCurrentR:
        return s.CurrentR;
    case ChCurrentS:
        return s.CurrentS;
    case ChCurrentT:
        return s.CurrentT;
    default:
        return s.Voltage;
    }
}

std::int64_t TrendBucketMs(std::int64_t spanMs)
{
    // Ten minutes gives 1000, below the 2 s cycle, so 0 turns thinning off; one hour gives 6000.
    const std::int64_t bucket = spanMs / 600;
    return bucket < 2000 ? 0 : bucket;
}

std::vector<TrendPoint> ThinMinMax(const std::vector<TrendPoint> &points, std::int64_t bucketMs)
{
    if (bucketMs <= 0)
        return points;
    std::vector<TrendPoint> out;
    std::size_t i = 0;
    while (i < points.size()) {
        const std::int64_t bucket = points[i].TimeMs / bucketMs;
        std::size_t lo = i;
        std::size_t hi = i;
        std::size_t j = i;
        // The point at i matches its own bucket, so j always advances. Strict comparisons keep the
        // earliest of equal values, and a flat bucket yields one point. With 6000 ms buckets,
        // values 5, 9, 1 at 6000, 8000, 10000 leave 9, then 1.
        for (; j < points.size() && points[j].TimeMs / bucketMs == bucket; ++j) {
            if (points[j].Value < points[lo].Value)
                lo = j;
            if (points[j].Value > points[hi].Value)
                hi = j;
        }
        out.push_back(points[std::min(lo, hi)]);
        if (lo != hi)
            out.push_back(points[std::max(lo, hi)]);
        i = j;
    }
    return out;
}

TrendFeed::Step TrendFeed::Add(const TrendSample &s)
{
    Step step;
    step.NewStretch = !m_last || m_broken || s.TimeMs - m_last->TimeMs > TrendMaxGapMs;
    // An alarm lasting across a gap starts a new period, so the gap is not shaded.
    if (step.NewStretch)
        m_alarmOpen = false;
    if (s.AlarmBits != 0) {
        if (!m_alarmOpen) {
            m_alarmOpen = true;
            m_alarmFromMs = s.TimeMs;
            step.AlarmIsNew = true;
        }
        step.Alarm = TrendPeriod{m_alarmFromMs, s.TimeMs};
    } else if (m_alarmOpen) {
        m_alarmOpen = false;
        step.Alarm = TrendPeriod{m_alarmFromMs, s.TimeMs};
    }
    if (m_last && m_last->Running != s.Running)
        step.Mark = RunStopMark{s.TimeMs, s.Running};
    m_last = s;
    m_broken = false;
    return step;
}

void TrendFeed::Link(const TrendLinkEvent &event)
{
    // Link return does not clear the flag; only the next Add does, so a brief loss between two
    // samples still splits the line.
    if (!event.Up)
        m_broken = true;
}

TrendPicture BuildTrendPicture(const std::vector<TrendSample> &samples,
                               const std::vector<TrendLinkEvent> &links, std::int64_t fromMs,
                               std::int64_t toMs, std::int64_t bucketMs)
{
    TrendPicture picture;
    picture.FromMs = fromMs;
    picture.ToMs = toMs;
    TrendFeed feed;
    std::size_t l = 0;
    for (const TrendSample &s : samples) {
        for (; l < links.size() && links[l].TimeMs <= s.TimeMs; ++l)
            feed.Link(links[l]);
        // Skipped samples never reach the feed, so an alarm already active before fromMs begins at
        // the first sample in range.
        if (s.TimeMs < fromMs || s.TimeMs > toMs)
            continue;
        const TrendFeed::Step step = feed.Add(s);
        // A fresh feed's first sample always starts a stretch, so back() below has an element.
        if (step.NewStretch)
            picture.Stretches.emplace_back();
        for (std::size_t c = 0; c < TrendChannelCount; ++c)
            picture.Stretches.back().Channels[c].push_back({s.TimeMs, ChannelValue(s, c)});
        if (step.Alarm) {
            if (step.AlarmIsNew)
                picture.AlarmPeriods.push_back(*step.Alarm);
            else
                picture.AlarmPeriods.back() = *step.Alarm;
        }
        if (step.Mark)
            picture.Marks.push_back(*step.Mark);
    }
    // Thinning within each stretch keeps points on either side of a gap apart, even in one bucket.
    if (bucketMs > 0) {
        for (TrendStretch &stretch : picture.Stretches) {
            for (auto &channel : stretch.Channels)
                channel = ThinMinMax(channel, bucketMs);
        }
    }
    return picture;
}

} // namespace kv9
