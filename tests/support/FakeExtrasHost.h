#pragma once

// A host for the extras without a main window: the status line is a string the test reads, the
// slave address one it sets.

#include "ExtrasInterface.h"
#include "PlantLine.h"
#include "TrafficCounters.h"
#include "TrendBuffer.h"

#include <QString>

// A line of one controller whose registers the test sets; writes are recorded, not sent.
struct FakePlantLine : kv9::mqtt::PlantLine
{
    bool PortOpen() const override { return open; }
    std::optional<Registers> RegistersOf(std::uint8_t a) const override
    {
        return a == address ? std::optional<Registers>(registers) : std::nullopt;
    }
    std::vector<std::uint8_t> Controllers() const override { return {address}; }
    bool WritePending() const override { return pending; }
    void IssueWrite(std::uint8_t a, std::uint8_t reg, double value) override
    {
        writes.push_back({a, reg, value});
    }

    struct Write
    {
        std::uint8_t address;
        std::uint8_t reg;
        double value;
    };
    bool open = true;
    bool pending = false;
    std::uint8_t address = 1;
    Registers registers{};
    std::vector<Write> writes;
};

class FakeExtrasHost : public ExtrasHost
{
public:
    QWidget *HostWindow() override { return nullptr; }
    void ShowStatus(const QString &text) override { status = text; }
    const kv9::TrendBuffer &RecentTrend() const override { return recent; }
    kv9::TrafficCounters &Counters() override { return counters; }
    std::optional<std::uint8_t> SlaveAddress() const override { return address; }
    kv9::mqtt::PlantLine *LineForPlant() override { return &line; }

    kv9::TrendBuffer recent;
    kv9::TrafficCounters counters;
    FakePlantLine line;
    QString status;
    std::optional<std::uint8_t> address = 1;
};
