/*
 * Works out from the line's speed and character format how long frames and replies take, and
 * recognises a complete frame from its function code and CRC.
 */
#include "LineTiming.h"

#include "Frames.h"

namespace kv9 {

int CharBitsOf(int dataBits, bool parity, int stopBits)
{
    return 1 + dataBits + (parity ? 1 : 0) + stopBits;
}

Millis WireTime(const LineTiming &timing, std::size_t bytes)
{
    if (timing.BaudRate == 0)
        return 0;
    const std::uint64_t bits = std::uint64_t(bytes) * std::uint64_t(timing.CharBits) * 1000;
    // Adding BaudRate - 1 rounds up: 8 characters of 11 bits at 19200 take 4.58 ms, returned as 5.
    return Millis((bits + timing.BaudRate - 1) / timing.BaudRate);
}

Millis ReplyWindow(const LineTiming &timing, std::size_t requestBytes, std::size_t replyBytes)
{
    return WireTime(timing, requestBytes) + WireTime(timing, replyBytes) + timing.Turnaround;
}

std::size_t WholeFrameLength(const std::uint8_t *bytes, std::size_t length)
{
    if (length < 2)
        return 0;
    const std::uint8_t function = bytes[1];
    std::size_t need = 0;
    if (function == 0x03) {
        if (length < 3)
            return 0;
        // Address, function, byte count and two CRC bytes make the 5; with 20 data bytes the frame
        // is 25 long.
        need = std::size_t(5) + bytes[2];
    } else if (function == 0x06) {
        need = 8;
    } else if (function & 0x80) {
        need = 5;
    } else {
        return 0;
    }
    if (length < need || !CrcMatches(bytes, need - 2))
        return 0;
    return need;
}

} // namespace kv9
