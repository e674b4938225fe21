#include "LineSchedule.h"

#include "ReplyBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using kv9::LineRequest;
using kv9::LineSchedule;
using kv9::Millis;
using kv9::Presence;
using kv9::ReplyVerdict;

constexpr Millis kWindow = 60;
constexpr Millis kFarTick = 1'000'000;

// A schedule with the shown controller 1 and the overview's `others`.
LineSchedule WithControllers(std::vector<std::uint8_t> others)
{
    LineSchedule plan;
    others.push_back(1);
    plan.SetControllers(others);
    plan.SetShown(1);
    return plan;
}

// Puts the next request on the line at `now` and returns it.
LineRequest SendNext(LineSchedule &plan, Millis now)
{
    const auto request = plan.Next(now, kFarTick, kWindow);
    EXPECT_TRUE(request.has_value());
    if (!request)
        return {};
    plan.Sent(*request);
    return *request;
}

kv9::ReplyJudgement Answer(LineSchedule &plan, const std::vector<std::uint8_t> &frame, Millis now)
{
    return plan.Judge(frame.data(), frame.size(), now);
}

TEST(LineScheduleNext, AsksEachOtherControllerForItsFourBlocksInTurnAndSkipsTheShownOne)
{
    LineSchedule plan = WithControllers({2, 3});
    std::vector<std::pair<int, int>> asked;
    Millis now = 0;
    for (int i = 0; i < 9; ++i) {
        const LineRequest r = SendNext(plan, now);
        asked.emplace_back(r.Address, r.Phase);
        EXPECT_EQ(r.Deadline, now + kWindow);
        EXPECT_EQ(Answer(plan, GoodReply(TaggedValues(r.Phase), r.Address), now + 30).Verdict,
                  ReplyVerdict::Stored);
        now += 40;
    }
    const std::vector<std::pair<int, int>> expected{{2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0},
                                                    {3, 1}, {3, 2}, {3, 3}, {2, 0}};
    EXPECT_EQ(asked, expected);
}

TEST(LineScheduleNext, NeverPutsASecondRequestOnTheLineNorOneThatWouldMeetTheTick)
{
    LineSchedule plan = WithControllers({2});
    // The shown controller's read is on the line until its reply or its window.
    plan.ShownReadSent(100, kWindow);
    EXPECT_FALSE(plan.Next(120, kFarTick, kWindow));
    EXPECT_TRUE(plan.Next(160, kFarTick, kWindow));
    plan.ShownAnswered();
    EXPECT_TRUE(plan.Next(120, kFarTick, kWindow));
    // The request, its window and the guard must all end before the tick.
    const Millis tick = 1000;
    EXPECT_TRUE(plan.Next(tick - kWindow - LineSchedule::TickGuard, tick, kWindow));
    EXPECT_FALSE(plan.Next(tick - kWindow - LineSchedule::TickGuard + 1, tick, kWindow));
    // One of its own outstanding: nothing more until it is answered or given up.
    SendNext(plan, 200);
    EXPECT_FALSE(plan.Next(210, kFarTick, kWindow));
    EXPECT_FALSE(plan.Expire(259));
    ASSERT_TRUE(plan.Expire(260));
    // Given up, but its reply may still come: 2 is not asked again until it does or is too late.
    EXPECT_FALSE(plan.Next(260, kFarTick, kWindow));
    EXPECT_TRUE(plan.Next(200 + LineSchedule::LateReplyLimit + 1, kFarTick, kWindow));
}

TEST(LineScheduleBinding, AReplyGivenUpOnIsBoundToItsOwnRequestNeverToTheNextOne)
{
    LineSchedule plan = WithControllers({2, 3});
    const LineRequest first = SendNext(plan, 0);
    ASSERT_EQ(first.Address, 2);
    ASSERT_EQ(first.Phase, 0);
    ASSERT_TRUE(plan.Expire(first.Deadline));
    // While 2 owes that reply, the line goes on with 3.
    const LineRequest other = SendNext(plan, 100);
    EXPECT_EQ(other.Address, 3);
    ASSERT_TRUE(plan.Expire(other.Deadline));
    // 2's late reply to block 0 lands in block 0.
    auto j = Answer(plan, GoodReply(TaggedValues(1), 2), 170);
    EXPECT_EQ(j.Verdict, ReplyVerdict::Stored);
    EXPECT_EQ(j.Phase, 0);
    EXPECT_EQ(j.ReplyTime, 170);
    EXPECT_EQ(plan.Record(2)->Registers[0], 100);
    EXPECT_EQ(plan.Record(2)->Status, Presence::Online);
    // Now 2 is asked for block 1, and its reply is block 1's, stored there.
    const LineRequest second = SendNext(plan, 200);
    EXPECT_EQ(second.Address, 2);
    EXPECT_EQ(second.Phase, 1);
    j = Answer(plan, GoodReply(TaggedValues(2), 2), 230);
    EXPECT_EQ(j.Phase, 1);
    EXPECT_EQ(plan.Record(2)->Registers[10], 200);
    EXPECT_EQ(plan.Record(2)->Registers[0], 100);
}

