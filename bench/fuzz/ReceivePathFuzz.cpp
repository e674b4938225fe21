// The poll cycle, the receive path and the writes on a timeline the fuzzer chooses: poll ticks
// every 500 ms with display ticks between them, "通讯" and the address box changing, a controller
// that answers each request after a latency that changes over time (in order, as a line does)
// and loses, corrupts, misaddresses or refuses some answers, write commands with any value, line
// noise, and the port closed and opened again. Deliveries form as the serial component forms
// them: bytes less than 100 ms apart on the line join one delivery. Noise never forges a frame
// only the controller sends (see Unforge), and the controller never answers later than the rules
// wait for an answer (see KV9_FUZZ_LATE_REPLIES below).
//
// After every event the state keeps its invariants, and no register slot ever holds a value of
// another register: register r of the controller holds r * 1000 + a version below 1000 that
// changes over time, so a slot may show any version of its own register but never another's.

#include "Display.h"
#include "Frames.h"
#include "PanelState.h"
#include "PollCycle.h"
#include "Writes.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using kv9::Millis;

Millis g_now = 0;
// KV9_FUZZ_TRACE=1 prints every event of a run, to read what led to a fault.
const bool g_trace = std::getenv("KV9_FUZZ_TRACE") != nullptr;
// The rules take a reply handled later than ReplyGivenUpAfter after its request as never coming,
// and cannot tell such a reply from the answer to a later read: the controller here keeps to
// that limit (an answer that would reach the panel later is never sent) unless
// KV9_FUZZ_LATE_REPLIES is set.
const bool g_lateReplies = std::getenv("KV9_FUZZ_LATE_REPLIES") != nullptr;

__attribute__((format(printf, 1, 2))) void Trace(const char *format, ...)
{
    if (!g_trace)
        return;
    std::fprintf(stderr, "%6lld ", static_cast<long long>(g_now));
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

std::string Hex(const std::uint8_t *p, std::size_t n)
{
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n && i < 40; ++i) {
        std::snprintf(b, sizeof b, "%02X ", p[i]);
        s += b;
    }
    if (n > 40)
        s += "...";
    return s;
}

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "receive-path invariant broken at %lld ms: %s\n",
                 static_cast<long long>(g_now), what);
    std::abort();
}

void Require(bool ok, const char *what)
{
    if (!ok)
        Fail(what);
}

// The harness's own checks need no coverage feedback; leaving it out keeps the runs fast.
#define KV9_UNGUIDED __attribute__((no_sanitize("coverage")))

// CRC-16/MODBUS bit by bit, unswapped: the low byte goes on the line first.
KV9_UNGUIDED std::uint16_t Crc(const std::uint8_t *data, std::size_t length)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

KV9_UNGUIDED bool Sealed(const std::uint8_t *frame, std::size_t n)
{
    const std::uint16_t crc = Crc(frame, n);
    return frame[n] == (crc & 0xFF) && frame[n + 1] == (crc >> 8);
}

void Seal(Bytes &frame)
{
    const std::uint16_t crc = Crc(frame.data(), frame.size() - 2);
    frame[frame.size() - 2] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[frame.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
}

const char *KindName(kv9::PieceKind kind)
{
    static const char *const names[] = {"Stored",
                                        "Ambiguous",
                                        "Late",
                                        "BadCrc",
                                        "WrongAddress",
                                        "WrongFunction",
                                        "WrongByteCount",
                                        "Incomplete",
                                        "ReadException",
                                        "UnexpectedEcho",
                                        "NotStoredDuringWrite",
                                        "EchoOfEarlierWrite",
                                        "RefusalOfEarlierWrite",
                                        "EchoConfirmed",
                                        "WriteRefused",
                                        "IgnoredDuringWrite",
                                        "Unjudged"};
    const auto i = static_cast<std::size_t>(kind);
    return i < std::size(names) ? names[i] : "?";
}

constexpr int kFirst[4] = {0, 10, 20, 35};
constexpr int kRegisters = kv9::PanelState::RegisterCount;

bool KeptRegister(int reg)
{
    return reg <= 15 || (reg >= 20 && reg <= 24) || (reg >= 35 && reg <= 44);
}

constexpr Millis kPollPeriod = 500;
// The serial component ends a delivery after more than this much silence on the line.
constexpr Millis kSilence = 100;
constexpr std::size_t kMaxDelivery = 4096;
constexpr Millis kMaxLatency = 2500;

// 19200 baud, eleven bits a byte.
Millis LineTime(std::size_t bytes)
{
    return (static_cast<Millis>(bytes) * 573 + 999) / 1000;
}

// What the address box may give: the controller, a second controller on the same line, an
// address nobody answers, and no usable address at all.
const std::optional<std::uint8_t> kAddresses[] = {1, 2, 7, std::nullopt};
// An address the panel never polls, for answers from a slave that was not asked.
constexpr std::uint8_t kStranger = 200;

// Nearest integer with halves to even by the floating-point unit's own rounding; a register
// word only when that integer fits a signed or an unsigned 16-bit number.
std::optional<std::uint16_t> ReferenceWord(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(mode);
    if (rounded < -32768.0 || rounded > 65535.0)
        return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(rounded) & 0xFFFF);
}

