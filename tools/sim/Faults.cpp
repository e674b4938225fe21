#include "Faults.h"

#include <charconv>
#include <utility>

namespace kv9::sim {
namespace {

struct KindName
{
    FaultKind Kind;
    std::string_view Name;
    bool TakesParam;
    int Min;
    int Default;
};

// Times are capped at a minute and counts at a million: beyond that a typo is more likely than
// a wish.
constexpr KindName Kinds[] = {
    {FaultKind::None, "none", false, 0, 0},
    {FaultKind::Silent, "silent", false, 0, 0},
    {FaultKind::Crc, "crc", true, 1, 1},
    {FaultKind::Delay, "delay", true, 0, 300},
    {FaultKind::Split, "split", true, 1, 200},
    {FaultKind::Noise, "noise", true, 1, 1},
    {FaultKind::DropLine, "drop-line", true, 0, 1000},
};

int MaxParam(FaultKind kind)
{
    return kind == FaultKind::Crc || kind == FaultKind::Noise ? 1'000'000 : 60'000;
}

const KindName *Find(FaultKind kind)
{
    for (const auto &k : Kinds)
        if (k.Kind == kind)
            return &k;
    return nullptr;
}

} // namespace

int DefaultParam(FaultKind kind)
{
    return Find(kind)->Default;
}

std::optional<FaultMode> ParseFaultMode(std::string_view text)
{
    const auto colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    for (const auto &k : Kinds) {
        if (k.Name != name)
            continue;
        if (colon == std::string_view::npos)
            return FaultMode{k.Kind, k.Default};
        if (!k.TakesParam)
            return std::nullopt;
        const std::string_view digits = text.substr(colon + 1);
        int value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() ||
            value < k.Min || value > MaxParam(k.Kind))
            return std::nullopt;
        return FaultMode{k.Kind, value};
    }
    return std::nullopt;
}

std::string FormatFaultMode(const FaultMode &mode)
{
    const KindName *k = Find(mode.Kind);
    std::string text(k->Name);
    if (k->TakesParam)
        text += ':' + std::to_string(mode.Param);
    return text;
}

std::size_t ReplyFrameLength(std::span<const std::uint8_t> head)
{
    if (head.size() < 2)
        return 0;
    const std::uint8_t function = head[1];
    if (function & 0x80)
        return 5; // address, function, exception code, CRC
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x11:
    case 0x17:
        return head.size() < 3 ? 0 : 3 + std::size_t{head[2]} + 2;
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
        return 8;
    default:
        return UnknownLength;
    }
}

FaultInjector::FaultInjector(std::uint32_t seed) : m_rng(seed) {}

void FaultInjector::SetMode(FaultMode mode)
{
    m_mode = mode;
    m_replies = 0;
}

ReplyPlan FaultInjector::OnReply(Bytes reply)
{
    ++m_replies;
    const bool nth = m_mode.Param > 0 && m_replies % static_cast<std::uint64_t>(m_mode.Param) == 0;
    ReplyPlan plan;
    switch (m_mode.Kind) {
    case FaultKind::None:
        plan.Sends.push_back({Millis{0}, std::move(reply)});
        break;
    case FaultKind::Silent:
        break;
    case FaultKind::Crc:
        // Inverting the last byte can never leave a CRC that happens to be right.
        if (nth && !reply.empty())
            reply.back() = static_cast<std::uint8_t>(~reply.back());
        plan.Sends.push_back({Millis{0}, std::move(reply)});
        break;
    case FaultKind::Delay:
        plan.Sends.push_back({Millis{m_mode.Param}, std::move(reply)});
        break;
    case FaultKind::Split: {
        const auto half = static_cast<std::ptrdiff_t>(reply.size() / 2);
        plan.Sends.push_back({Millis{0}, Bytes(reply.begin(), reply.begin() + half)});
        plan.Sends.push_back({Millis{m_mode.Param}, Bytes(reply.begin() + half, reply.end())});
        break;
    }
    case FaultKind::Noise:
        plan.Sends.push_back({Millis{0}, std::move(reply)});
        if (nth) {
            std::uniform_int_distribution<int> length(3, 9);
            std::uniform_int_distribution<int> byte(0, 255);
            Bytes burst(static_cast<std::size_t>(length(m_rng)));
            for (auto &b : burst)
                b = static_cast<std::uint8_t>(byte(m_rng));
            plan.Sends.push_back({NoiseAfter, std::move(burst)});
        }
        break;
    case FaultKind::DropLine:
        plan.Sends.push_back({Millis{0}, std::move(reply)});
        plan.DropLineAfter = DropAfter;
        plan.DropLineFor = Millis{m_mode.Param};
        SetMode({});
        break;
    }
    return plan;
}

} // namespace kv9::sim
