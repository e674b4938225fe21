#pragma once

// What goes on a line with several controllers besides the shown one's cycle, and what its
// replies belong to. The shown controller keeps its four-block cycle on the poll clock, judged
// by the poll cycle's rules; the others (the overview's) are asked in the line's idle time
// between its exchanges, one request on the line at a time, each for the next of the same four
// blocks with a short reply window. A controller that misses two requests in a row is offline
// and asked only every 5 s until it answers again. A scan asks every address once for block 0.

#include "PanelState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv9 {

enum class Presence { Unknown, Online, Offline };

// Everything known of one controller of the line.
struct ControllerRecord
{
    std::uint8_t Address = 0;
    // Its registers as last read, kept slots only, as in the panel's register image.
    std::array<std::int32_t, PanelState::RegisterCount> Registers{};
    // When each block was last read; none until it was.
    std::array<std::optional<Millis>, 4> BlockReadAt{};
    Presence Status = Presence::Unknown;
    // The block it is asked for next, and requests in a row without a good reply.
    std::uint8_t NextPhase = 0;
    std::uint8_t Missed = 0;
    std::optional<Millis> LastAskedAt;
    std::uint32_t Replies = 0;   // good replies
    std::uint32_t Errors = 0;    // replies that were not good ones: bad CRC, exception, foreign
    std::uint32_t NoReplies = 0; // requests given up unanswered
    // The latest reply times, for their median.
    static constexpr int ReplyTimesKept = 15;
    std::array<Millis, ReplyTimesKept> ReplyTimes{};
    std::uint8_t ReplyTimeCount = 0;
    std::uint8_t ReplyTimeNext = 0;

    bool AllBlocksRead() const;
    // The age of its oldest block at `now`; none until every block was read.
    std::optional<Millis> Age(Millis now) const;
    std::optional<Millis> MedianReplyTime() const;
    void AddReplyTime(Millis ms);
};

// A request the schedule put on the line.
struct LineRequest
{
    std::uint8_t Address = 0;
    std::uint8_t Phase = 0; // block 0..3
    bool Scan = false;
    Millis SentAt = 0;
    Millis Deadline = 0; // given up when no reply has come by then
};

enum class ReplyVerdict {
    Stored,    // a good reply, stored in its controller's record
    Found,     // a scan's request had a well-formed KV9 reply
    Exception, // an exception reply; Code holds its code
    Bad,       // bound to the request, but not a good reply (CRC, byte count, function)
    Unbound,   // nothing of the schedule's was waiting for it: dropped
};

struct ReplyJudgement
{
    ReplyVerdict Verdict = ReplyVerdict::Unbound;
    std::uint8_t Address = 0;
    std::optional<std::uint8_t> Phase;
    std::optional<Millis> ReplyTime;
    std::uint8_t Code = 0;
    bool Scan = false;
    // The controller's presence changed to this.
    std::optional<Presence> PresenceNow;
};

struct ExpiryJudgement
{
    LineRequest Request;
    std::optional<Presence> PresenceNow;
};

class LineSchedule
{
public:
    static constexpr std::uint8_t MissesToOffline = 2;
    static constexpr Millis OfflineAskEvery = 5000;
    // An exchange of the schedule's must end this long before the shown controller's next tick,
    // so that the tick's request never finds the line taken.
    static constexpr Millis TickGuard = 15;
    // A reply may still come this long after its request, past its window: it is bound to that
    // request (replies keep the order of their requests), never to a later one.
    static constexpr Millis LateReplyLimit = 2000;
    static constexpr std::uint8_t ScanFirst = 1;
    static constexpr std::uint8_t ScanLast = 247;

    // The listed controllers, any order; a controller kept keeps its record.
    void SetControllers(const std::vector<std::uint8_t> &addresses);
    std::vector<std::uint8_t> Addresses() const;
    const std::vector<ControllerRecord> &Records() const { return Controllers; }
    const ControllerRecord *Record(std::uint8_t address) const;

