/*
 * Parses the names of simulated line faults and applies the chosen fault to Modbus RTU traffic.
 * One table drives parsing, formatting and listing, while SetMode settles what parsing left open
 * and restarts the reply count. OnRequest may answer a request with an exception before it is
 * served; OnReply turns a finished reply into a plan of delayed sends, the form LineQueue::Add
 * takes and TakeDue later hands out in order. Replies altered in address, function or length get a
 * fresh CRC, so the altered field is the only fault the receiver sees.
 */
#include "Faults.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace kv9::sim {
namespace {

// Min and Max bound only a number given in the text. Default is used unchecked and may lie outside
// them, as NextAddress (-1) does for addr with its range of 0 to 255.
struct KindName
{
    FaultKind Kind;
    std::string_view Name;
    bool TakesParam;
    int Min;
    int Max;
    int Default;
};

// Times are capped at a minute and counts at a million: beyond that a typo is more likely than
// a wish. A byte count stops at 250 so that the frame stays within the 255 bytes a panel keeps.
constexpr KindName Kinds[] = {
    {FaultKind::None, "none", false, 0, 0, 0},
    {FaultKind::Silent, "silent", false, 0, 0, 0},
    {FaultKind::Crc, "crc", true, 1, 1'000'000, 1},
    {FaultKind::Delay, "delay", true, 0, 60'000, 300},
    {FaultKind::Split, "split", true, 1, 60'000, 200},
    {FaultKind::Noise, "noise", true, 1, 1'000'000, 1},
    {FaultKind::DropLine, "drop-line", true, 0, 60'000, 1000},
    {FaultKind::Address, "addr", true, 0, 255, NextAddress},
    {FaultKind::Function, "func", true, 0, 255, 4},
    {FaultKind::ByteCount, "count", true, 0, 250, 18},
    {FaultKind::ExceptionRead, "exception:read", true, 1, 255, 2},
    {FaultKind::ExceptionWrite, "exception:write", true, 1, 255, 2},
    {FaultKind::ExceptionBoth, "exception:both", true, 1, 255, 2},
};

// The result points into the static table. FormatFaultMode uses it without a null test, so a new
// FaultKind needs a row in Kinds.
const KindName *Find(FaultKind kind)
{
    for (const auto &k : Kinds)
        if (k.Kind == kind)
            return &k;
    return nullptr;
}

bool IsRead(std::uint8_t function)
{
    return function >= 0x01 && function <= 0x04;
}

// Function 0x17, which both reads and writes, is in neither group, so even exception:both lets it
// through.
bool IsWrite(std::uint8_t function)
{
    return function == 0x05 || function == 0x06 || function == 0x0F || function == 0x10;
}

// The reply with byte `at` replaced and its CRC made good again.
Bytes WithByte(Bytes reply, std::size_t at, int value)
{
    // There must be a byte at `at` and two CRC bytes behind it: replacing byte 1 takes at least 4
    // bytes. Shorter replies pass unchanged.
    if (reply.size() < at + 3)
        return reply;
    reply[at] = static_cast<std::uint8_t>(value);
    // The old CRC has to go first, or it would be counted as data in the new one.
    reply.resize(reply.size() - 2);
    return WithRtuCrc(std::move(reply));
}

// A read reply cut (or padded with zeros) to `count` data bytes, consistent in itself.
Bytes WithByteCount(Bytes reply, int count)
{
    // The 5 bytes besides data are address, function, byte count and CRC. Exception replies
    // (function 0x83) and replies to other functions pass unchanged.
    if (reply.size() < 5 || reply[1] != 0x03 || std::size_t{reply[2]} != reply.size() - 5)
        return reply;
    Bytes out{reply[0], reply[1], static_cast<std::uint8_t>(count)};
    const auto data = std::span(reply).subspan(3, reply[2]);
    const auto kept = std::min(data.size(), static_cast<std::size_t>(count));
    out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(kept));
    // Resizing fills the missing bytes with zeros. With 20 data bytes, a count of 18 keeps the
    // first 18, while a count of 30 keeps all 20 and adds 10 zeros.
    out.resize(3 + static_cast<std::size_t>(count));
    return WithRtuCrc(std::move(out));
}

} // namespace

std::optional<FaultMode> ParseFaultMode(std::string_view text)
{
    for (const auto &k : Kinds) {
        if (text == k.Name)
            return FaultMode{k.Kind, k.Default};
        // The colon must follow the full name, so "exception:read:3" reaches its own row with "3"
        // left as the number. A mode without a parameter refuses one: "none:1" matches no row.
        if (!k.TakesParam || !text.starts_with(k.Name) || text.size() <= k.Name.size() ||
            text[k.Name.size()] != ':')
            continue;
        const std::string_view digits = text.substr(k.Name.size() + 1);
        int value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars stops at the first character it can't use, so the end test is what rejects
        // "5x". "addr:-1" parses but falls below Min, which keeps NextAddress out of reach of
        // typed numbers.
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() ||
            value < k.Min || value > k.Max)
            return std::nullopt;
        return FaultMode{k.Kind, value};
    }
    return std::nullopt;
}

std::string FormatFaultMode(const FaultMode &mode)
{
    const KindName *k = Find(mode.Kind);
    std::string text(k->Name);
    // An unresolved address is written as plain "addr", which parses back to the same mode;
    // "addr:-1" would be refused.
    if (k->TakesParam && !(mode.Kind == FaultKind::Address && mode.Param == NextAddress))
        text += ':' + std::to_string(mode.Param);
    return text;
}

std::vector<std::string_view> FaultModeNames()
{
    std::vector<std::string_view> names;
    for (const auto &k : Kinds)
        names.push_back(k.Name);
    return names;
}

std::uint16_t RtuCrc(std::span<const std::uint8_t> data)
{
    // Bits are taken lowest first, hence the right shifts and the reflected polynomial 0xA001.
    // Empty data gives 0xFFFF.
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

Bytes WithRtuCrc(Bytes frame)
{
    const std::uint16_t crc = RtuCrc(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

bool HasGoodRtuCrc(std::span<const std::uint8_t> frame)
{
    // One byte of content plus the CRC is the least accepted. The test also keeps size() - 2 from
    // wrapping around.
    if (frame.size() < 3)
        return false;
    const std::uint16_t crc = RtuCrc(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == (crc & 0xFF) && frame.back() == (crc >> 8);
}

Bytes ExceptionReply(std::uint8_t address, std::uint8_t function, std::uint8_t code)
{
    return WithRtuCrc({address, static_cast<std::uint8_t>(function | 0x80), code});
}

std::size_t RequestFrameLength(std::span<const std::uint8_t> head)
{
    if (head.size() < 2)
        return 0;
    switch (head[1]) {
    // These requests carry two 16-bit fields between the function and the CRC: 2 + 4 + 2 = 8
    // bytes.
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
        return 8;
    case 0x07:
    case 0x11:
        return 4; // address, function, CRC
    // The byte count is the seventh byte, so the length is unknown until 7 are in. Writing two
    // registers has a count of 4 and makes 7 + 4 + 2 = 13 bytes.
    case 0x0F:
    case 0x10:
        // address, function, first, quantity, byte count, data, CRC
        return head.size() < 7 ? 0 : 7 + std::size_t{head[6]} + 2;
    case 0x16:
        return 10; // address, function, register, AND mask, OR mask, CRC
    case 0x17:
        // address, function, read first, read quantity, write first, write quantity,
        // byte count, data, CRC
        return head.size() < 11 ? 0 : 11 + std::size_t{head[10]} + 2;
    default:
        return UnknownLength;
    }
}

FaultInjector::FaultInjector(std::uint32_t seed, std::uint8_t slave) : m_slave(slave), m_rng(seed)
{
}

void FaultInjector::SetMode(FaultMode mode)
{
    // Address 1 gives 2, 246 gives 247, and 247 gives 0 + 1 = 1.
    if (mode.Kind == FaultKind::Address && mode.Param == NextAddress)
        mode.Param = m_slave % 247 + 1;
    m_mode = mode;
    m_replies = 0;
}

ReplyPlan FaultInjector::OnReply(Bytes reply)
{
    ++m_replies;
    // Testing Param first avoids a division by zero, as in "delay:0". With "crc:3" replies 3, 6
    // and 9 since SetMode are hit.
    const bool nth = m_mode.Param > 0 && m_replies % static_cast<std::uint64_t>(m_mode.Param) == 0;
    ReplyPlan plan;
    switch (m_mode.Kind) {
    // The exception modes do their work in OnRequest, so a reply that gets here goes out
    // untouched.
    case FaultKind::None:
    case FaultKind::ExceptionRead:
    case FaultKind::ExceptionWrite:
    case FaultKind::ExceptionBoth:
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
        // An odd length puts the extra byte in the second part: 7 bytes go as 3 and 4.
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
        // This must come after Param has been copied into the plan, because it resets the mode to
        // none and the parameter to 0.
        SetMode({});
        break;
    case FaultKind::Address:
        plan.Sends.push_back({Millis{0}, WithByte(std::move(reply), 0, m_mode.Param)});
        break;
    case FaultKind::Function:
        plan.Sends.push_back({Millis{0}, WithByte(std::move(reply), 1, m_mode.Param)});
        break;
    case FaultKind::ByteCount:
        plan.Sends.push_back({Millis{0}, WithByteCount(std::move(reply), m_mode.Param)});
        break;
    }
    return plan;
}

bool FaultInjector::Refuses(std::uint8_t function) const
{
    const bool reads =
        m_mode.Kind == FaultKind::ExceptionRead || m_mode.Kind == FaultKind::ExceptionBoth;
    const bool writes =
        m_mode.Kind == FaultKind::ExceptionWrite || m_mode.Kind == FaultKind::ExceptionBoth;
    return (reads && IsRead(function)) || (writes && IsWrite(function));
}

std::optional<Bytes> FaultInjector::OnRequest(std::span<const std::uint8_t> request) const
{
    // The length test comes first because the indexing after it relies on it; 4 bytes are address,
    // function and CRC.
    if (request.size() < 4 || request[0] != m_slave || !HasGoodRtuCrc(request) ||
        !Refuses(request[1]))
        return std::nullopt;
    return ExceptionReply(m_slave, request[1], static_cast<std::uint8_t>(m_mode.Param));
}

TimePoint LineQueue::Add(TimePoint now, std::vector<Emission> sends)
{
    TimePoint last = now;
    // Keeping the times in order is what lets TakeDue and NextAt look only at the front. If a part
    // is queued for 300 ms and a later reply is planned for 100 ms, that reply also goes at 300
    // ms.
    for (auto &send : sends) {
        // Not before what was queued ahead, even when that was planned with a longer delay.
        const TimePoint at = std::max(now + send.After, m_items.empty() ? now : m_last);
        m_items.push_back({at, std::move(send.Data)});
        m_last = at;
        last = at;
    }
    return last;
}

std::vector<Bytes> LineQueue::TakeDue(TimePoint now)
{
    std::vector<Bytes> due;
    while (!m_items.empty() && m_items.front().At <= now) {
        due.push_back(std::move(m_items.front().Data));
        m_items.pop_front();
    }
    return due;
}

std::optional<TimePoint> LineQueue::NextAt() const
{
    if (m_items.empty())
        return std::nullopt;
    return m_items.front().At;
}

void LineQueue::Clear()
{
    // m_last may keep its old value, since Add ignores it while the queue is empty.
    m_items.clear();
}

} // namespace kv9::sim