TEST(LineScheduleBinding, AReplyLaterThanTheLimitIsDropped)
{
    LineSchedule plan = WithControllers({2});
    const LineRequest r = SendNext(plan, 0);
    ASSERT_TRUE(plan.Expire(r.Deadline));
    EXPECT_EQ(Answer(plan, GoodReply({}, 2), LineSchedule::LateReplyLimit + 1).Verdict,
              ReplyVerdict::Unbound);
    EXPECT_FALSE(plan.Record(2)->BlockReadAt[0]);
}

TEST(LineScheduleBinding, RepliesOwedByTheControllerShownBeforeAreClaimedAndBoundToThoseReads)
{
    LineSchedule plan = WithControllers({2});
    // The panel switched from 2 to 1 while 2 owed its cycle the reply to a read of block 3.
    plan.AddOwed({2, 3, false, 0, 0});
    plan.SetShown(1);
    EXPECT_FALSE(plan.Next(100, kFarTick, kWindow));
    const auto j = Answer(plan, GoodReply(TaggedValues(5), 2), 120);
    EXPECT_EQ(j.Verdict, ReplyVerdict::Stored);
    EXPECT_EQ(j.Phase, 3);
    EXPECT_EQ(plan.Record(2)->Registers[35], 500);
    // And the shown one claims a reply it owes the schedule, from before it was shown.
    LineSchedule other = WithControllers({2});
    const LineRequest r = SendNext(other, 0);
    ASSERT_EQ(r.Address, 2);
    other.SetShown(2);
    EXPECT_TRUE(other.Claims(2));
    Answer(other, GoodReply({}, 2), 30);
    EXPECT_FALSE(other.Claims(2));
}

TEST(LineScheduleNext, NothingWithoutOtherControllers)
{
    LineSchedule plan = WithControllers({});
    EXPECT_FALSE(plan.Active());
    EXPECT_FALSE(plan.Next(0, kFarTick, kWindow));
    plan.SetShown(7); // controller 1 is now one of the others
    EXPECT_TRUE(plan.Active());
    EXPECT_EQ(plan.Next(0, kFarTick, kWindow)->Address, 1);
}

TEST(LineSchedulePresence, TwoMissesMakeAControllerOfflineAskedOnlyEveryFiveSeconds)
{
    LineSchedule plan = WithControllers({2, 3});
    std::vector<std::optional<Presence>> changes;
    Millis now = 0;
    std::vector<int> askedOf2;
    // Controller 2 is silent; 3 answers every time.
    while (now < 12'000) {
        const auto r = plan.Next(now, kFarTick, kWindow);
        if (!r) {
            now += 10;
            continue;
        }
        plan.Sent(*r);
        if (r->Address == 2) {
            askedOf2.push_back(int(now));
            const auto e = plan.Expire(now + kWindow);
            ASSERT_TRUE(e);
            changes.push_back(e->PresenceNow);
            now += kWindow;
        } else {
            Answer(plan, GoodReply(TaggedValues(r->Phase), 3), now + 30);
            now += 40;
        }
    }
    const kv9::ControllerRecord *two = plan.Record(2);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->Status, Presence::Offline);
    ASSERT_GE(changes.size(), 2u);
    EXPECT_FALSE(changes[0]);
    EXPECT_EQ(changes[1], Presence::Offline);
    // Once offline it is asked at most once per 5 s.
    for (std::size_t i = 2; i < askedOf2.size(); ++i)
        EXPECT_GE(askedOf2[i] - askedOf2[i - 1], LineSchedule::OfflineAskEvery);
    EXPECT_LE(askedOf2.size(), 5u);
    EXPECT_EQ(two->NoReplies, askedOf2.size());
    // Meanwhile 3 was read again and again.
    EXPECT_GT(plan.Record(3)->Replies, 100u);
    EXPECT_EQ(plan.Record(3)->Status, Presence::Online);

    // Its first good reply brings it back at once.
    const Millis due = *plan.NextDueAt(now);
    const auto r = plan.Next(due, kFarTick, kWindow);
    ASSERT_TRUE(r);
    plan.Sent(*r);
    if (r->Address == 2) {
        EXPECT_EQ(Answer(plan, GoodReply(TaggedValues(r->Phase), 2), due + 30).PresenceNow,
                  Presence::Online);
    }
}

