/*
 * Tracks what the broker may be told of each address, and feeds its commands to the line one by
 * one. Stored collects a controller's blocks until its state is complete, ShouldPublish weighs a
 * payload against the last one, and Published must follow each one sent; Lost starts the
 * collection over. In CommandQueue a command goes from Add through Next into Current and stays
 * there until Answered or WriteEnded gives its result. Nothing here locks or reads a clock: the
 * time is passed in.
 */
#include "LineBoard.h"

#include <utility>

namespace kv9::mqtt {

bool LineBoard::Stored(std::uint8_t address, std::uint8_t phase)
{
    Entry &e = Entries[address];
    // The mask keeps the phase within 0 to 3, one bit each; the four together make the 0x0F that
    // StateKnown waits for. Reading a block twice changes nothing.
    e.Blocks = static_cast<std::uint8_t>(e.Blocks | (1u << (phase & 3u)));
    // Lost leaves this set, so that an "offline" is repeated after a reconnect too.
    e.Told = true;
    // The old flag comes back, so only the reply that changes it gives true.
    return !std::exchange(e.Available, true);
}

bool LineBoard::Lost(std::uint8_t address)
{
    Entry &e = Entries[address];
    e.Blocks = 0;
    // A state after the return must be a new reading, not one kept from before the loss.
    e.Last.reset();
    return std::exchange(e.Available, false);
}

std::vector<std::uint8_t> LineBoard::LoseAll()
{
    std::vector<std::uint8_t> lost;
    // The counter must be wider than the address: an 8-bit one would wrap at 255 and never reach
    // 256.
    for (std::size_t a = 0; a < Entries.size(); ++a) {
        if (Lost(static_cast<std::uint8_t>(a)))
            lost.push_back(static_cast<std::uint8_t>(a));
    }
    return lost;
}

std::vector<std::uint8_t> LineBoard::Told() const
{
    std::vector<std::uint8_t> told;
    for (std::size_t a = 0; a < Entries.size(); ++a) {
        if (Entries[a].Told)
            told.push_back(static_cast<std::uint8_t>(a));
    }
    return told;
}

bool LineBoard::ShouldPublish(std::uint8_t address, std::string_view payload, Millis now) const
{
    return StateKnown(address) && ShouldPublishState(Entries[address].Last, payload, now);
}

void LineBoard::Published(std::uint8_t address, std::string payload, Millis now)
{
    Entries[address].Last = PublishedState{std::move(payload), now};
}

void LineBoard::Reconnected()
{
    // Only the last payload is forgotten. Availability and blocks describe the line, which a new
    // broker connection does not change, so a complete state can go out at once.
    for (Entry &e : Entries)
        e.Last.reset();
}

CommandResult NotSentResult(const RemoteCommand &command, NotSent reason)
{
    CommandResult result;
    result.Id = command.Id;
    result.Name = std::string(command.Write.Name);
    result.Value = command.Value;
    result.End = CommandEnd::NotSent;
    result.Reason = reason;
    return result;
}

std::optional<CommandResult> CommandQueue::Add(RemoteCommand command)
{
    // The command on the line is not counted, so eight may wait behind it.
    if (Queue.size() >= MostWaiting)
        return NotSentResult(command, NotSent::Busy);
    Queue.push_back(std::move(command));
    return std::nullopt;
}

std::optional<RemoteCommand> CommandQueue::Next(bool writePending)
{
    if (Current || writePending || Queue.empty())
        return std::nullopt;
    Current = std::move(Queue.front());
    Queue.pop_front();
    // The caller gets a copy; Current keeps its own to match the answer against.
    return Current;
}

std::optional<CommandResult> CommandQueue::Answered(std::uint8_t address, std::uint8_t reg,
                                                    std::uint16_t word,
                                                    std::optional<std::uint8_t> code)
{
    if (!Current || Current->Address != address || Current->Write.Register != reg ||
        Current->Word != word)
        return std::nullopt;
    WriteOutcome outcome;
    outcome.End = code ? WriteEnd::Refused : WriteEnd::Confirmed;
    outcome.Register = reg;
    outcome.Value = word;
    outcome.Code = code.value_or(0);
    CommandResult result = ResultOf(*Current, outcome);
    Current.reset();
    return result;
}

std::optional<CommandResult> CommandQueue::WriteEnded(const WriteOutcome &outcome)
{
    // Answered may have ended the command already; then the engine's ending gives nothing, and no
    // second result goes out.
    if (!Current)
        return std::nullopt;
    // For a write that was not sent, the register alone has to match.
    const bool same = outcome.Register == Current->Write.Register &&
                      (outcome.Value == Current->Word || outcome.End == WriteEnd::NotSent);
    WriteOutcome mine = outcome;
    if (!same) {
        // Another write went after this one and ended; this one's echo never came.
        mine = WriteOutcome{WriteEnd::NoAnswer, Current->Write.Register, Current->Word, 0, {}};
    }
    CommandResult result = ResultOf(*Current, mine);
    Current.reset();
    return result;
}

std::vector<RemoteCommand> CommandQueue::DropWaiting()
{
    std::vector<RemoteCommand> dropped(Queue.begin(), Queue.end());
    Queue.clear();
    return dropped;
}

} // namespace kv9::mqtt
