/*
 * Builds the eight-byte Modbus requests and checks the CRC of received frames; both builders pass
 * through Seal, which fills the last two bytes.
 */
#include "Frames.h"

#include "Crc.h"
#include "TextToInt.h"

namespace kv9 {
namespace {

Frame Seal(Frame frame)
{
    const std::uint16_t crc = ModbusCrc(frame.data(), 6);
    // The CRC arrives byte-swapped, so 0x374B puts 0x37 first.
    frame[6] = static_cast<std::uint8_t>(crc >> 8);
    frame[7] = static_cast<std::uint8_t>(crc & 0xFF);
    return frame;
}

} // namespace

std::optional<std::uint8_t> SlaveAddressFromText(std::string_view text)
{
    const std::int32_t value = TextToInt(text);
    // Checked before the narrowing cast, which would turn 257 into address 1.
    if (value < 1 || value > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

Frame BuildReadRequest(std::uint8_t address, std::uint8_t start, std::uint8_t count)
{
    return Seal({address, 0x03, 0x00, start, 0x00, count, 0, 0});
}

Frame BuildWriteRequest(std::uint8_t address, std::uint8_t reg, std::uint8_t valueHi,
                        std::uint8_t valueLo)
{
    return Seal({address, 0x06, 0x00, reg, valueHi, valueLo, 0, 0});
}

bool CrcMatches(const std::uint8_t *frame, std::size_t n)
{
    // The caller must supply n + 2 readable bytes.
    const std::uint16_t crc = ModbusCrc(frame, n);
    return frame[n] == (crc >> 8) && frame[n + 1] == (crc & 0xFF);
}

} // namespace kv9
