// The poll cycle, the receive path and the writes driven by any sequence of events: deliveries of
// 0 to 4096 bytes (raw, good replies with any tail, complete short frames, cut replies), poll
// ticks, display ticks and writes. After every event the state must keep its invariants and agree
// with a shadow model written here from the rules, independently of modbus/.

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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "receive-path invariant broken: %s\n", what);
    std::abort();
}

void Require(bool ok, const char *what)
{
    if (!ok)
        Fail(what);
}

// CRC-16/MODBUS bit by bit, unswapped: the low byte goes on the line first.
std::uint16_t Crc(const std::uint8_t *data, std::size_t length)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

void AppendCrc(std::vector<std::uint8_t> &frame)
{
    const std::uint16_t crc = Crc(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool KeptRegister(int reg)
{
    return reg <= 15 || (reg >= 20 && reg <= 24) || (reg >= 35 && reg <= 44);
}

constexpr int kFirst[4] = {0, 10, 20, 35};
constexpr int kKept[4] = {10, 6, 5, 10};

struct Model
{
    std::array<std::int32_t, 45> Image{};
    int Phase = 0;
    int Done = 0;
    int Pending = 0;
    int Ticks = 0;
    int WriteRegister = 0;
    int WriteWord = 0;

    kv9::PollDecision Tick(bool comm)
    {
        if (Done) {
            Phase = (Phase + 1) % 4;
            Done = 0;
        }
        if (!comm || Pending)
            return {};
        return {true, static_cast<std::uint8_t>(kFirst[Phase]), 10};
    }

    kv9::ReceiveOutcome Deliver(const std::vector<std::uint8_t> &bytes)
    {
        kv9::ReceiveOutcome out;
        if (Pending) {
            Pending = 0;
            out.TakenAsEcho = true;
            return out;
        }
        const bool good = bytes.size() >= 25 &&
                          Crc(bytes.data(), 23) == (bytes[23] | (bytes[24] << 8));
        if (!good) {
            out.Lamp = kv9::LinkLamp::Dark;
            return out;
        }
        for (int k = 0; k < kKept[Phase]; ++k)
            Image[kFirst[Phase] + k] = (bytes[3 + 2 * k] << 8) | bytes[4 + 2 * k];
        Done = 1;
        out.Lamp = kv9::LinkLamp::Lit;
        out.ResetMemo12 = Phase == 2;
        return out;
    }

    // Nearest integer with halves to even, by the floating-point unit's own rounding.
    static std::optional<int> Word(double value)
    {
        if (!std::isfinite(value))
            return std::nullopt;
        const int mode = std::fegetround();
        std::fesetround(FE_TONEAREST);
        const double rounded = std::nearbyint(value);
        std::fesetround(mode);
        if (!(rounded >= -0x1p63 && rounded < 0x1p63))
            return std::nullopt;
        return static_cast<int>(static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded)) &
                                0xFFFF);
    }

    bool Write(std::uint8_t reg, double value, bool comm)
    {
        Pending = 1;
        WriteRegister = reg;
        const auto word = Word(value);
        if (!word)
            return false;
        WriteWord = *word;
        return comm;
    }

    void Expire()
    {
        if (Pending) {
            if (++Ticks > 3) {
                Pending = 0;
                Ticks = 0;
            }
        } else {
            Ticks = 0;
        }
    }
};

void CheckState(const kv9::PanelState &s, const Model &m)
{
    for (int r = 0; r < kv9::PanelState::RegisterCount; ++r) {
        Require(s.RegisterImage[r] >= 0 && s.RegisterImage[r] <= 65535, "slot outside 0..65535");
        Require(KeptRegister(r) || s.RegisterImage[r] == 0, "slot that is never kept is written");
        Require(s.RegisterImage[r] == m.Image[r], "slot differs from the model");
    }
    Require(s.PollPhase <= 3, "PollPhase outside 0..3");
    Require(s.PhaseDone <= 1, "PhaseDone not 0 or 1");
    Require(s.WritePending == 0 || s.WritePending == 1, "WritePending not 0 or 1");
    Require(s.WritePendingTicks <= 3, "WritePendingTicks outside 0..3 between ticks");
    Require(s.PollPhase == m.Phase && s.PhaseDone == m.Done, "poll cycle differs from the model");
    Require(s.WritePending == m.Pending && s.WritePendingTicks == m.Ticks,
            "pending write differs from the model");
    Require(s.WriteRegister == m.WriteRegister, "WriteRegister differs from the model");
    Require(((s.WriteValue.Hi << 8) | s.WriteValue.Lo) == m.WriteWord,
            "WriteValue differs from the model");
}

