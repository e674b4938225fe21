#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv9::sim {

using Bytes = std::vector<std::uint8_t>;
using Millis = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

enum class FaultKind
{
    None,
    Silent,         // no reply at all
    Crc,            // every Param-th reply with a corrupt CRC
    Delay,          // every reply held back Param ms, never overtaking an earlier one
    Split,          // every reply sent in two parts Param ms apart
    Noise,          // a burst of random bytes after every Param-th reply
    DropLine,       // the line away for Param ms after the next reply, then none again
    Address,        // every reply carries slave address Param
    Function,       // every reply carries function code Param
    ByteCount,      // every read reply carries Param data bytes
    ExceptionRead,  // reads answered with exception code Param
    ExceptionWrite, // writes answered with exception code Param, the register left alone
    ExceptionBoth,  // both
};

struct FaultMode
{
    FaultKind Kind = FaultKind::None;
    int Param = 0;

    friend bool operator==(const FaultMode &, const FaultMode &) = default;
};

// "addr" without a number: the simulator's own address + 1, 247 wrapping to 1. Kept as this
// until FaultInjector::SetMode, which knows the address.
inline constexpr int NextAddress = -1;

// "none", "silent", "crc:N", "delay:MS", "split:MS", "noise:N", "drop-line:MS", "addr:N",
// "func:N", "count:N", "exception:read:CODE", "exception:write:CODE", "exception:both:CODE". The
// number may be left out ("crc" is "crc:1", "exception:write" is "exception:write:2").
std::optional<FaultMode> ParseFaultMode(std::string_view text);
std::string FormatFaultMode(const FaultMode &mode);
// Every mode's name, without its number, in the order --help lists them.
std::vector<std::string_view> FaultModeNames();

// CRC-16/MODBUS, sent low byte first. The simulator computes its own rather than share the
// panel's, so that a fault in one is not hidden by the same fault in the other.
std::uint16_t RtuCrc(std::span<const std::uint8_t> data);
Bytes WithRtuCrc(Bytes frame);
bool HasGoodRtuCrc(std::span<const std::uint8_t> frame);
// Address, function | 0x80, exception code, CRC.
Bytes ExceptionReply(std::uint8_t address, std::uint8_t function, std::uint8_t code);

// Length of the request frame that begins with `head`: 0 while too few bytes are in to tell, and
// UnknownLength for a function code whose request length is not known here.
inline constexpr std::size_t UnknownLength = static_cast<std::size_t>(-1);
std::size_t RequestFrameLength(std::span<const std::uint8_t> head);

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

// Turns each reply of the Modbus engine into what actually goes on the line, and answers the
// requests that the exception modes refuse before they reach the engine. Counting ("every Nth")
// starts again whenever the mode is set.
class FaultInjector
{
public:
    FaultInjector(std::uint32_t seed, std::uint8_t slave);

    void SetMode(FaultMode mode);
    FaultMode Mode() const { return m_mode; }
    ReplyPlan OnReply(Bytes reply);
    // The exception reply to a whole request frame if the mode refuses it, else nothing: the
    // request then goes on to the engine. Only good frames for this slave's own address are
    // refused; the rest the engine ignores as a controller would.
    std::optional<Bytes> OnRequest(std::span<const std::uint8_t> request) const;
    // Whether the mode refuses requests with this function code, whatever their address.
    bool Refuses(std::uint8_t function) const;

    // Noise comes this long after the reply it follows: past the panel's 100 ms end-of-reply
    // silence, and well before its next request 500 ms after the last.
    static constexpr Millis NoiseAfter{200};
    // The line goes away only once the reply before it has had time to be read.
    static constexpr Millis DropAfter{150};

private:
    FaultMode m_mode;
    std::uint8_t m_slave;
    std::uint64_t m_replies = 0;
    std::mt19937 m_rng;
};

// The bytes waiting to go on the line. A real line answers in the order it was asked, so nothing
// goes out before what was queued ahead of it: a reply planned for earlier than the one before
// it waits for that one, and the two may then leave together as one burst.
class LineQueue
{
public:
    // Queues the sends of one reply and returns when its last part goes (`now` if none).
    TimePoint Add(TimePoint now, std::vector<Emission> sends);
    // What is due by `now`, oldest first.
    std::vector<Bytes> TakeDue(TimePoint now);
    std::optional<TimePoint> NextAt() const;
    void Clear();

private:
    struct Item
    {
        TimePoint At;
        Bytes Data;
    };
    std::deque<Item> m_items; // in time order
    TimePoint m_last{};
};

} // namespace kv9::sim
