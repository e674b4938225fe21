#pragma once

// A host for the extras without a main window: the status line is a string the test reads, the
// slave address one it sets.

#include "ExtrasInterface.h"
#include "TrafficCounters.h"
#include "TrendBuffer.h"

#include <QString>

class FakeExtrasHost : public ExtrasHost
{
public:
    QWidget *HostWindow() override { return nullptr; }
    void ShowStatus(const QString &text) override { status = text; }
    const kv9::TrendBuffer &RecentTrend() const override { return recent; }
    kv9::TrafficCounters &Counters() override { return counters; }
    std::optional<std::uint8_t> SlaveAddress() const override { return address; }

    kv9::TrendBuffer recent;
    kv9::TrafficCounters counters;
    QString status;
    std::optional<std::uint8_t> address = 1;
};
