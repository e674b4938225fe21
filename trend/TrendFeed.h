#pragma once

// What the trend window draws, decided without a chart: the spans, the stretches between gaps
// (a line is never drawn across a lost link or a pause in the samples; Qt Charts would join
// across a NaN), min/max thinning for long spans, the alarm periods to shade and the run/stop
// changes to mark. The same stepping serves a full load and the once-per-cycle update.

#include "TrendBuffer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv9 {

enum class TrendSpan { Minutes10, Hour1, Hours8, Hours24 };
std::int64_t SpanMs(TrendSpan span);

enum TrendChannel : std::size_t {
    ChPv,
    ChSv,
    ChOutput,
    ChCurrentR,
    ChCurrentS,
    ChCurrentT,
    ChVoltage,
    TrendChannelCount
};
double ChannelValue(const TrendSample &sample, std::size_t channel);

// Samples further apart than this are not joined: a healthy cycle takes 2 s, and a link is
// lost after four ticks without a reply.
inline constexpr std::int64_t TrendMaxGapMs = 10'000;

struct TrendPoint
{
    std::int64_t TimeMs = 0;
    double Value = 0;
    friend bool operator==(const TrendPoint &, const TrendPoint &) = default;
};

struct TrendStretch
{
    std::array<std::vector<TrendPoint>, TrendChannelCount> Channels;
};

struct TrendPeriod
{
    std::int64_t FromMs = 0;
    std::int64_t ToMs = 0;
    friend bool operator==(const TrendPeriod &, const TrendPeriod &) = default;
};

struct RunStopMark
{
    std::int64_t TimeMs = 0;
    bool Running = false;
    friend bool operator==(const RunStopMark &, const RunStopMark &) = default;
};

struct TrendPicture
{
    std::int64_t FromMs = 0;
    std::int64_t ToMs = 0;
    std::vector<TrendStretch> Stretches;
    std::vector<TrendPeriod> AlarmPeriods;
    std::vector<RunStopMark> Marks;
};

// The time of one thinning bucket for a span: about 600 buckets, so a channel never has more
// than about 1200 points whatever the span; samples closer than a cycle are never thinned.
std::int64_t TrendBucketMs(std::int64_t spanMs);

// Per bucket, the lowest and the highest point in time order, so peaks survive the thinning.
std::vector<TrendPoint> ThinMinMax(const std::vector<TrendPoint> &points, std::int64_t bucketMs);

// Steps through samples and link events one at a time.
class TrendFeed
{
public:
    struct Step
    {
        // The sample starts a new stretch: after a lost link or a gap, or the first sample.
        bool NewStretch = false;
        // The alarm period this sample opens or extends (or closes, at this sample's time).
        std::optional<TrendPeriod> Alarm;
        bool AlarmIsNew = false;
        std::optional<RunStopMark> Mark;
    };

    Step Add(const TrendSample &sample);
    void Link(const TrendLinkEvent &event);
    void Reset() { *this = TrendFeed(); }

private:
    std::optional<TrendSample> m_last;
    bool m_broken = false;
    bool m_alarmOpen = false;
    std::int64_t m_alarmFromMs = 0;
};

// Everything from `fromMs` to `toMs`; samples and events in time order. `bucketMs` 0 keeps
// every point.
TrendPicture BuildTrendPicture(const std::vector<TrendSample> &samples,
                               const std::vector<TrendLinkEvent> &links, std::int64_t fromMs,
                               std::int64_t toMs, std::int64_t bucketMs);

} // namespace kv9