void CheckDisplay(const kv9::DisplayTick &t, const Model &m)
{
    const auto &r = m.Image;
    const auto tenths = [&](int reg) { return r[reg] / 10.0; };
    Require(t.OutputLevel == tenths(11) && t.Input == r[0] / 100.0 && t.Temperature == r[12],
            "output, input or temperature shows the wrong register");
    Require(t.MaxLimit == tenths(4) && t.MinLimit == tenths(5), "limits show the wrong register");
    for (int i = 0; i < 4; ++i)
        Require(t.CurrentsAndVoltage[i] == tenths(20 + i), "currents show the wrong register");
    Require(t.GaugeFullScale == tenths(15) && t.GaugeVoltage == tenths(23),
            "gauge shows the wrong register");
    Require(t.ProcessValue == tenths(35) && t.SetValue == tenths(36) && t.Alarm1 == tenths(39) &&
                t.ProportionalBand == tenths(40),
            "temperature control shows the wrong register");
    Require(t.IntegralTime == r[41] && t.DerivativeTime == r[42],
            "I or D shows the wrong register");
    const bool running = r[3] & 1;
    Require(t.RunStopCaption == (running ? "STOP" : "RUN"), "run caption");
    Require(t.RunStopColor == (running ? kv9::Lime : kv9::Red), "run colour");
    for (int bit = 0; bit < 9; ++bit)
        Require(t.AlarmColors[bit] == ((r[13] >> bit) & 1 ? kv9::Red : kv9::Lime), "alarm lamp");
}

std::vector<std::uint8_t> GoodReply(FuzzedDataProvider &in)
{
    std::vector<std::uint8_t> reply = in.ConsumeBytes<std::uint8_t>(23);
    reply.resize(23);
    AppendCrc(reply);
    const auto tail = in.ConsumeIntegralInRange<std::size_t>(0, 4096 - 25);
    const auto bytes = in.ConsumeBytes<std::uint8_t>(tail);
    reply.insert(reply.end(), bytes.begin(), bytes.end());
    return reply;
}

// A whole frame shorter than a reply, with its own CRC: its zero-filled tail makes a CRC of 0.
std::vector<std::uint8_t> ShortFrame(FuzzedDataProvider &in)
{
    const auto length = in.ConsumeIntegralInRange<std::size_t>(1, 22);
    std::vector<std::uint8_t> frame = in.ConsumeBytes<std::uint8_t>(length);
    frame.resize(length);
    AppendCrc(frame);
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    kv9::PanelState state;
    Model model;

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: {
            const bool comm = in.ConsumeBool();
            const kv9::PollDecision got = kv9::Timer1Tick(state, comm);
            const kv9::PollDecision want = model.Tick(comm);
            Require(got.Send == want.Send, "poll tick sends when it should not, or not when it should");
            if (got.Send)
                Require(got.Start == want.Start && got.Count == want.Count, "wrong block asked for");
            break;
        }
        case 1:
        case 2:
        case 3:
        case 4: {
            std::vector<std::uint8_t> bytes;
            const int kind = in.ConsumeIntegralInRange<int>(0, 3);
            if (kind == 0) {
                const auto length = in.ConsumeIntegralInRange<std::size_t>(0, 4096);
                bytes = in.ConsumeBytes<std::uint8_t>(length);
            } else if (kind == 1) {
                bytes = GoodReply(in);
            } else if (kind == 2) {
                bytes = ShortFrame(in);
            } else {
                bytes = GoodReply(in);
                bytes.resize(in.ConsumeIntegralInRange<std::size_t>(0, 24));
            }
            // A heap block of exactly the delivery's size: a read past it is reported.
            std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bytes.size()]);
            std::copy(bytes.begin(), bytes.end(), block.get());
            const kv9::ReceiveOutcome got = kv9::Comm1Receive(state, block.get(), bytes.size());
            const kv9::ReceiveOutcome want = model.Deliver(bytes);
            Require(got.Lamp == want.Lamp, "link lamp");
            Require(got.TakenAsEcho == want.TakenAsEcho, "echo taken or not taken");
            Require(got.ResetMemo12 == want.ResetMemo12, "Memo12 reset");
            for (const std::uint8_t b : state.RxBuffer)
                Require(b == 0, "RxBuffer not cleared after a delivery");
            break;
        }
        case 5: {
            const auto reg = in.ConsumeIntegral<std::uint8_t>();
            double value = 0;
            switch (in.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: // knob positions, entries and halves
                value = in.ConsumeIntegral<std::int32_t>() / 2.0;
                break;
            case 1:
                value = in.ConsumeFloatingPoint<double>();
                break;
            default: { // any bit pattern, NaN and infinities included
                const auto bits = in.ConsumeIntegral<std::uint64_t>();
                std::memcpy(&value, &bits, sizeof value);
                break;
            }
            }
            const bool comm = in.ConsumeBool();
            const bool sent = kv9::IssueWrite(state, reg, value, comm);
            Require(sent == model.Write(reg, value, comm), "write sent or not sent");
            if (sent) {
                const auto address = in.ConsumeIntegral<std::uint8_t>();
                const kv9::Frame frame = kv9::WriteRequestFrame(state, address);
                std::vector<std::uint8_t> want = {address,
                                                  0x06,
                                                  0x00,
                                                  reg,
                                                  static_cast<std::uint8_t>(model.WriteWord >> 8),
                                                  static_cast<std::uint8_t>(model.WriteWord)};
                AppendCrc(want);
                Require(std::equal(frame.begin(), frame.end(), want.begin()), "write frame");
            }
            break;
        }
        case 6:
            kv9::ExpirePendingWrite(state);
            model.Expire();
            break;
        case 7:
            CheckDisplay(kv9::ComputeDisplay(state.RegisterImage), model);
            break;
        }
        CheckState(state, model);
    }
    return 0;
}
