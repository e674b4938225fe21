#pragma once

// What the trend draws, kept in memory for the last hour since start-up, so that the trend can
// be opened at any time without a history file. One sample per poll cycle: the values the
// display showed after the cycle's last block was stored. Each sample and link event names its
// controller; the trend shows one controller at a time.

#include "HistoryRow.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace kv9 {

struct TrendSample
{
    std::int64_t TimeMs = 0;
    double Pv = 0;
    double Sv = 0;
    double Output = 0;
    double CurrentR = 0;
    double CurrentS = 0;
    double CurrentT = 0;
    double Voltage = 0;
    bool Running = false;
    std::uint16_t AlarmBits = 0;
    std::uint8_t Address = 0; // slave address of the controller
};

struct TrendLinkEvent
{
    std::int64_t TimeMs = 0;
    bool Up = false; // false: link lost, true: back
    std::uint8_t Address = 0; // slave address of the controller whose link it is
};

// The block whose store ends a poll cycle and so gives a trend sample.
inline constexpr std::uint8_t TrendSampleBlock = 3;

TrendSample TrendSampleFromRow(const HistoryRow &row);

class TrendBuffer
{
public:
    static constexpr std::int64_t KeepMs = 3'600'000;

    // Samples and events are expected in time order; anything older than an hour before the
    // newest is dropped.
    void Add(const TrendSample &sample);
    void AddLink(const TrendLinkEvent &event);

    const std::deque<TrendSample> &Samples() const { return m_samples; }
    const std::deque<TrendLinkEvent> &Links() const { return m_links; }
    // Those of the controller at `address` alone, oldest first.
    std::vector<TrendSample> SamplesOf(std::uint8_t address) const;
    std::vector<TrendLinkEvent> LinksOf(std::uint8_t address) const;

private:
    void Prune(std::int64_t newestMs);

    std::deque<TrendSample> m_samples;
    std::deque<TrendLinkEvent> m_links;
};

} // namespace kv9
