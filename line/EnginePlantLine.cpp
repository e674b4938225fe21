#include "EnginePlantLine.h"

#include <algorithm>

bool EnginePlantLine::PortOpen() const
{
    return Engine->IsOpen();
}

std::optional<EnginePlantLine::Registers> EnginePlantLine::RegistersOf(std::uint8_t address) const
{
    // The shown controller's values are the panel's image (whole only once the switch to it
    // has read every block, which the link waits for anyway).
    if (Engine->SlaveAddress() == address)
        return Engine->State().RegisterImage;
    if (const kv9::ControllerRecord *record = Engine->Schedule().Record(address))
        return record->Registers;
    return std::nullopt;
}

std::vector<std::uint8_t> EnginePlantLine::Controllers() const
{
    std::vector<std::uint8_t> all = Engine->Schedule().Addresses();
    if (const auto shown = Engine->SlaveAddress())
        all.push_back(*shown);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

bool EnginePlantLine::WritePending() const
{
    return Engine->State().WritePending != 0;
}

void EnginePlantLine::IssueWrite(std::uint8_t address, std::uint8_t reg, double value)
{
    Engine->IssueWriteTo(address, reg, value);
}
