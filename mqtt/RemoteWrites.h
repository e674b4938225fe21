#pragma once

// Commands from the broker: which names may be written (--mqtt-writes), what a command's payload
// says, whether it goes to the line at all, and how its outcome is told on kv9/<line>/<a>/result.
//
// A payload is a number in display units ("150.0") or a JSON object {"value": 150.0,
// "id": "any text"} with "id" optional and no other member. It is read by a small strict parser
// here rather than by Qt's JSON classes so that the whole road from payload to outcome stays in
// plain, table-tested C++, built for Windows too; the shape is small enough for that.
//
// The result is a JSON object: {"id":…,"name":…,"value":…,"outcome":…} with "id" null when the
// command had none and "value" null when its payload held no number (or none that is finite);
// "outcome" is "confirmed", "refused" (with "code", the controller's exception code), "no_answer",
// or "not_sent" (with "reason", one of the tokens of NotSentToken).

#include "Checked.h"

#include "Commands.h"
#include "PollCycle.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv9::mqtt {

// --mqtt-writes: names kv9-line --set knows, separated by commas (blanks around a name are
// dropped, a name given twice counts once), in the order given. Refused, with the reason, when
// empty or when a name is not one of kv9::NamedWrites.
Checked<std::vector<NamedWrite>> ParseMqttWrites(std::string_view list);

struct CommandPayload
{
    double Value = 0; // display units; may be infinite for a number too large for a double
    std::optional<std::string> Id;
};
Checked<CommandPayload> ParseCommandPayload(std::string_view payload);

// Why a command did not go on the line. The tokens are stable: a plant's programs match them.
enum class NotSent
{
    NameNotAllowed,    // "name_not_allowed": not among --mqtt-writes
    BadPayload,        // "bad_payload": neither a number nor the object above
    ValueOutOfRange,   // "value_out_of_range": outside -32768..65535 once scaled to the register
    PortClosed,        // "port_closed": the line's port is not open
    ControllerOffline, // "controller_offline": no good reply from that address lately
    CommunicationOff,  // "communication_off": the panel's "通讯" is unticked
    InvalidAddress,    // "invalid_address": not a slave's address (a topic cannot give one)
    Busy,              // "busy": too many commands already wait for the line
};
std::string_view NotSentToken(NotSent reason);
// The engine's reason as told to the broker; none for NotSentReason::None.
std::optional<NotSent> NotSentFrom(NotSentReason reason);

enum class CommandEnd
{
    Confirmed,
    Refused,
    NoAnswer,
    NotSent
};

struct CommandResult
{
    std::optional<std::string> Id;
    std::string Name;
    std::optional<double> Value;
    CommandEnd End = CommandEnd::Confirmed;
    std::uint8_t Code = 0;                // the exception code of a refusal
    NotSent Reason = NotSent::BadPayload; // of an unsent command
};
std::string ResultJson(const CommandResult &result);

// A command that may go on the line: the engine's IssueWrite(Write.Register, Value * Write.Factor)
// for the controller at Address, whose word (the same rule the engine applies) fits.
struct RemoteCommand
{
    std::uint8_t Address = 0;
    NamedWrite Write{};
    double Value = 0;       // display units, as received
    std::uint16_t Word = 0; // what the register will hold
    std::optional<std::string> Id;
};

// What the line can do for a command at the moment it arrives.
struct LineSituation
{
    bool PortOpen = false;
    bool ControllerOnline = false;
};

// A command arrived on kv9/<line>/<address>/set/<name>: the write to issue, or the result to
// publish at once. Checked in this order: the name, the payload, the value's range, the port,
// the controller.
struct CommandDecision
{
    std::optional<RemoteCommand> Issue;
    CommandResult Result; // when Issue is empty
};
CommandDecision DecideCommand(std::span<const NamedWrite> allowed, std::uint8_t address,
                              std::string_view name, std::string_view payload,
                              LineSituation situation);

// How an issued command ended, from the engine's outcome of its write.
CommandResult ResultOf(const RemoteCommand &command, const WriteOutcome &outcome);

// What the panel's status line and the monitor say of a command from the broker, so that the
// operator is never surprised by a value that changes under their hand:
// "远程写入 从站 1：sv_c = 150 …" as it goes to the line, and
// "远程写入 从站 1：sv_c = 150 已确认" (被拒绝（异常码 3）, 无应答, 未发送：端口未打开 …) at its end.
std::string RemoteWriteIssuedText(const RemoteCommand &command);
std::string RemoteWriteEndText(std::uint8_t address, const CommandResult &result);

} // namespace kv9::mqtt
