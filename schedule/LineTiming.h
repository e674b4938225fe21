#pragma once

// How long things take on the wire, and when a frame that came in is whole. With several
// controllers on a line, the 100 ms of silence that ends a delivery would leave room for only a
// few exchanges a second; a reply is taken as soon as its whole frame is in instead, and a
// controller that does not answer is given up after a window worked out from the line's speed.

#include "PanelState.h"

#include <cstddef>
#include <cstdint>

namespace kv9 {

struct LineTiming
{
    std::uint32_t BaudRate = 19200;
    // Bits of one character: start, eight data bits, parity if any, stop bits (11 for 8_N_2,
    // 8_E_1 and 8_O_1).
    int CharBits = 11;
    // What a controller may take to start answering, plus the time the reply needs to cross the
    // operating system's serial stack on both ends.
    Millis Turnaround = 40;
};

// Characters per line format: 1 start bit, `dataBits`, a parity bit when `parity`, `stopBits`.
int CharBitsOf(int dataBits, bool parity, int stopBits);

// Time on the wire of `bytes` characters, in milliseconds, rounded up.
Millis WireTime(const LineTiming &timing, std::size_t bytes);

// How long after sending a request of `requestBytes` a reply of `replyBytes` may still begin
// to count: both frames on the wire and the turnaround.
Millis ReplyWindow(const LineTiming &timing, std::size_t requestBytes, std::size_t replyBytes);

// The length of the whole frame at the start of `bytes` once all of it is in and its CRC holds;
// 0 while it is not (yet): too short, a function code whose frame length is not known, or a CRC
// that does not hold, which leaves the end of the delivery to the line's silence. The length
// follows from the function code: 03 carries its byte count, 06 is 8 bytes, an exception 5.
std::size_t WholeFrameLength(const std::uint8_t *bytes, std::size_t length);

} // namespace kv9
