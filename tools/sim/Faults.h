#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv9::sim {

using Bytes = std::vector<std::uint8_t>;
using Millis = std::chrono::milliseconds;

enum class FaultKind
{
    None,
    Silent,   // no reply at all
    Crc,      // every Param-th reply with a corrupt CRC
    Delay,    // every reply held back Param ms
    Split,    // every reply sent in two parts Param ms apart
    Noise,    // a burst of random bytes after every Param-th reply
    DropLine, // after the next reply the line goes away for Param ms, then the mode is none again
};

struct FaultMode
{
    FaultKind Kind = FaultKind::None;
    int Param = 0;

    friend bool operator==(const FaultMode &, const FaultMode &) = default;
};

// "none", "silent", "crc:N", "delay:MS", "split:MS", "noise:N", "drop-line:MS". The number may be
// left out ("crc" is "crc:1"); see DefaultParam.
std::optional<FaultMode> ParseFaultMode(std::string_view text);
std::string FormatFaultMode(const FaultMode &mode);
int DefaultParam(FaultKind kind);

// Length of the reply frame that begins with `head`: 0 while too few bytes are in to tell, and
// UnknownLength for a function code whose reply length the frame does not give.
inline constexpr std::size_t UnknownLength = static_cast<std::size_t>(-1);
std::size_t ReplyFrameLength(std::span<const std::uint8_t> head);

// What to do with one reply: bytes to send, each after a delay from now, and possibly the line
// to drop afterwards.
struct Emission
{
    Millis After{0};
    Bytes Data;
};
struct ReplyPlan
{
    std::vector<Emission> Sends;
    std::optional<Millis> DropLineAfter;
    Millis DropLineFor{0};
};

// Turns each reply of the Modbus engine into what actually goes on the line. Counting ("every
// Nth") starts again whenever the mode is set.
class FaultInjector
{
public:
    explicit FaultInjector(std::uint32_t seed);

    void SetMode(FaultMode mode);
    FaultMode Mode() const { return m_mode; }
    ReplyPlan OnReply(Bytes reply);

    // Noise comes this long after the reply it follows: past the panel's 100 ms end-of-reply
    // silence, and well before its next request 500 ms after the last.
    static constexpr Millis NoiseAfter{200};
    // The line goes away only once the reply before it has had time to be read.
    static constexpr Millis DropAfter{150};

private:
    FaultMode m_mode;
    std::uint64_t m_replies = 0;
    std::mt19937 m_rng;
};

} // namespace kv9::sim