TEST(LineScheduleBinding, ARepliesIsStoredOnlyUnderTheControllerAndBlockItAnswers)
{
    LineSchedule plan = WithControllers({2, 3});
    const LineRequest r = SendNext(plan, 0);
    ASSERT_EQ(r.Address, 2);
    // Another controller talking meanwhile is dropped and leaves 2's request waiting.
    auto j = Answer(plan, GoodReply(TaggedValues(9), 3), 10);
    EXPECT_EQ(j.Verdict, ReplyVerdict::Unbound);
    EXPECT_EQ(plan.Record(3)->Errors, 1u);
    EXPECT_FALSE(plan.Record(3)->BlockReadAt[0]);
    ASSERT_TRUE(plan.Outstanding());
    j = Answer(plan, GoodReply(TaggedValues(4), 2), 25);
    EXPECT_EQ(j.Verdict, ReplyVerdict::Stored);
    EXPECT_EQ(j.Phase, 0);
    EXPECT_EQ(j.ReplyTime, 25);
    EXPECT_EQ(plan.Record(2)->Registers[0], 400);
    EXPECT_EQ(plan.Record(2)->Registers[9], 409);
    EXPECT_EQ(plan.Record(2)->BlockReadAt[0], 25);
    EXPECT_EQ(plan.Record(3)->Registers[0], 0);
    // A second copy of the reply finds nothing waiting.
    EXPECT_EQ(Answer(plan, GoodReply(TaggedValues(5), 2), 30).Verdict, ReplyVerdict::Unbound);
    EXPECT_EQ(plan.Record(2)->Registers[0], 400);

    // Block 1 keeps six registers, as the panel does.
    const LineRequest r1 = SendNext(plan, 100);
    ASSERT_EQ(r1.Phase, 1);
    Answer(plan, GoodReply(TaggedValues(7), 2), 130);
    EXPECT_EQ(plan.Record(2)->Registers[15], 705);
    EXPECT_EQ(plan.Record(2)->Registers[16], 0);
}

struct BadReplyCase
{
    const char *name;
    std::vector<std::uint8_t> frame;
    ReplyVerdict verdict;
    std::uint8_t code;
};

void PrintTo(const BadReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<std::uint8_t> Corrupted(std::vector<std::uint8_t> frame)
{
    frame[10] ^= 0x01;
    return frame;
}

class LineScheduleBadReplies : public testing::TestWithParam<BadReplyCase>
{
};

TEST_P(LineScheduleBadReplies, EndTheExchangeAsAMissAndStoreNothing)
{
    const BadReplyCase &c = GetParam();
    LineSchedule plan = WithControllers({2});
    SendNext(plan, 0);
    const auto j = Answer(plan, c.frame, 20);
    EXPECT_EQ(j.Verdict, c.verdict);
    EXPECT_EQ(j.Code, c.code);
    EXPECT_FALSE(plan.Outstanding());
    const kv9::ControllerRecord *two = plan.Record(2);
    EXPECT_EQ(two->Errors, 1u);
    EXPECT_EQ(two->Missed, 1);
    EXPECT_FALSE(two->BlockReadAt[0]);
    EXPECT_EQ(two->NextPhase, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LineScheduleBadReplies,
    testing::Values(BadReplyCase{"BadCrc", Corrupted(GoodReply({}, 2)), ReplyVerdict::Bad, 0},
                    BadReplyCase{"WrongByteCount",
                                 Sealed({2, 0x03, 18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0}),
                                 ReplyVerdict::Bad, 0},
                    BadReplyCase{"Exception", Sealed({2, 0x83, 0x02}), ReplyVerdict::Exception, 2},
                    BadReplyCase{"Echo", Sealed({2, 0x06, 0, 36, 0, 1}), ReplyVerdict::Bad, 0}),
    [](const testing::TestParamInfo<BadReplyCase> &info) { return std::string(info.param.name); });

TEST(LineScheduleBinding, ClaimsTheOtherControllersAndTheScannedAddressNeverTheShownOne)
{
    LineSchedule plan = WithControllers({2});
    EXPECT_FALSE(plan.Claims(1));
    EXPECT_TRUE(plan.Claims(2));
    EXPECT_FALSE(plan.Claims(9));
    plan.StartScan();
    const LineRequest r = SendNext(plan, 0);
    EXPECT_TRUE(r.Scan);
    EXPECT_EQ(r.Address, 2); // 1 is shown
    EXPECT_EQ(r.Phase, 0);
    plan.Expire(r.Deadline);
    const LineRequest r3 = SendNext(plan, 100);
    EXPECT_EQ(r3.Address, 3);
    EXPECT_TRUE(plan.Claims(3));
    EXPECT_FALSE(plan.Claims(4));
}

TEST(LineScheduleScan, AsksEveryAddressOnceAndFindsExactlyTheAnsweringOnes)
{
    LineSchedule plan;
    plan.SetShown(5);
    plan.StartScan();
    EXPECT_TRUE(plan.Active());
    std::vector<int> asked;
    Millis now = 0;
    while (plan.Scanning()) {
        const LineRequest r = SendNext(plan, now);
        asked.push_back(r.Address);
        if (r.Address == 3 || r.Address == 200) {
            EXPECT_EQ(Answer(plan, GoodReply({}, r.Address), now + 20).Verdict, ReplyVerdict::Found);
        } else if (r.Address == 9) {
            // Something answers at 9, but not as a KV9 controller does.
            EXPECT_EQ(Answer(plan, Sealed({9, 0x83, 0x01}), now + 20).Verdict, ReplyVerdict::Bad);
        } else {
            ASSERT_TRUE(plan.Expire(r.Deadline));
        }
        now += 100;
        ASSERT_LT(asked.size(), 300u);
    }
    EXPECT_EQ(asked.size(), 246u);
    EXPECT_EQ(asked.front(), 1);
    EXPECT_EQ(asked.back(), 247);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 5), 0);
    EXPECT_EQ(plan.ScanFound(), (std::vector<std::uint8_t>{3, 200}));
    EXPECT_EQ(plan.ScanAsked(), LineSchedule::ScanTotal());
    EXPECT_FALSE(plan.Active());
}

