/*
 * Turns a command from the broker into a register write, and the write's ending into JSON for the
 * broker and a line of text for the operator. DecideCommand is the way in: it parses the payload,
 * checks name, value and line, and gives either a command to issue or a finished result that says
 * why not. ResultOf is the way back, from the engine's outcome to the result that ResultJson and
 * RemoteWriteEndText put into words. Nothing here sends, publishes or keeps state between calls.
 */
#include "RemoteWrites.h"

#include "Csv.h"
#include "MonitorWording.h"
#include "StateJson.h"
#include "Topics.h"
#include "Writes.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kv9::mqtt {

namespace {

bool IsJsonBlank(char c)
{
    // These four are all that JSON allows between tokens; isspace would also take a vertical tab
    // or a form feed.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The test for a blank is passed in because JSON and the command line's list differ in what they
// skip. Text of nothing but blanks comes back empty.
std::string_view Trimmed(std::string_view text, bool (*blank)(char))
{
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string WritableNames()
{
    std::string names;
    // Built from the table, so the reason lists a newly added write without a change here.
    for (const NamedWrite &w : NamedWrites) {
        if (!names.empty())
            names += "、";
        names += w.Name;
    }
    return names;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Where the first significant digit of a well-formed JSON number stands: n > 0 for a number of
// n digits before the point, 0 or less when it lies after the point; the exponent added.
long DecimalMagnitude(const char *first, const char *last)
{
    // Worked through: "1e400" has one digit before the point and gives 1 + 400 = 401; "0.004e-400"
    // has two zeros after the point before the 4 and gives -2 - 400 = -402. Number uses only
    // whether the result is above zero.
    const char *e = std::find_if(first, last, [](char c) { return c == 'e' || c == 'E'; });
    long exponent = 0;
    if (e != last) {
        const char *digits = e + 1;
        if (digits != last && (*digits == '+' || *digits == '-'))
            ++digits;
        // Stopping at 100000 keeps the exponent below 1000000 however many digits were sent, so a
        // long cannot overflow.
        for (const char *p = digits; p != last && exponent < 100000; ++p)
            exponent = exponent * 10 + (*p - '0');
        if (e + 1 != last && e[1] == '-')
            exponent = -exponent;
    }
    long magnitude = 0;
    bool seen = false;
    bool afterPoint = false;
    for (const char *p = first; p != e; ++p) {
        if (*p == '.') {
            afterPoint = true;
        } else if (IsDigit(*p)) {
            if (*p != '0')
                seen = true;
            // Before the point, digits count up from the first that is not zero; after it, zeros
            // count down until such a digit comes.
            if (!afterPoint && seen)
                ++magnitude;
            else if (afterPoint && !seen)
                --magnitude;
        }
        // Later digits add precision but cannot move the first significant one.
        if (seen && afterPoint)
            break;
    }
    return magnitude + exponent;
}

// A JSON reader over the payload's text for the two shapes a command may take. Every step
// either moves on or leaves a problem; nothing is guessed.
class Reader
{
public:
    // Only a view is kept, so the text must outlive the reader. m_at never passes the end of the
    // text; Hex4 relies on that when it subtracts.
    explicit Reader(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_at == m_text.size(); }
    // The '\0' at the end looks the same as a zero byte in the payload, so callers ask AtEnd as
    // well.
    char Peek() const { return AtEnd() ? '\0' : m_text[m_at]; }

    void SkipBlanks()
    {
        while (!AtEnd() && IsJsonBlank(m_text[m_at]))
            ++m_at;
    }

    // A failed Take leaves the position alone, so alternatives can be tried one after another.
    bool Take(char c)
    {
        if (Peek() != c || AtEnd())
            return false;
        ++m_at;
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? ; too large a number reads as infinite.
    std::optional<double> Number()
    {
        // The grammar is walked by hand first because from_chars takes more than JSON does, such
        // as "inf", "nan" or "01". Only the stretch checked here is then converted.
        const std::size_t start = m_at;
        Take('-');
        // Nothing more of the integer part is read after a leading zero. "012" yields 0 and leaves
        // "12" behind, which ParseCommandPayload refuses as unexpected text.
        if (Take('0')) {
        } else if (IsDigit(Peek()) && !AtEnd()) {
            while (!AtEnd() && IsDigit(Peek()))
                ++m_at;
        } else {
            return std::nullopt;
        }
        if (Take('.')) {
            if (AtEnd() || !IsDigit(Peek()))
                return std::nullopt;
            while (!AtEnd() && IsDigit(Peek()))
                ++m_at;
        }
        if (Take('e') || Take('E')) {
            // The sign is optional; when neither is there, both calls leave the position as it
            // was.
            if (!Take('+'))
                Take('-');
            if (AtEnd() || !IsDigit(Peek()))
                return std::nullopt;
            while (!AtEnd() && IsDigit(Peek()))
                ++m_at;
        }
        double value = 0;
        const char *first = m_text.data() + start;
        const char *last = m_text.data() + m_at;
        const auto r = std::from_chars(first, last, value);
        // from_chars leaves the value untouched here and does not tell too large from too small,
        // so the text has to decide: "1e400" becomes infinite, "1e-400" zero.
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond a double: too large is infinite (it fits no register), too small is zero.
            value = DecimalMagnitude(first, last) > 0 ? HUGE_VAL : 0.0;
            if (*first == '-')
                value = -value;
        } else if (r.ec != std::errc() || r.ptr != last) {
            return std::nullopt;
        }
        return value;
    }

    // A JSON string: escapes resolved, the text clean UTF-8 (a lone surrogate is refused).
    std::optional<std::string> String()
    {
        // A failure may leave the reader in the middle of the string, so the caller has to give up
        // and not try another reading.
        if (!Take('"'))
            return std::nullopt;
        std::string out;
        while (true) {
            if (AtEnd())
                return std::nullopt;
            const char c = m_text[m_at++];
            if (c == '"')
                break;
            // JSON wants control characters escaped. The cast matters where char is signed: the
            // bytes of Chinese text would be negative and count as below 0x20.
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            // Bytes above 0x7F are copied as they come. ParseCommandPayload checks the id with
            // IsCleanUtf8 afterwards; a key needs no check, since it is only compared with two
            // ASCII names.
            if (c != '\\') {
                out += c;
                continue;
            }
            if (AtEnd())
                return std::nullopt;
            switch (m_text[m_at++]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                auto unit = Hex4();
                if (!unit)
                    return std::nullopt;
                char32_t cp = *unit;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (!Take('\\') || !Take('u'))
                        return std::nullopt;
                    const auto low = Hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF)
                        return std::nullopt;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return std::nullopt;
                }
                AppendUtf8(out, cp);
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return out;
    }

private:
    std::optional<char32_t> Hex4()
    {
        // Tested once for all four digits, because the loop reads without asking for the end.
        if (m_text.size() - m_at < 4)
            return std::nullopt;
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            value <<= 4;
            if (IsDigit(c))
                value |= char32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= char32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= char32_t(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return value;
    }

    // The lead byte tells the length and holds the top bits, each byte after it holds six more:
    // 0xE9 becomes C3 A9. String has combined or refused surrogates before it calls this.
    static void AppendUtf8(std::string &out, char32_t cp)
    {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

Checked<std::vector<NamedWrite>> ParseMqttWrites(std::string_view list)
{
    std::vector<NamedWrite> writes;
    // The body runs before the comma is tested, so the last name is handled like the others. An
    // empty list or a trailing comma is looked up as an empty name, not skipped.
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view name =
            Trimmed(list.substr(0, comma), [](char c) { return c == ' ' || c == '\t'; });
        const auto write = NamedWriteFor(name);
        if (!write)
            return Checked<std::vector<NamedWrite>>::Refused(
                "--mqtt-writes 的名称 “" + std::string(name) + "” 无效，应为 " + WritableNames());
        // A name given twice is kept once, at its first place. The comparison uses the table's
        // name, not the text as typed.
        if (std::none_of(writes.begin(), writes.end(),
                         [&](const NamedWrite &w) { return w.Name == write->Name; }))
            writes.push_back(*write);
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return {std::move(writes), {}};
}

Checked<CommandPayload> ParseCommandPayload(std::string_view payload)
{
    Reader in(payload);
    in.SkipBlanks();
    CommandPayload command;
    // The first character that is not blank picks the shape. Whatever does not open an object has
    // to be a number, so an empty payload is refused there too.
    if (in.Peek() != '{' || in.AtEnd()) {
        const auto value = in.Number();
        in.SkipBlanks();
        if (!value || !in.AtEnd())
            return Checked<CommandPayload>::Refused(
                "命令内容应为数值或 {\"value\": 数值, \"id\": \"文字\"}");
        // A bare number carries no id, and its result will say null.
        command.Value = *value;
        return {command, {}};
    }

    in.Take('{');
    bool hasValue = false;
    bool hasId = false;
    in.SkipBlanks();
    // "{}" skips the loop and is refused further down for its missing value.
    if (!in.Take('}')) {
        // A comma promises another member: in {"value": 1,} the loop goes round again, finds no
        // key and refuses.
        do {
            in.SkipBlanks();
            const auto key = in.String();
            in.SkipBlanks();
            if (!key || !in.Take(':'))
                return Checked<CommandPayload>::Refused("命令内容不是有效的 JSON 对象");
            in.SkipBlanks();
            // The flag sends a second "value" to the last branch, so a repeated member is refused
            // and neither one wins. "id" is handled the same way.
            if (*key == "value" && !hasValue) {
                const auto value = in.Number();
                if (!value)
                    return Checked<CommandPayload>::Refused("命令的 “value” 应为数值");
                command.Value = *value;
                hasValue = true;
            } else if (*key == "id" && !hasId) {
                // Only a string will do; a number or null as the id is refused.
                auto id = in.String();
                if (!id || !IsCleanUtf8(*id))
                    return Checked<CommandPayload>::Refused(
                        "命令的 “id” 应为不含控制字符的 UTF-8 文字");
                command.Id = std::move(*id);
                hasId = true;
            } else {
                return Checked<CommandPayload>::Refused("命令内容只能有 “value” 和 “id” 各一项");
            }
            in.SkipBlanks();
        } while (in.Take(','));
        if (!in.Take('}'))
            return Checked<CommandPayload>::Refused("命令内容不是有效的 JSON 对象");
    }
    // Blanks may follow the closing brace, nothing else may.
    in.SkipBlanks();
    if (!in.AtEnd())
        return Checked<CommandPayload>::Refused("命令内容不是有效的 JSON 对象");
    if (!hasValue)
        return Checked<CommandPayload>::Refused("命令内容缺少 “value”");
    return {std::move(command), {}};
}

// These words go out in the published JSON, so changing one changes what subscribers read. The
// switch has no default, which lets a compiler warn when a new reason is not handled; the return
// after it serves values outside the enumeration.
std::string_view NotSentToken(NotSent reason)
{
    switch (reason) {
    case NotSent::NameNotAllowed:
        return "name_not_allowed";
    case NotSent::BadPayload:
        return "bad_payload";
    case NotSent::ValueOutOfRange:
        return "value_out_of_range";
    case NotSent::PortClosed:
        return "port_closed";
    case NotSent::ControllerOffline:
        return "controller_offline";
    case NotSent::CommunicationOff:
        return "communication_off";
    case NotSent::InvalidAddress:
        return "invalid_address";
    case NotSent::Busy:
        return "busy";
    }
    return "bad_payload";
}

// None has no counterpart and gives nothing; the caller then picks what to say.
std::optional<NotSent> NotSentFrom(NotSentReason reason)
{
    switch (reason) {
    case NotSentReason::None:
        return std::nullopt;
    case NotSentReason::CommunicationOff:
        return NotSent::CommunicationOff;
    case NotSentReason::PortClosed:
        return NotSent::PortClosed;
    case NotSentReason::InvalidAddress:
        return NotSent::InvalidAddress;
    case NotSentReason::OutOfRange:
        return NotSent::ValueOutOfRange;
    }
    return std::nullopt;
}

std::string ResultJson(const CommandResult &result)
{
    std::string out = "{\"id\":" + (result.Id ? JsonString(*result.Id) : std::string("null"));
    out += ",\"name\":" + JsonString(result.Name);
    // When CsvNumber has no text for the value, null takes its place, since a member without a
    // value would not be JSON.
    const std::string number = result.Value ? CsvNumber(*result.Value) : std::string();
    out += ",\"value\":" + (number.empty() ? std::string("null") : number);
    // "code" is written only for a refusal and "reason" only for a command not sent, so a reader
    // has to look at "outcome" first.
    switch (result.End) {
    case CommandEnd::Confirmed:
        out += ",\"outcome\":\"confirmed\"";
        break;
    case CommandEnd::Refused:
        out += ",\"outcome\":\"refused\",\"code\":" + std::to_string(result.Code);
        break;
    case CommandEnd::NoAnswer:
        out += ",\"outcome\":\"no_answer\"";
        break;
    case CommandEnd::NotSent:
        out += ",\"outcome\":\"not_sent\",\"reason\":" + JsonString(NotSentToken(result.Reason));
        break;
    }
    return out + "}";
}

CommandDecision DecideCommand(std::span<const NamedWrite> allowed, std::uint8_t address,
                              std::string_view name, std::string_view payload,
                              LineSituation situation)
{
    CommandDecision decision;
    CommandResult &result = decision.Result;
    result.Name = std::string(name);
    // Set before any check, so each early return below already holds a complete result and leaves
    // Issue empty. Issue is filled only at the end.
    result.End = CommandEnd::NotSent;

    const auto write = std::find_if(allowed.begin(), allowed.end(),
                                    [&](const NamedWrite &w) { return w.Name == name; });
    // Parsed before the name is judged, so that even a refusal for the name carries the sender's
    // id and value.
    const auto parsed = ParseCommandPayload(payload);
    if (parsed) {
        result.Value = parsed.Value->Value;
        result.Id = parsed.Value->Id;
    }
    // When several things are wrong, the first check tells the reason: name, payload, range, port,
    // then controller.
    if (write == allowed.end()) {
        result.Reason = NotSent::NameNotAllowed;
        return decision;
    }
    if (!parsed) {
        result.Reason = NotSent::BadPayload;
        return decision;
    }
    // The factor brings the value to the register's unit: with a factor of 10, 25.5 would become
    // 255. The range is judged after this scaling.
    const auto word = RegisterWordFromValue(parsed.Value->Value * write->Factor);
    if (!word) {
        result.Reason = NotSent::ValueOutOfRange;
        return decision;
    }
    if (!situation.PortOpen) {
        result.Reason = NotSent::PortClosed;
        return decision;
    }
    if (!situation.ControllerOnline) {
        result.Reason = NotSent::ControllerOffline;
        return decision;
    }
    // Both forms go along: the value as sent is what the result repeats, the word is what
    // CommandQueue compares an echo with.
    decision.Issue = RemoteCommand{address, *write, parsed.Value->Value, *word, parsed.Value->Id};
    return decision;
}

CommandResult ResultOf(const RemoteCommand &command, const WriteOutcome &outcome)
{
    CommandResult result;
    result.Id = command.Id;
    result.Name = std::string(command.Write.Name);
    result.Value = command.Value;
    switch (outcome.End) {
    case WriteEnd::Confirmed:
        result.End = CommandEnd::Confirmed;
        break;
    case WriteEnd::Refused:
        result.End = CommandEnd::Refused;
        result.Code = outcome.Code;
        break;
    case WriteEnd::NoAnswer:
        result.End = CommandEnd::NoAnswer;
        break;
    case WriteEnd::NotSent:
        result.End = CommandEnd::NotSent;
        // An outcome that was not sent but gives no reason is told as a closed port.
        result.Reason = NotSentFrom(outcome.Reason).value_or(NotSent::PortClosed);
        break;
    }
    return result;
}

namespace {

std::string NotSentWords(NotSent reason)
{
    // The line's own reasons in the words every write's end is told with.
    switch (reason) {
    case NotSent::PortClosed:
        return NotSentWhy(NotSentReason::PortClosed);
    case NotSent::CommunicationOff:
        return NotSentWhy(NotSentReason::CommunicationOff);
    case NotSent::InvalidAddress:
        return NotSentWhy(NotSentReason::InvalidAddress);
    case NotSent::ValueOutOfRange:
        return NotSentWhy(NotSentReason::OutOfRange);
    case NotSent::NameNotAllowed:
        return "不允许写入此名称";
    case NotSent::BadPayload:
        return "内容不是数值";
    case NotSent::ControllerOffline:
        return "控制器离线";
    case NotSent::Busy:
        return "等待的命令过多";
    }
    return "内容不是数值";
}

std::string Head(std::uint8_t address, std::string_view name, std::optional<double> value)
{
    std::string text = "远程写入 从站 " + std::to_string(address) + "：" + std::string(name);
    // The value is left out when the payload gave none, or when it is infinite, as "1e400" is; the
    // text then ends with the name.
    if (value && std::isfinite(*value))
        text += " = " + CsvNumber(*value);
    return text;
}

} // namespace

std::string RemoteWriteIssuedText(const RemoteCommand &command)
{
    // Starts with the same Head as the text of the ending, so the operator can match the two by
    // address, name and value.
    return Head(command.Address, command.Write.Name, command.Value) + " …";
}

std::string RemoteWriteEndText(std::uint8_t address, const CommandResult &result)
{
    std::string text = Head(address, result.Name, result.Value);
    switch (result.End) {
    case CommandEnd::Confirmed:
        return text + " 已确认";
    case CommandEnd::Refused:
        return text + " 被拒绝（异常码 " + std::to_string(result.Code) + "）";
    case CommandEnd::NoAnswer:
        return text + " 无应答";
    case CommandEnd::NotSent:
        // Leaves the switch for the last return, which needs the reason in words.
        break;
    }
    return text + " 未发送：" + NotSentWords(result.Reason);
}

} // namespace kv9::mqtt
