#pragma once

// When to prune the history and how much at a time. Deleting a month of rows at once would
// hold the file's write lock for seconds; small steps keep every insert waiting at most a few
// milliseconds.

#include <cstdint>
#include <optional>

namespace kv9 {

struct RetentionStep
{
    std::int64_t CutoffMs = 0; // rows older than this go
    int MaxRows = 0;           // at most this many in this step
};

class RetentionPlanner
{
public:
    static constexpr int DefaultDays = 30;
    static constexpr int MinDays = 1;
    static constexpr int MaxDays = 3650;
    static constexpr int RowsPerStep = 500;
    // Between steps while old rows remain, and after a step that found the file clean.
    static constexpr std::int64_t CatchUpIntervalMs = 1'000;
    static constexpr std::int64_t RestIntervalMs = 60'000;

    // Clamped to MinDays..MaxDays; a change makes a step due at once.
    void SetRetentionDays(int days);
    int RetentionDays() const { return m_days; }

    // The step to run now, if one is due.
    std::optional<RetentionStep> Due(std::int64_t nowMs) const;
    // Reports a step's result: a full step means more rows may be waiting.
    void StepDone(std::int64_t nowMs, int deletedRows);
    // When the next step is due (0: at once).
    std::int64_t NextDueMs() const { return m_nextMs; }

private:
    int m_days = DefaultDays;
    std::int64_t m_nextMs = 0; // first step as soon as asked
};

} // namespace kv9