TEST(LineScheduleScan, CancelStopsAskingAndTheOverviewGoesOn)
{
    LineSchedule plan = WithControllers({2});
    plan.StartScan();
    const LineRequest first = SendNext(plan, 0);
    EXPECT_TRUE(first.Scan);
    // The shown controller, 1, counts as asked; 2's request is not answered yet.
    EXPECT_EQ(plan.ScanAsked(), 1);
    plan.Expire(first.Deadline);
    EXPECT_EQ(plan.ScanAsked(), 2);
    plan.CancelScan();
    EXPECT_FALSE(plan.Scanning());
    // 2 may still answer the scan's request; once that is too late, the overview asks it.
    const LineRequest next = SendNext(plan, LineSchedule::LateReplyLimit + 1);
    EXPECT_FALSE(next.Scan);
    EXPECT_EQ(next.Address, 2);
}

TEST(LineScheduleRecords, KeepTheShownControllersBlocksAgesAndReplyTimes)
{
    LineSchedule plan = WithControllers({2});
    std::array<std::int32_t, kv9::PanelState::RegisterCount> image{};
    image[35] = 1234;
    image[44] = 7;
    image[0] = 99; // of block 0, not stored with block 3
    plan.ShownBlockStored(1, 3, image, 1000, 42);
    const kv9::ControllerRecord *one = plan.Record(1);
    EXPECT_EQ(one->Registers[35], 1234);
    EXPECT_EQ(one->Registers[44], 7);
    EXPECT_EQ(one->Registers[0], 0);
    EXPECT_EQ(one->Status, Presence::Online);
    EXPECT_FALSE(one->Age(1000));
    for (std::uint8_t phase = 0; phase < 3; ++phase)
        plan.ShownBlockStored(1, phase, image, 1500 + phase * 500, 40 + phase);
    EXPECT_EQ(one->Age(3000), 2000); // block 3, read at 1000, is the oldest
    // 42, 40, 41, 42: of an even count the upper middle one.
    EXPECT_EQ(one->MedianReplyTime(), 42);
    plan.ShownLink(1, false);
    EXPECT_EQ(one->Status, Presence::Offline);
    // Changing the list keeps the records of the controllers kept.
    plan.SetControllers({1, 4});
    EXPECT_EQ(plan.Record(1)->Registers[35], 1234);
    EXPECT_FALSE(plan.Record(2));
    EXPECT_TRUE(plan.Record(4));
}

TEST(LineScheduleRecords, MedianOfTheLatestReplyTimes)
{
    kv9::ControllerRecord r;
    EXPECT_FALSE(r.MedianReplyTime());
    for (Millis t : {30, 10, 20})
        r.AddReplyTime(t);
    EXPECT_EQ(r.MedianReplyTime(), 20);
    // Only the latest are kept: old slow ones fall out.
    for (int i = 0; i < kv9::ControllerRecord::ReplyTimesKept; ++i)
        r.AddReplyTime(500);
    EXPECT_EQ(r.MedianReplyTime(), 500);
}

} // namespace
