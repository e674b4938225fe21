/*
 * Decides which request goes on the line next and which request an incoming frame answers. Next
 * only proposes a request; Sent records it both as the one waited for and as a reply owed. After
 * that either Judge binds a frame to the oldest owed request of its address, or Expire gives up
 * the wait while the debt stays, so a late reply is still recognised. Both update the controller's
 * record, its presence and the round's cursor, or carry the scan forward. The shown controller's
 * own cycle feeds its results in through the Shown methods.
 */
#include "LineSchedule.h"

#include "Frames.h"
#include "PollCycle.h"

#include <algorithm>
#include <utility>

namespace kv9 {

bool ControllerRecord::AllBlocksRead() const
{
    return std::all_of(BlockReadAt.begin(), BlockReadAt.end(),
                       [](const std::optional<Millis> &at) { return at.has_value(); });
}

std::optional<Millis> ControllerRecord::Age(Millis now) const
{
    // This test also makes it safe to dereference every entry below.
    if (!AllBlocksRead())
        return std::nullopt;
    Millis oldest = *BlockReadAt[0];
    for (const auto &at : BlockReadAt)
        oldest = std::min(oldest, *at);
    return now - oldest;
}

std::optional<Millis> ControllerRecord::MedianReplyTime() const
{
    if (ReplyTimeCount == 0)
        return std::nullopt;
    std::array<Millis, ReplyTimesKept> sorted = ReplyTimes;
    // Only the filled entries are sorted; the unused zeros would pull the median down. With an
    // even count the upper middle is taken: of 4 times, the one at index 2.
    const auto end = sorted.begin() + ReplyTimeCount;
    std::sort(sorted.begin(), end);
    return sorted[ReplyTimeCount / 2];
}

void ControllerRecord::AddReplyTime(Millis ms)
{
    ReplyTimes[ReplyTimeNext] = ms;
    // Once 15 times are kept, the next one overwrites the oldest. Order does not matter to the
    // median, which sorts a copy.
    ReplyTimeNext = static_cast<std::uint8_t>((ReplyTimeNext + 1) % ReplyTimesKept);
    if (ReplyTimeCount < ReplyTimesKept)
        ++ReplyTimeCount;
}

bool IsBlockReply(const std::uint8_t *frame, std::size_t length)
{
    // The length is compared first, so the bytes after it are read only from a frame that has
    // them.
    return length == ReadReplyLength && frame[1] == 0x03 && frame[2] == ReadReplyByteCount &&
           CrcMatches(frame, ReadReplyLength - 2);
}

void LineSchedule::SetControllers(const std::vector<std::uint8_t> &addresses)
{
    std::vector<std::uint8_t> wanted = addresses;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<ControllerRecord> kept;
    kept.reserve(wanted.size());
    for (std::uint8_t address : wanted) {
        // Copying the old record keeps registers, counters and presence. Pointers obtained from
        // Record before this call no longer hold once the list is replaced.
        if (const ControllerRecord *old = Record(address)) {
            kept.push_back(*old);
        } else {
            ControllerRecord fresh;
            fresh.Address = address;
            kept.push_back(fresh);
        }
    }
    Controllers = std::move(kept);
    if (Cursor >= Controllers.size())
        Cursor = 0;
}

std::vector<std::uint8_t> LineSchedule::Addresses() const
{
    std::vector<std::uint8_t> list;
    for (const ControllerRecord &r : Controllers)
        list.push_back(r.Address);
    return list;
}

const ControllerRecord *LineSchedule::Record(std::uint8_t address) const
{
    for (const ControllerRecord &r : Controllers) {
        if (r.Address == address)
            return &r;
    }
    return nullptr;
}

ControllerRecord *LineSchedule::Find(std::uint8_t address)
{
    return const_cast<ControllerRecord *>(std::as_const(*this).Record(address));
}

bool LineSchedule::Active() const
{
    if (ScanOn || Waiting)
        return true;
    return std::any_of(Controllers.begin(), Controllers.end(), [this](const ControllerRecord &r) {
        return !ShownAddress || r.Address != *ShownAddress;
    });
}

bool LineSchedule::LineBusy(Millis now) const
{
    // The shown controller's time runs out by itself, but the schedule's own request keeps the
    // line busy even past its deadline, until Judge or Expire clears it.
    return Waiting.has_value() || (ShownBusyUntil && now < *ShownBusyUntil);
}

std::optional<Millis> LineSchedule::BusyUntil() const
{
    if (Waiting)
        return Waiting->Deadline;
    return ShownBusyUntil;
}

std::optional<LineRequest> LineSchedule::Next(Millis now, Millis nextTickAt, Millis window) const
{
    // The whole window and the guard must fit before the tick. With a window of 60 and the tick at
    // 1000, the last moment to send is 925, as 925 + 60 + 15 = 1000.
    if (LineBusy(now) || now + window + TickGuard > nextTickAt)
        return std::nullopt;
    if (ScanOn) {
        int address = ScanNext;
        if (ShownAddress && address == *ShownAddress)
            ++address;
        // A scan goes ahead of the round. When its address still owes a reply, or only the shown
        // one was left, the listed controllers get the line instead.
        if (address <= ScanLast && !Owes(static_cast<std::uint8_t>(address), now))
            return LineRequest{static_cast<std::uint8_t>(address), 0, true, now, now + window};
    }
    const std::size_t n = Controllers.size();
    for (std::size_t k = 0; k < n; ++k) {
        const ControllerRecord &r = Controllers[(Cursor + k) % n];
        if (ShownAddress && r.Address == *ShownAddress)
            continue;
        // An offline controller asked less than 5 s ago is passed over, so its silence does not
        // use up the line time of the others.
        if (r.Status == Presence::Offline && r.LastAskedAt &&
            now - *r.LastAskedAt < OfflineAskEvery)
            continue;
        // A reply still owed would answer this request in its place.
        if (Owes(r.Address, now))
            continue;
        return LineRequest{r.Address, r.NextPhase, false, now, now + window};
    }
    return std::nullopt;
}

void LineSchedule::DropOld(Millis now)
{
    Owed.erase(std::remove_if(Owed.begin(), Owed.end(),
                              [now](const LineRequest &r) { return now - r.SentAt > LateReplyLimit; }),
               Owed.end());
}

bool LineSchedule::Owes(std::uint8_t address, Millis now) const
{
    return std::any_of(Owed.begin(), Owed.end(), [&](const LineRequest &r) {
        // The limit itself still counts as owed, matching DropOld, which removes an entry only
        // when it is older than that.
        return r.Address == address && now - r.SentAt <= LateReplyLimit;
    });
}

void LineSchedule::Sent(const LineRequest &request)
{
    // Waiting ends with the reply or the deadline; the copy in Owed outlives the deadline so that
    // a late reply can find its request.
    Waiting = request;
    Owed.push_back(request);
    if (request.Scan) {
        // Counted from the address really asked, since Next may have stepped over the shown one.
        ScanNext = request.Address + 1;
        return;
    }
    if (ControllerRecord *r = Find(request.Address)) {
        r->LastAskedAt = request.SentAt;
        // The round goes on from here, whatever the controllers before it were due.
        const auto at = std::find_if(Controllers.begin(), Controllers.end(),
                                     [&](const ControllerRecord &c) { return &c == r; });
        // The cursor stays on the controller asked, not the one after it, so its next block
        // follows. MoveOn takes the round further.
        Cursor = std::size_t(at - Controllers.begin());
    }
}

std::optional<Millis> LineSchedule::NextDueAt(Millis now) const
{
    std::optional<Millis> due;
    for (const ControllerRecord &r : Controllers) {
        if (ShownAddress && r.Address == *ShownAddress)
            continue;
        // A controller that is not offline is due at once; an offline one 5 s after it was last
        // asked, but never earlier than now.
        Millis at = now;
        if (r.Status == Presence::Offline && r.LastAskedAt)
            at = std::max(now, *r.LastAskedAt + OfflineAskEvery);
        if (!due || at < *due)
            due = at;
    }
    return due;
}

bool LineSchedule::Claims(std::uint8_t address) const
{
    if (std::any_of(Owed.begin(), Owed.end(), [&](const LineRequest &r) { return r.Address == address; }))
        return true;
    if (ShownAddress && address == *ShownAddress)
        return false;
    return Record(address) != nullptr;
}

void LineSchedule::MoveOn(std::uint8_t address)
{
    // The next controller of the round after this one.
    for (std::size_t i = 0; i < Controllers.size(); ++i) {
        if (Controllers[i].Address == address) {
            Cursor = (i + 1) % Controllers.size();
            return;
        }
    }
}

void LineSchedule::Miss(ControllerRecord &record, std::optional<Presence> &presenceNow)
{
    // Stops at 255, because wrapping to 0 would make a long silent controller look as if it had
    // just answered.
    if (record.Missed < 255)
        ++record.Missed;
    if (record.Missed >= MissesToOffline && record.Status != Presence::Offline) {
        record.Status = Presence::Offline;
        presenceNow = Presence::Offline;
    }
    // A miss ends this controller's turn. NextPhase is left alone, so the same block is asked for
    // when the round comes back.
    MoveOn(record.Address);
}

void LineSchedule::ScanStep()
{
    // Not while its last request still waits for its reply.
    if (Waiting && Waiting->Scan)
        return;
    // The scan is over once ScanNext has passed 247, or when 247 is the only address left and is
    // the shown one, which is not asked.
    if (ScanNext > ScanLast || (ShownAddress && ScanNext == *ShownAddress && ScanNext == ScanLast))
        ScanOn = false;
}

ReplyJudgement LineSchedule::Judge(const std::uint8_t *frame, std::size_t length, Millis now)
{
    ReplyJudgement j;
    if (length == 0)
        return j;
    j.Address = frame[0];
    ControllerRecord *record = Find(frame[0]);
    // Must come before the search, or a request past the limit could be taken for the one this
    // frame answers.
    DropOld(now);
    const auto owed = std::find_if(Owed.begin(), Owed.end(),
                                   [&](const LineRequest &r) { return r.Address == frame[0]; });
    if (owed == Owed.end()) {
        // Never asked for, or later than any reply may be: never stored.
        if (record)
            ++record->Errors;
        return j;
    }
    // The oldest request it can answer is the one it answers: a reply given up on and then come
    // after all answers its own request, and the reply to the request after it is still to come.
    const LineRequest request = *owed;
    Owed.erase(owed);
    // A late reply matches an owed request but not the one waited for, so the current wait goes on
    // undisturbed.
    const bool wasWaiting =
        Waiting && Waiting->Address == request.Address && Waiting->SentAt == request.SentAt;
    if (wasWaiting)
        Waiting.reset();
    const bool good = IsBlockReply(frame, length);
    j.Scan = request.Scan;
    j.ReplyTime = now - request.SentAt;
    if (request.Scan) {
        j.Verdict = good ? ReplyVerdict::Found : ReplyVerdict::Bad;
        if (good && std::find(Found.begin(), Found.end(), frame[0]) == Found.end())
            Found.push_back(frame[0]);
        // Works only after Waiting was cleared above, as ScanStep does nothing while a scan
        // request is out.
        ScanStep();
        return j;
    }
    if (!record) // taken off the list while its request was out
        return j;
    j.Phase = request.Phase;
    if (!good) {
        ++record->Errors;
        // 0x83 is function 03 with the error bit set. The code in the third byte is passed on only
        // when the CRC over the first three bytes holds.
        const bool exception = length == ExceptionLength && frame[1] == 0x83 && CrcMatches(frame, 3);
        j.Verdict = exception ? ReplyVerdict::Exception : ReplyVerdict::Bad;
        j.Code = exception ? frame[2] : 0;
        // A request given up on was counted as missed then.
        if (wasWaiting)
            Miss(*record, j.PresenceNow);
        return j;
    }
    const std::uint8_t phase = request.Phase;
    const int first = ReadBlockStart[phase];
    // Data starts at byte 3, high byte first: 1 and 44 give 1 * 256 + 44 = 300. Slots of the block
    // beyond the kept ones are not stored.
    for (int k = 0; k < ReadBlockKept[phase]; ++k)
        record->Registers[first + k] = frame[3 + 2 * k] * 256 + frame[4 + 2 * k];
    record->BlockReadAt[phase] = now;
    record->AddReplyTime(*j.ReplyTime);
    ++record->Replies;
    record->Missed = 0;
    if (record->Status != Presence::Online) {
        record->Status = Presence::Online;
        j.PresenceNow = Presence::Online;
    }
    j.Verdict = ReplyVerdict::Stored;
    // A controller's four blocks are read one after another, so its values are of one moment;
    // then the round moves on.
    record->NextPhase = static_cast<std::uint8_t>((phase + 1) % ReadBlockStart.size());
    // Phase 0 comes round again after block 3, which means the controller's turn is complete.
    if (record->NextPhase == 0)
        MoveOn(record->Address);
    return j;
}

std::optional<ExpiryJudgement> LineSchedule::Expire(Millis now)
{
    if (!Waiting || now < Waiting->Deadline)
        return std::nullopt;
    ExpiryJudgement e{*Waiting, std::nullopt};
    // Only the wait is cleared; the entry in Owed remains for a late reply. Clearing comes before
    // ScanStep, which would otherwise return at once.
    Waiting.reset();
    if (e.Request.Scan) {
        ScanStep();
        return e;
    }
    if (ControllerRecord *r = Find(e.Request.Address)) {
        ++r->NoReplies;
        Miss(*r, e.PresenceNow);
    }
    return e;
}

void LineSchedule::ShownBlockStored(std::uint8_t address, std::uint8_t phase,
                                    const std::array<std::int32_t, PanelState::RegisterCount> &registers,
                                    Millis now, std::optional<Millis> replyTime)
{
    ControllerRecord *r = Find(address);
    // Besides unlisted addresses, this keeps a phase outside the block tables from being used as
    // an index.
    if (!r || phase >= ReadBlockStart.size())
        return;
    const int first = ReadBlockStart[phase];
    for (int k = 0; k < ReadBlockKept[phase]; ++k)
        r->Registers[first + k] = registers[first + k];
    r->BlockReadAt[phase] = now;
    ++r->Replies;
    r->Missed = 0;
    r->Status = Presence::Online;
    if (replyTime)
        r->AddReplyTime(*replyTime);
}

void LineSchedule::ShownError(std::uint8_t address)
{
    if (ControllerRecord *r = Find(address))
        ++r->Errors;
}

void LineSchedule::ShownLink(std::uint8_t address, bool up)
{
    // Only the status changes. An offline controller never asked by the schedule has no
    // LastAskedAt, so Next does not hold it back if it stops being the shown one.
    if (ControllerRecord *r = Find(address))
        r->Status = up ? Presence::Online : Presence::Offline;
}

void LineSchedule::StartScan()
{
    ScanOn = true;
    ScanNext = ScanFirst;
    Found.clear();
}

void LineSchedule::CancelScan()
{
    // A scan request already out stays in Waiting and Owed, so its reply is still judged as a
    // scan's and can be added to Found.
    ScanOn = false;
}

int LineSchedule::ScanAsked() const
{
    if (!ScanOn)
        return ScanTotal();
    int asked = ScanNext - ScanFirst;
    // A request out is not answered yet.
    if (Waiting && Waiting->Scan)
        --asked;
    // A scan restarted while a request of the previous one is out would give 0 - 1, hence the
    // floor at 0.
    return std::max(asked, 0);
}

} // namespace kv9
