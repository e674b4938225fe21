/*
 * Paces pruning by the caller's clock: Due keeps offering a step until StepDone sets the next
 * time.
 */
#include "Retention.h"

#include <algorithm>

namespace kv9 {

void RetentionPlanner::SetRetentionDays(int days)
{
    const int clamped = std::clamp(days, MinDays, MaxDays);
    // Compared after clamping, so asking for 5000 when 3650 is already set keeps the wait.
    if (clamped != m_days)
        m_nextMs = 0;
    m_days = clamped;
}

std::optional<RetentionStep> RetentionPlanner::Due(std::int64_t nowMs) const
{
    if (nowMs < m_nextMs)
        return std::nullopt;
    return RetentionStep{nowMs - std::int64_t(m_days) * 86'400'000, RowsPerStep};
}

void RetentionPlanner::StepDone(std::int64_t nowMs, int deletedRows)
{
    m_nextMs = nowMs + (deletedRows >= RowsPerStep ? CatchUpIntervalMs : RestIntervalMs);
}

} // namespace kv9