    // The controller on the panel, polled by its own cycle and skipped here.
    void SetShown(std::optional<std::uint8_t> address) { ShownAddress = address; }
    std::optional<std::uint8_t> Shown() const { return ShownAddress; }
    // Anything besides the shown controller's cycle: another listed controller, or a scan.
    bool Active() const;

    // The shown controller's read is on the line until its reply or `window` from now.
    void ShownReadSent(Millis now, Millis window) { ShownBusyUntil = now + window; }
    void ShownAnswered() { ShownBusyUntil.reset(); }
    // The schedule's own request awaiting its reply.
    const std::optional<LineRequest> &Outstanding() const { return Waiting; }
    bool LineBusy(Millis now) const;
    // When what is on the line is given up at the latest; none when nothing is.
    std::optional<Millis> BusyUntil() const;

    // The request to put on the line now, or none: the line is busy, the shown controller's
    // tick at `nextTickAt` is too close for a reply `window`, or nothing is due. The caller
    // sends it and calls Sent; one the port refused is simply not Sent.
    std::optional<LineRequest> Next(Millis now, Millis nextTickAt, Millis window) const;
    void Sent(const LineRequest &request);
    // When nothing is due now: when an offline controller is due to be asked again.
    std::optional<Millis> NextDueAt(Millis now) const;
    // A request to `request.Address` whose reply may still come, sent by another part of the
    // line (the shown controller's cycle before a switch away from it).
    void AddOwed(const LineRequest &request) { Owed.push_back(request); }
    // Whether a reply from `address` is still owed.
    bool Owes(std::uint8_t address, Millis now) const;

    // Whether a frame from `address` is the schedule's to judge, not the shown cycle's: the
    // listed controllers other than the shown one, the address a scan is asking, and any address
    // that owes the schedule a reply (the shown one too, just after a switch to it).
    bool Claims(std::uint8_t address) const;
    // One whole frame (or the rest of a delivery) from a claimed address, at `now`.
    ReplyJudgement Judge(const std::uint8_t *frame, std::size_t length, Millis now);
    // The outstanding request once `now` is past its deadline: a miss.
    std::optional<ExpiryJudgement> Expire(Millis now);

    // The shown controller's blocks as its own cycle stored them, so that its record stays
    // current for the overview and for a switch back to it.
    void ShownBlockStored(std::uint8_t address, std::uint8_t phase,
                          const std::array<std::int32_t, PanelState::RegisterCount> &registers,
                          Millis now, std::optional<Millis> replyTime);
    // A reply of the shown controller that was not a good one.
    void ShownError(std::uint8_t address);
    // The shown controller's link as its own cycle judges it (lost, back).
    void ShownLink(std::uint8_t address, bool up);

    // The scan: every address from ScanFirst to ScanLast but the shown one, asked once.
    void StartScan();
    void CancelScan();
    bool Scanning() const { return ScanOn; }
    // Addresses asked so far (the shown one counts as asked), of ScanLast - ScanFirst + 1.
    int ScanAsked() const;
    static constexpr int ScanTotal() { return ScanLast - ScanFirst + 1; }
    const std::vector<std::uint8_t> &ScanFound() const { return Found; }

private:
    ControllerRecord *Find(std::uint8_t address);
    void Miss(ControllerRecord &record, std::optional<Presence> &presenceNow);
    void MoveOn(std::uint8_t address);
    void ScanStep();
    void DropOld(Millis now);

    std::vector<ControllerRecord> Controllers;
    std::optional<std::uint8_t> ShownAddress;
    std::optional<Millis> ShownBusyUntil;
    std::optional<LineRequest> Waiting;
    // Requests whose replies may still come, oldest first: the one Waiting, and those given up
    // within LateReplyLimit.
    std::vector<LineRequest> Owed;
    // Where the round of the listed controllers goes on.
    std::size_t Cursor = 0;
    bool ScanOn = false;
    int ScanNext = ScanFirst;
    std::vector<std::uint8_t> Found;
};

// Whether a read reply of `length` bytes is a well-formed reply of a KV9 controller to a read
// of one of the panel's blocks: function 03, 20 data bytes, a CRC that holds.
bool IsBlockReply(const std::uint8_t *frame, std::size_t length);

} // namespace kv9
