#pragma once

// kv9-line's engine as the plant link's line: what the link asks of it, and the engine's signals
// told to the link as they happen.

#include "LineEngine.h"
#include "PlantLink.h"

#include <vector>

class EnginePlantLine : public kv9::mqtt::PlantLine
{
public:
    // `others`: the line's other controllers (--controllers).
    EnginePlantLine(LineEngine *engine, std::vector<std::uint8_t> others);

    bool PortOpen() const override;
    std::optional<Registers> RegistersOf(std::uint8_t address) const override;
    std::vector<std::uint8_t> Controllers() const override;
    bool WritePending() const override;
    void IssueWrite(std::uint8_t address, std::uint8_t reg, double value) override;

    // Tells `link` what the engine does from now on.
    void Connect(kv9::mqtt::PlantLink *link);

private:
    LineEngine *Engine;
    std::vector<std::uint8_t> Others;
};
