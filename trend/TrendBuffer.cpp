/*
 * Keeps samples and link events in two queues that share one time window: adding to either trims
 * both from the front, measured from the time of the item just added. Readers can take one
 * controller's entries as a fresh copy, in the order they were added.
 */
#include "TrendBuffer.h"

namespace kv9 {

TrendSample TrendSampleFromRow(const HistoryRow &row)
{
    TrendSample s;
    s.TimeMs = row.TimeMs;
    s.Pv = row.Values[HvPv];
    s.Sv = row.Values[HvSv];
    s.Output = row.Values[HvOutput];
    s.CurrentR = row.Values[HvCurrentR];
    s.CurrentS = row.Values[HvCurrentS];
    s.CurrentT = row.Values[HvCurrentT];
    s.Voltage = row.Values[HvVoltage];
    s.Running = row.Running;
    s.AlarmBits = row.AlarmBits;
    s.Address = row.Address;
    return s;
}

void TrendBuffer::Add(const TrendSample &sample)
{
    m_samples.push_back(sample);
    Prune(sample.TimeMs);
}

void TrendBuffer::AddLink(const TrendLinkEvent &event)
{
    m_links.push_back(event);
    Prune(event.TimeMs);
}

std::vector<TrendSample> TrendBuffer::SamplesOf(std::uint8_t address) const
{
    std::vector<TrendSample> of;
    for (const TrendSample &s : m_samples) {
        if (s.Address == address)
            of.push_back(s);
    }
    return of;
}

std::vector<TrendLinkEvent> TrendBuffer::LinksOf(std::uint8_t address) const
{
    std::vector<TrendLinkEvent> of;
    for (const TrendLinkEvent &e : m_links) {
        if (e.Address == address)
            of.push_back(e);
    }
    return of;
}

void TrendBuffer::Prune(std::int64_t newestMs)
{
    // Only the front is tested, so dropping everything outdated relies on time order. The
    // comparison is strict: with newest 4,000,000 ms the limit is 400,000, and an entry at exactly
    // 400,000 stays.
    const std::int64_t oldest = newestMs - KeepMs;
    while (!m_samples.empty() && m_samples.front().TimeMs < oldest)
        m_samples.pop_front();
    while (!m_links.empty() && m_links.front().TimeMs < oldest)
        m_links.pop_front();
}

} // namespace kv9