Bytes ReferenceWriteFrame(std::uint8_t address, std::uint8_t reg, std::uint16_t word)
{
    Bytes f{address,
            0x06,
            0x00,
            reg,
            static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word & 0xFF),
            0,
            0};
    Seal(f);
    return f;
}

// A frame the controller put on the line, where it begins in its transmission. A reply is an
// answer to a read that carries its own block's values with a good header and CRC; it may still
// reach the panel cut or spoiled, which Original tells.
struct ControllerFrame
{
    std::size_t Offset = 0;
    bool Reply = false;
    std::uint8_t Phase = 0;
    Bytes Original;
    // Sent in answer to a read (whatever became of it on the line), and when that read was sent.
    bool AnswersRead = false;
    Millis RequestAt = 0;
};

struct Transmission
{
    Millis Start = 0;
    Bytes Data;
    std::vector<ControllerFrame> Frames;
};

class Timeline
{
public:
    explicit Timeline(FuzzedDataProvider &in) : m_in(in)
    {
        m_nextDisplay = m_in.ConsumeIntegralInRange<Millis>(1, kPollPeriod - 1);
        m_latency = m_in.ConsumeIntegralInRange<Millis>(0, kMaxLatency);
        Trace("latency %lld, display ticks at %lld", static_cast<long long>(m_latency),
              static_cast<long long>(m_nextDisplay));
        const int seed = m_in.ConsumeIntegral<std::uint16_t>();
        for (int s = 0; s < 2; ++s)
            for (int r = 0; r < kRegisters; ++r)
                m_version[s][r] = static_cast<std::uint16_t>((seed + 37 * r + 500 * s) % 1000);
    }

    void Run()
    {
        while (m_in.remaining_bytes() > 0) {
            switch (m_in.ConsumeIntegralInRange<int>(0, 15)) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                AdvanceTo(m_nextPoll);
                break;
            case 5:
                AdvanceTo(g_now + m_in.ConsumeIntegralInRange<Millis>(0, 600));
                break;
            case 6:
            case 7:
                AdvanceTo(g_now + m_in.ConsumeIntegralInRange<Millis>(0, 499));
                Write();
                break;
            case 8:
                Noise();
                break;
            case 9:
                m_comm = !m_comm;
                Trace("communication %s", m_comm ? "on" : "off");
                break;
            case 10:
                m_address = kAddresses[m_in.ConsumeIntegralInRange<int>(0, 3)];
                Trace("address %d", m_address ? *m_address : -1);
                break;
            case 11:
                m_latency = m_in.ConsumeIntegralInRange<Millis>(0, kMaxLatency);
                Trace("latency %lld", static_cast<long long>(m_latency));
                break;
            case 12:
                NewVersions();
                break;
            case 13:
                ClosePort();
                break;
            default:
                // Spells in which the controller answers everything as it should, so that long
                // runs of good replies happen without the fuzzer having to choose each one.
                m_quiet = !m_quiet;
                Trace("controller %s", m_quiet ? "quiet" : "faulty");
                break;
            }
            CheckState();
        }
        // Whatever is still on its way arrives, and the cycle goes on a while without new input.
        AdvanceTo(g_now + 6000);
        CheckState();
    }

