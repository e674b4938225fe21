#pragma once

// What the plant network link needs of the line it tells about, in plain C++: kv9-line's engine
// gives it directly (EnginePlantLine), the panel through its extras.

#include "PanelState.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv9::mqtt {

class PlantLine
{
public:
    using Registers = std::array<std::int32_t, PanelState::RegisterCount>;

    virtual ~PlantLine() = default;
    virtual bool PortOpen() const = 0;
    // The registers last read from that controller; none for an address the line does not poll.
    virtual std::optional<Registers> RegistersOf(std::uint8_t address) const = 0;
    // Every controller the line polls: the shown one and the others.
    virtual std::vector<std::uint8_t> Controllers() const = 0;
    virtual bool WritePending() const = 0;
    // The same step as a knob or SET/ENT: register units, to the controller at `address`.
    virtual void IssueWrite(std::uint8_t address, std::uint8_t reg, double value) = 0;
};

} // namespace kv9::mqtt
