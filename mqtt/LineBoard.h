#pragma once

// What the broker is told of a line, decided without the network or the line: which controllers
// are available, when a controller's state may go out (never before all four of its blocks were
// read since it became available, so that no subscriber sees a made-up value), and the commands
// from the broker waiting for the line, one on it at a time, with the ending that belongs to it.

#include "PanelState.h"
#include "PollCycle.h"
#include "Publishing.h"
#include "RemoteWrites.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv9::mqtt {

// The controllers of one line as the broker sees them.
class LineBoard
{
public:
    // A good reply of `address` was stored as block `phase`: true when the controller became
    // available with it (publish "online").
    bool Stored(std::uint8_t address, std::uint8_t phase);
    // Its link was lost, it went offline or nobody polls it any more: true when it was available
    // (publish "offline"). Its blocks count as unread again.
    bool Lost(std::uint8_t address);
    // The port was closed or lost: every available controller, now not.
    std::vector<std::uint8_t> LoseAll();

    bool Available(std::uint8_t address) const { return Entries[address].Available; }
    // All four blocks read since it became available.
    bool StateKnown(std::uint8_t address) const
    {
        return Entries[address].Available && Entries[address].Blocks == 0x0F;
    }
    // Every controller whose availability was ever told, in address order: what goes out again
    // after a reconnect.
    std::vector<std::uint8_t> Told() const;

    // Whether this state payload goes out now (ShouldPublishState against what went last since
    // the client connected); Published() records that it did.
    bool ShouldPublish(std::uint8_t address, std::string_view payload, Millis now) const;
    void Published(std::uint8_t address, std::string payload, Millis now);
    // A new connection: nothing was published on it yet.
    void Reconnected();

private:
    struct Entry
    {
        bool Told = false;
        bool Available = false;
        std::uint8_t Blocks = 0;
        std::optional<PublishedState> Last;
    };
    std::array<Entry, 256> Entries{};
};

// Commands from the broker that were decided to go on the line. One is on the line at a time,
// and none while any write is pending (the operator's included), so that every ending is bound
// to its own command. The line's engine tells the ending of the last write it sent
// (WriteFinished), and the deliveries tell the echo or refusal of an earlier one.
class CommandQueue
{
public:
    // More waiting than this is refused (NotSent::Busy): a broker cannot pile writes up on a
    // line that takes one every few tenths of a second at best.
    static constexpr std::size_t MostWaiting = 8;

    // Queued, or the result to publish at once when the queue is full.
    std::optional<CommandResult> Add(RemoteCommand command);
    // The command to issue now, if any: none while one is on the line or a write is pending.
    // The one returned is on the line from now on.
    std::optional<RemoteCommand> Next(bool writePending);
    // The command on the line, if any.
    const std::optional<RemoteCommand> &OnLine() const { return Current; }
    std::size_t Waiting() const { return Queue.size(); }

    // A delivery's piece answered a write of `address` (register and word as sent): an echo,
    // or a refusal with `code`. The result when it was the command on the line.
    std::optional<CommandResult> Answered(std::uint8_t address, std::uint8_t reg,
                                          std::uint16_t word, std::optional<std::uint8_t> code);
    // The engine's ending of the write it sent last. The command on the line ends with it: by
    // that outcome when it was that write, else (another write followed it and its echo was
    // not seen) with no answer.
    std::optional<CommandResult> WriteEnded(const WriteOutcome &outcome);
    // The line can take no command (the port went): the waiting ones, taken off the queue.
    // The one on the line was sent and keeps waiting for the engine's ending.
    std::vector<RemoteCommand> DropWaiting();

private:
    std::deque<RemoteCommand> Queue;
    std::optional<RemoteCommand> Current;
};

// The result of a command that never reached the line.
CommandResult NotSentResult(const RemoteCommand &command, NotSent reason);

} // namespace kv9::mqtt
