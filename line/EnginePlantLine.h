#pragma once

// The engine as the plant network link's line: what the link asks of it. Both kv9-line and the
// panel's extras hand the link this.

#include "LineEngine.h"
#include "PlantLine.h"

class EnginePlantLine : public kv9::mqtt::PlantLine
{
public:
    explicit EnginePlantLine(LineEngine *engine) : Engine(engine) {}

    bool PortOpen() const override;
    std::optional<Registers> RegistersOf(std::uint8_t address) const override;
    std::vector<std::uint8_t> Controllers() const override;
    bool WritePending() const override;
    void IssueWrite(std::uint8_t address, std::uint8_t reg, double value) override;

private:
    LineEngine *Engine;
};