private:
    std::uint16_t Value(int slave, int reg) const
    {
        return static_cast<std::uint16_t>(reg * 1000 + m_version[slave][reg]);
    }

    Bytes ReadReply(int slave, std::uint8_t address, int phase) const
    {
        Bytes r{address, 0x03, 20};
        for (int k = 0; k < 10; ++k) {
            const std::uint16_t v = Value(slave, kFirst[phase] + k);
            r.push_back(static_cast<std::uint8_t>(v >> 8));
            r.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        r.resize(25);
        Seal(r);
        return r;
    }

    // Runs every event up to `target` in time order: deliveries, the reopened port, display
    // ticks and poll ticks.
    void AdvanceTo(Millis target)
    {
        while (true) {
            const Millis handover = NextHandover();
            const Millis reopen = m_portOpen ? std::numeric_limits<Millis>::max() : m_reopenAt;
            const Millis next = std::min({handover, reopen, m_nextDisplay, m_nextPoll});
            if (next > target)
                break;
            g_now = std::max(g_now, next);
            if (next == reopen)
                OpenPort();
            else if (next == handover)
                Deliver();
            else if (next == m_nextDisplay)
                DisplayTick();
            else
                PollTick();
            CheckState();
        }
        g_now = std::max(g_now, target);
    }

    // The transmissions that form the next delivery: the first one and every one that starts
    // within the silence after the one before.
    std::size_t GroupSize(Millis &end) const
    {
        if (m_line.empty())
            return 0;
        std::size_t n = 1;
        end = m_line[0].Start + LineTime(m_line[0].Data.size());
        while (n < m_line.size() && m_line[n].Start <= end + kSilence) {
            end = std::max(end, m_line[n].Start + LineTime(m_line[n].Data.size()));
            ++n;
        }
        return n;
    }

    Millis NextHandover() const
    {
        Millis end = 0;
        if (GroupSize(end) == 0)
            return std::numeric_limits<Millis>::max();
        return end + kSilence + 1;
    }

    void Transmit(Transmission t)
    {
        if (!m_portOpen && t.Start < m_reopenAt)
            return; // arrives at a closed port
        const auto at = std::upper_bound(
            m_line.begin(), m_line.end(), t.Start,
            [](Millis start, const Transmission &other) { return start < other.Start; });
        m_line.insert(at, std::move(t));
    }

    // Noise must not forge what only the controller can send: a read reply from the polled
    // address (a good one is stored, a spoiled one answers a read), or an exception to a read.
    // Every frame the panel would cut out that the controller did not begin is spoiled, one byte
    // inside the frame, so the cutting itself does not change.
    KV9_UNGUIDED static void Unforge(Bytes &d, const std::vector<ControllerFrame> &frames)
    {
        std::size_t o = 0;
        while (d.size() - o >= 2) {
            const std::uint8_t f = d[o + 1];
            const std::size_t need = f == 0x03 ? 25 : f == 0x06 ? 8 : (f & 0x80) ? 5 : 0;
            if (need == 0 || d.size() - o < need)
                break;
            const bool fromController =
                std::any_of(frames.begin(), frames.end(),
                            [o](const ControllerFrame &c) { return c.Offset == o; });
            if (!fromController && f == 0x03) {
                if (d[o + 2] == 20)
                    d[o + 2] ^= 0x01;
                if (Sealed(&d[o], 23))
                    d[o + 23] ^= 0x01;
            } else if (!fromController && f == 0x83 && Sealed(&d[o], 3)) {
                d[o + 3] ^= 0x01;
            }
            o += need;
        }
    }

    void Deliver()
    {
        Millis end = 0;
        const std::size_t n = GroupSize(end);
        Bytes all;
        std::vector<ControllerFrame> frames;
        for (std::size_t i = 0; i < n; ++i) {
            if (!g_lateReplies &&
                std::any_of(
                    m_line[i].Frames.begin(), m_line[i].Frames.end(), [](const ControllerFrame &f) {
                        return f.AnswersRead && g_now - f.RequestAt > kv9::ReplyGivenUpAfter;
                    })) {
                Trace("an answer to a read would be handled later than the rules wait: not sent");
                continue;
            }
            for (ControllerFrame f : m_line[i].Frames) {
                f.Offset += all.size();
                frames.push_back(std::move(f));
            }
            all.insert(all.end(), m_line[i].Data.begin(), m_line[i].Data.end());
        }
        m_line.erase(m_line.begin(), m_line.begin() + static_cast<std::ptrdiff_t>(n));

        for (std::size_t from = 0; from < all.size(); from += kMaxDelivery) {
            const std::size_t length = std::min(kMaxDelivery, all.size() - from);
            Bytes bytes(all.begin() + static_cast<std::ptrdiff_t>(from),
                        all.begin() + static_cast<std::ptrdiff_t>(from + length));
            std::vector<ControllerFrame> inside;
            for (const ControllerFrame &f : frames) {
                if (f.Offset >= from && f.Offset < from + length) {
                    inside.push_back(f);
                    inside.back().Offset -= from;
                }
            }
            Unforge(bytes, inside);
            DeliverBytes(bytes, inside);
        }
    }

    void DeliverBytes(const Bytes &bytes, const std::vector<ControllerFrame> &frames)
    {
        const std::uint8_t phaseBefore = m_state.PollPhase;
        const std::uint8_t doneBefore = m_state.PhaseDone;
        const int pendingBefore = m_state.WritePending;
        // A heap block of exactly the delivery's size: a read past it is reported.
        std::unique_ptr<std::uint8_t[]> block(
            new std::uint8_t[std::max<std::size_t>(1, bytes.size())]);
        std::copy(bytes.begin(), bytes.end(), block.get());
        const kv9::ReceiveOutcome out =
            kv9::Comm1Receive(m_state, block.get(), bytes.size(), g_now);
        if (g_trace) {
            std::string pieces;
            for (const kv9::Piece &p : out.Pieces) {
                pieces += KindName(p.Kind);
                if (p.Phase)
                    pieces += "(" + std::to_string(*p.Phase) + ")";
                pieces += " ";
            }
            Trace("delivery %zu bytes: %s-> %s", bytes.size(),
                  Hex(bytes.data(), bytes.size()).c_str(), pieces.c_str());
        }

        bool good = false;
        bool answered = false;
        bool storedCurrent = false;
        for (const kv9::Piece &p : out.Pieces) {
            Require(p.Offset + p.Length <= std::min<std::size_t>(bytes.size(), 255),
                    "a piece reaches past the examined bytes");
            Require(p.Kind != kv9::PieceKind::Unjudged, "a piece left unjudged");
            if (p.Kind == kv9::PieceKind::Stored) {
                const auto c = std::find_if(frames.begin(), frames.end(), [&](const auto &f) {
                    return f.Offset == p.Offset && f.Reply && f.Original.size() == 25 &&
                           p.Offset + 25 <= bytes.size() &&
                           std::equal(f.Original.begin(), f.Original.end(),
                                      bytes.begin() + p.Offset);
                });
                Require(c != frames.end(), "stored a frame that is not the controller's reply");
                Require(p.Phase && *p.Phase == c->Phase, "stored a reply under another block");
                if (*p.Phase == phaseBefore && !p.PassedBlock)
                    storedCurrent = true;
            }
            if (p.Kind == kv9::PieceKind::Stored || p.Kind == kv9::PieceKind::Ambiguous)
                good = true;
            if (good || p.Kind == kv9::PieceKind::NotStoredDuringWrite)
                answered = true;
            if (p.Kind == kv9::PieceKind::EchoConfirmed) {
                Require(!m_sentWrites.empty() &&
                            std::equal(m_sentWrites.back().begin(), m_sentWrites.back().end(),
                                       bytes.begin() + p.Offset),
                        "a write confirmed by an echo of another frame");
            }
        }
        if (answered)
            m_ticksSinceAnswer = 0;

        Require(m_state.PollPhase == phaseBefore, "a delivery moved the poll cycle");
        Require(m_state.PhaseDone >= doneBefore, "a delivery cleared PhaseDone");
        Require(m_state.PhaseDone == doneBefore || storedCurrent,
                "PhaseDone set without a reply stored for the current block");
        Require(out.Lamp != kv9::LinkLamp::Lit || good, "link lamp lit without a good reply");
        Require(!out.ResetMemo12 || good, "Memo12 reset without a good reply");
        if (out.Lamp == kv9::LinkLamp::Lit)
            m_lamp = true;
        else if (out.Lamp == kv9::LinkLamp::Dark)
            m_lamp = false;

        if (out.WriteEnded) {
            Require(pendingBefore == 1, "a write ended that was not pending");
            Require(m_state.WritePending == 0, "a write ended but stays pending");
            const auto end = out.WriteEnded->End;
            Require(end == kv9::WriteEnd::Confirmed || end == kv9::WriteEnd::Refused,
                    "a delivery ended a write other than by echo or refusal");
            Require(!m_sentWrites.empty(), "a write that never left was answered");
            const Bytes &last = m_sentWrites.back();
            Require(out.WriteEnded->Register == last[3] &&
                        out.WriteEnded->Value == (last[4] << 8 | last[5]),
                    "the write's end names another register or value");
            m_sentWrites.clear();
        } else {
            Require(m_state.WritePending == pendingBefore, "a write ended without saying how");
        }
        for (const std::uint8_t b : m_state.RxBuffer)
            Require(b == 0, "RxBuffer not cleared after a delivery");
    }

    void PollTick()
    {
        m_nextPoll += kPollPeriod;
        const std::uint8_t phase = m_state.PollPhase;
        const std::uint8_t done = m_state.PhaseDone;
        const int pending = m_state.WritePending;
        const kv9::PollDecision d = kv9::Timer1Tick(m_state, m_comm, m_address, g_now);
        Trace("poll tick: phase %d%s, %s hold %d, owed %d", m_state.PollPhase,
              done ? " (moved)" : "",
              d.Send ? (m_portOpen ? "read sent," : "read refused by the closed port,")
                     : "nothing sent,",
              static_cast<int>(d.Hold), m_state.OwedReadCount);

        Require(m_state.PollPhase == (done ? (phase + 1) % 4 : phase),
                "the cycle moved without a good reply, or did not move after one");
        Require(m_state.PhaseDone == 0, "PhaseDone still set after a poll tick");
        if (d.Send) {
            Require(m_comm, "a read sent with \"通讯\" unticked");
            Require(pending == 0, "a read sent while a write is pending");
            Require(m_address && d.Address == *m_address, "a read sent to an address not meant");
            Require(d.Phase == m_state.PollPhase && d.Start == kFirst[d.Phase] && d.Count == 10,
                    "a read for another block than PollPhase");
        }
        if (d.Lamp == kv9::LinkLamp::Dark)
            m_lamp = false;
        Require(d.Lamp != kv9::LinkLamp::Lit, "a poll tick lit the link lamp");
        ++m_ticksSinceAnswer;
        Require(!m_lamp || m_ticksSinceAnswer < kv9::TicksToLinkLost,
                "link lamp lit four ticks after the last good reply");

        if (d.Send && m_portOpen) {
            kv9::ReadSent(m_state, d.Phase, d.Address, g_now);
            Request(kv9::BuildReadRequest(d.Address, d.Start, d.Count));
        }
    }

    void DisplayTick()
    {
        m_nextDisplay += kPollPeriod;
        const int pending = m_state.WritePending;
        const auto expired = kv9::ExpirePendingWrite(m_state);
        if (pending)
            Trace("display tick: write %s", expired                ? "expired"
                                            : m_state.WritePending ? "pending"
                                                                   : "ended");
        if (expired) {
            Require(pending == 1 && m_state.WritePending == 0, "expiry of no pending write");
            Require(expired->End == kv9::WriteEnd::NoAnswer, "an expiry says other than no answer");
            Require(!m_sentWrites.empty(), "an unsent write expired as unanswered");
            const Bytes &last = m_sentWrites.back();
            Require(expired->Register == last[3] && expired->Value == (last[4] << 8 | last[5]),
                    "an expiry names another register or value");
        }
        if (m_state.WritePending == 0) {
            Require(expired || pending == 0 || m_sentWrites.empty(),
                    "a sent write expired silently");
            m_sentWrites.clear();
        }
        CheckDisplay(kv9::ComputeDisplay(m_state.RegisterImage));
    }

    void Write()
    {
        const auto reg = m_in.ConsumeIntegral<std::uint8_t>();
        double value = 0;
        switch (m_in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: // knob positions, entries and halves
            value = m_in.ConsumeIntegral<std::int32_t>() / 2.0;
            break;
        case 1: // around the edges of the register range
            value = m_in.ConsumeIntegralInRange<int>(-2 * 32770, 2 * 65537) / 2.0 +
                    m_in.ConsumeIntegralInRange<int>(-2, 2) * 1e-9;
            break;
        case 2:
            value = m_in.ConsumeFloatingPoint<double>();
            break;
        default: { // any bit pattern, NaN and infinities included
            const auto bits = m_in.ConsumeIntegral<std::uint64_t>();
            std::memcpy(&value, &bits, sizeof value);
            break;
        }
        }
        if (m_state.WritePending == 0)
            m_sentWrites.clear();
        const std::uint16_t before =
            static_cast<std::uint16_t>(m_state.WriteValue.Hi << 8 | m_state.WriteValue.Lo);
        const kv9::WriteDecision d = kv9::IssueWrite(m_state, reg, value, m_comm, m_address);
        const auto word = ReferenceWord(value);
        Trace("write r%d = %g: %s", reg, value,
              d.Send ? (m_portOpen ? "sent" : "port closed") : "not sent");

        Require(m_state.WritePending == 1 && m_state.WriteRegister == reg, "write slot not filled");
        const std::uint16_t after =
            static_cast<std::uint16_t>(m_state.WriteValue.Hi << 8 | m_state.WriteValue.Lo);
        Require(after == (word ? *word : before), "WriteValue is not the value's register word");
        const bool send = word && m_comm && m_address;
        Require(d.Send == send, "write sent when it should not be, or not when it should");
        const kv9::NotSentReason reason = !word        ? kv9::NotSentReason::OutOfRange
                                          : !m_comm    ? kv9::NotSentReason::CommunicationOff
                                          : !m_address ? kv9::NotSentReason::InvalidAddress
                                                       : kv9::NotSentReason::None;
        Require(d.Reason == reason, "wrong reason for a write not sent");
        if (!d.Send)
            return;
        const Bytes want = ReferenceWriteFrame(*m_address, reg, *word);
        Require(std::equal(d.Bytes.begin(), d.Bytes.end(), want.begin()),
                "write frame differs from the address and register word the rules give");
        if (!m_portOpen)
            return;
        kv9::WriteSent(m_state, d.Bytes, g_now);
        Require(m_state.WritePendingTicks == 0, "a sent write did not restart the expiry count");
        m_sentWrites.push_back(want);
        Request(d.Bytes);
    }

    // The controller takes a request: the one at address 1 or the one at address 2 answers,
    // nobody else. Answers leave in the order of the requests, each no sooner than the latency
    // of the moment after its request.
    void Request(const kv9::Frame &frame)
    {
        const std::uint8_t address = frame[0];
        if (address != 1 && address != 2)
            return;
        const int slave = address - 1;
        Transmission t;
        t.Start = std::max(g_now + m_latency, m_controllerFree);
        // While quiet, the controller answers everything as it should.
        const int fate = m_quiet ? 0 : m_in.ConsumeIntegralInRange<int>(0, 15);
        if (frame[1] == 0x06) {
            const int reg = frame[3];
            Bytes echo(frame.begin(), frame.end());
            if (fate == 9) {
                echo = {address, 0x86, m_in.ConsumeIntegral<std::uint8_t>(), 0, 0};
                Seal(echo);
            } else if (reg < kRegisters) {
                // A written register takes a new version of its own value.
                m_version[slave][reg] =
                    static_cast<std::uint16_t>((m_version[slave][reg] + 1) % 1000);
            }
            if (fate == 8)
                echo.clear(); // lost
            if (fate == 10)
                echo[m_in.ConsumeIntegralInRange<std::size_t>(0, 7)] ^=
                    m_in.ConsumeIntegralInRange<std::uint8_t>(1, 255);
            if (!echo.empty()) {
                t.Frames.push_back({0, false, 0, echo, false, g_now});
                t.Data = std::move(echo);
            }
        } else {
            const int phase =
                static_cast<int>(std::find(std::begin(kFirst), std::end(kFirst), frame[3]) -
                                 std::begin(kFirst)) &
                3;
            const int other = (phase + m_in.ConsumeIntegralInRange<int>(1, 3)) % 4;
            Bytes r = ReadReply(slave, address, phase);
            bool reply = false;
            switch (fate) {
            case 8: // lost
                r.clear();
                break;
            case 9: // a bad CRC, on its own values or on another block's
                if (m_in.ConsumeBool())
                    r = ReadReply(slave, address, other);
                r[m_in.ConsumeIntegralInRange<std::size_t>(23, 24)] ^=
                    m_in.ConsumeIntegralInRange<std::uint8_t>(1, 255);
                break;
            case 10: // a header byte spoiled on the line
                r = ReadReply(slave, address, other);
                r[m_in.ConsumeIntegralInRange<std::size_t>(0, 2)] ^=
                    m_in.ConsumeIntegralInRange<std::uint8_t>(1, 255);
                break;
            case 11: // a well-formed reply from another slave
                r = ReadReply(slave, m_in.ConsumeBool() ? kStranger : std::uint8_t(3 - address),
                              other);
                break;
            case 12: { // another function code
                r = ReadReply(slave, address, other);
                const auto f = m_in.ConsumeIntegral<std::uint8_t>();
                r[1] = f == 0x03 ? 0x04 : f;
                Seal(r);
                break;
            }
            case 13: { // another byte count, with as many data bytes or with twenty
                r = ReadReply(slave, address, other);
                auto count = m_in.ConsumeIntegral<std::uint8_t>();
                if (count == 20)
                    count = 18;
                r[2] = count;
                if (m_in.ConsumeBool())
                    r.resize(3 + count + 2U, 0x5A);
                Seal(r);
                break;
            }
            case 14: // an exception reply
                r = {address, 0x83, m_in.ConsumeIntegral<std::uint8_t>(), 0, 0};
                Seal(r);
                break;
            case 15: { // cut in two, the rest after a pause
                const auto cut = m_in.ConsumeIntegralInRange<std::size_t>(1, 24);
                Transmission rest;
                rest.Start = t.Start + LineTime(cut) + m_in.ConsumeIntegralInRange<Millis>(0, 300);
                rest.Data.assign(r.begin() + static_cast<std::ptrdiff_t>(cut), r.end());
                t.Frames.push_back({0, true, static_cast<std::uint8_t>(phase), r, true, g_now});
                t.Data.assign(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(cut));
                if (g_trace)
                    Trace("controller answers %s at %lld cut after %zu bytes, rest at %lld",
                          Hex(frame.data(), 8).c_str(), static_cast<long long>(t.Start), cut,
                          static_cast<long long>(rest.Start));
                m_controllerFree = rest.Start + LineTime(rest.Data.size());
                Transmit(std::move(t));
                Transmit(std::move(rest));
                return;
            }
            default:
                reply = true;
                break;
            }
            if (!r.empty()) {
                t.Frames.push_back({0, reply, static_cast<std::uint8_t>(phase), r, true, g_now});
                t.Data = std::move(r);
            }
        }
        if (g_trace)
            Trace("controller answers %s at %lld with fate %d: %s", Hex(frame.data(), 8).c_str(),
                  static_cast<long long>(t.Start), fate, Hex(t.Data.data(), t.Data.size()).c_str());
        if (t.Data.empty())
            return;
        m_controllerFree = t.Start + LineTime(t.Data.size());
        Transmit(std::move(t));
    }

    void Noise()
    {
        Transmission t;
        t.Start = g_now + m_in.ConsumeIntegralInRange<Millis>(0, 300);
        t.Data = m_in.ConsumeBytes<std::uint8_t>(m_in.ConsumeIntegralInRange<std::size_t>(0, 4096));
        Trace("noise of %zu bytes at %lld", t.Data.size(), static_cast<long long>(t.Start));
        if (!t.Data.empty())
            Transmit(std::move(t));
    }

    void NewVersions()
    {
        const int slave = m_in.ConsumeIntegralInRange<int>(0, 1);
        const int step = m_in.ConsumeIntegralInRange<int>(1, 999);
        const int only = m_in.ConsumeIntegralInRange<int>(-1, kRegisters - 1);
        for (int r = 0; r < kRegisters; ++r) {
            if (only < 0 || only == r)
                m_version[slave][r] =
                    static_cast<std::uint16_t>((m_version[slave][r] + step) % 1000);
        }
    }

    // "关闭串口", then "打开串口" a while later. What reaches the port while it is closed is lost;
    // the controller still answers what it was asked before, and those answers may come after
    // the port is open again.
    void ClosePort()
    {
        if (!m_portOpen)
            return;
        m_portOpen = false;
        m_reopenAt = g_now + m_in.ConsumeIntegralInRange<Millis>(0, 3000);
        Trace("port closed until %lld", static_cast<long long>(m_reopenAt));
        m_line.erase(std::remove_if(m_line.begin(), m_line.end(),
                                    [this](const Transmission &t) { return t.Start < m_reopenAt; }),
                     m_line.end());
    }

    void OpenPort()
    {
        m_portOpen = true;
        Trace("port open");
    }

    KV9_UNGUIDED void CheckState() const
    {
        const kv9::PanelState &s = m_state;
        for (int r = 0; r < kRegisters; ++r) {
            const std::int32_t v = s.RegisterImage[r];
            Require(v >= 0 && v <= 65535, "slot outside 0..65535");
            Require(KeptRegister(r) || v == 0, "slot that is never kept is written");
            Require(v == 0 || v / 1000 == r, "slot holds another register's value");
        }
        Require(s.PollPhase <= 3, "PollPhase outside 0..3");
        Require(s.PhaseDone <= 1, "PhaseDone not 0 or 1");
        Require(s.WritePending == 0 || s.WritePending == 1, "WritePending not 0 or 1");
        Require(s.WritePendingTicks <= 3, "WritePendingTicks outside 0..3 between ticks");
        Require(s.OwedReadCount <= kv9::PanelState::OwedReadCapacity, "owed reads past capacity");
        Require(s.SentWriteCount <= kv9::PanelState::SentWriteCapacity,
                "sent writes past capacity");
        Require(s.WritePending == 1 || s.SentWriteCount == 0,
                "sent writes kept with no write pending");
    }

    KV9_UNGUIDED void CheckDisplay(const kv9::DisplayTick &t) const
    {
        const auto &r = m_state.RegisterImage;
        const auto tenths = [&](int reg) { return r[reg] / 10.0; };
        Require(t.OutputLevel == tenths(11) && t.Input == r[0] / 100.0 && t.Temperature == r[12],
                "output, input or temperature shows the wrong register");
        Require(t.MaxLimit == tenths(4) && t.MinLimit == tenths(5),
                "limits show the wrong register");
        for (int i = 0; i < 4; ++i)
            Require(t.CurrentsAndVoltage[i] == tenths(20 + i), "currents show the wrong register");
        Require(t.GaugeFullScale == tenths(15) && t.GaugeVoltage == tenths(23),
                "gauge shows the wrong register");
        Require(t.ProcessValue == tenths(35) && t.SetValue == tenths(36) &&
                    t.Alarm1 == tenths(39) && t.ProportionalBand == tenths(40),
                "temperature control shows the wrong register");
        Require(t.IntegralTime == r[41] && t.DerivativeTime == r[42],
                "I or D shows the wrong register");
        const bool running = r[3] & 1;
        Require(t.RunStopCaption == (running ? "STOP" : "RUN"), "run caption");
        Require(t.RunStopColor == (running ? kv9::Lime : kv9::Red), "run colour");
        for (int bit = 0; bit < 9; ++bit)
            Require(t.AlarmColors[bit] == ((r[13] >> bit) & 1 ? kv9::Red : kv9::Lime),
                    "alarm lamp");
    }

    FuzzedDataProvider &m_in;
    kv9::PanelState m_state;
    Millis m_nextPoll = kPollPeriod;
    Millis m_nextDisplay = 0;
    bool m_comm = true;
    std::optional<std::uint8_t> m_address = 1;
    bool m_portOpen = true;
    Millis m_reopenAt = 0;

    // The controllers at addresses 1 and 2: a version per register, and when the line is free
    // for the next answer.
    std::array<std::array<std::uint16_t, kRegisters>, 2> m_version{};
    Millis m_latency = 0;
    Millis m_controllerFree = 0;
    bool m_quiet = false;

    // Transmissions not yet delivered, by start time.
    std::vector<Transmission> m_line;
    // Write frames sent during the current pending state, oldest first.
    std::vector<Bytes> m_sentWrites;
    bool m_lamp = false;
    int m_ticksSinceAnswer = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    g_now = 0;
    Timeline timeline(in);
    timeline.Run();
    return 0;
}
