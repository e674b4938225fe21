/*
 * Feeds TrafficCounters made-up events and checks what it adds up. Events come by two roads: poll
 * ticks, reads and deliveries of pieces for the shown controller, and requests, judged replies and
 * expiries for the schedule. Both roads end in the same totals for the line and in counters kept
 * per address. Order matters on the first road, because a tick is judged only when the next
 * PollTick closes it. Times are plain numbers passed in, so no test waits for a clock.
 */
#include "TrafficCounters.h"

#include "ReplyBuilder.h"
#include "Writes.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A good reply to a read sent at the given time. The counters take the reply time as the moment of
// delivery less this one.
kv9::Piece Stored(kv9::Millis sentAt)
{
    kv9::Piece p;
    p.Kind = kv9::PieceKind::Stored;
    p.Phase = 0;
    p.RequestSentAt = sentAt;
    return p;
}

// Leaves Phase empty; a test that needs the reply bound to the read of its tick sets it
// afterwards.
kv9::Piece Bad(kv9::PieceKind kind)
{
    kv9::Piece p;
    p.Kind = kind;
    return p;
}

// A delivery of one-byte pieces, each from the address given: the counters read a piece's address
// from its first byte.
struct Delivered
{
    // The pieces hold offsets into these bytes, so the two are kept and passed on together.
    std::vector<std::uint8_t> Bytes;
    kv9::ReceiveOutcome Outcome;
};

Delivered From(std::initializer_list<std::pair<std::uint8_t, kv9::Piece>> pieces)
{
    Delivered d;
    // Taken by value on purpose: the elements of an initializer_list are const, and the piece's
    // place is written below.
    for (auto [address, piece] : pieces) {
        // Read before the address is appended, so the offset is the index that address is about to
        // get.
        piece.Offset = d.Bytes.size();
        piece.Length = 1;
        d.Bytes.push_back(address);
        d.Outcome.Pieces.push_back(piece);
    }
    return d;
}

void Deliver(kv9::TrafficCounters &c, const Delivered &d, kv9::Millis at)
{
    c.Delivery(d.Bytes.data(), d.Bytes.size(), d.Outcome, at);
}

TEST(TrafficCounters, MedianAndWorstReplyTimeOverAllGoodReplies)
{
    kv9::TrafficCounters c;
    // With no replies the median is empty and not 0, which would look like a very fast reply.
    EXPECT_FALSE(c.MedianReplyMs());
    const kv9::Millis times[] = {120, 110, 400, 115, 130};
    kv9::Millis t = 0;
    for (kv9::Millis ms : times) {
        c.ReadSent(1);
        Deliver(c, From({{1, Stored(t)}}), t + ms);
        t += 500;
    }
    EXPECT_EQ(c.LastReplyMs(), 130.0);
    // In order the times are 110, 115, 120, 130 and 400, so the middle one is 120 and the outlier
    // shows only in the worst.
    EXPECT_EQ(c.MedianReplyMs(), 120.0);
    EXPECT_EQ(c.WorstReplyMs(), 400.0);
    c.ReadSent(1);
    Deliver(c, From({{1, Stored(t)}}), t + 125);
    // 125 makes it six times with 120 and 125 in the middle, so the median is (120 + 125) / 2.
    EXPECT_EQ(c.MedianReplyMs(), 122.5) << "an even count takes the mean of the middle two";
    EXPECT_EQ(c.GoodReplies(), 6u);
}

TEST(TrafficCounters, BadRepliesByKindTicksWithoutAnswerAndWriteEnds)
{
    kv9::TrafficCounters c;
    // Tick 1: read, answered with a bad CRC. Tick 2: read, no answer. Tick 3: read, answered.
    c.PollTick();
    c.ReadSent(1);
    kv9::Piece badCrc = Bad(kv9::PieceKind::BadCrc);
    badCrc.Phase = 0;
    Deliver(c, From({{1, badCrc}}), 100);
    // Closes tick 1. Its reply had a bad checksum but still counts as an answer, since something
    // came back for the read.
    c.PollTick();
    c.ReadSent(1);
    c.PollTick();
    // The PollTick just before closed tick 2, where nothing was delivered.
    EXPECT_EQ(c.TicksWithoutAnswer(), 1u);
    c.ReadSent(1);
    Deliver(c,
            From({{1, Stored(1000)}, {2, Bad(kv9::PieceKind::WrongAddress)},
                  {1, Bad(kv9::PieceKind::ReadException)}}),
            1100);
    c.PollTick();
    EXPECT_EQ(c.TicksWithoutAnswer(), 1u);
    // A late reply is no answer to the read of its tick.
    c.ReadSent(1);
    Deliver(c, From({{1, Bad(kv9::PieceKind::Late)}}), 1600);
    // Closes the tick that received only the late reply, which brings the count to 2.
    c.PollTick();
    EXPECT_EQ(c.TicksWithoutAnswer(), 2u);

    c.WriteSent();
    // Each outcome is handed over directly; the counters do not ask for a WriteSent before each
    // end.
    c.WriteEnded({kv9::WriteEnd::Confirmed, 4, 1, 0, {}});
    c.WriteEnded({kv9::WriteEnd::Refused, 4, 1, 2, {}});
    c.WriteEnded({kv9::WriteEnd::NoAnswer, 4, 1, 0, {}});
    c.WriteEnded({kv9::WriteEnd::NotSent, 4, 1, 0, kv9::NotSentReason::PortClosed});
    c.WriteEnded({kv9::WriteEnd::NotSent, 4, 1, 0, kv9::NotSentReason::OutOfRange});

    // The four reads. The write reported by WriteSent is not among them.
    EXPECT_EQ(c.Requests(), 4u);
    EXPECT_EQ(c.Count(kv9::PieceKind::BadCrc), 1u);
    EXPECT_EQ(c.Count(kv9::PieceKind::WrongAddress), 1u);
    EXPECT_EQ(c.Count(kv9::PieceKind::ReadException), 1u);
    EXPECT_EQ(c.Count(kv9::PieceKind::Late), 1u);
    // One each of bad checksum, wrong address, exception and late reply. An exception is an answer
    // to its tick and yet no good reply.
    EXPECT_EQ(c.BadReplies(), 4u);
    EXPECT_EQ(c.GoodReplies(), 1u);
    EXPECT_EQ(c.Writes(kv9::WriteEnd::Confirmed), 1u);
    EXPECT_EQ(c.Writes(kv9::WriteEnd::Refused), 1u);
    EXPECT_EQ(c.Writes(kv9::WriteEnd::NoAnswer), 1u);
    // Unsent writes share one count, whatever their reason.
    EXPECT_EQ(c.Writes(kv9::WriteEnd::NotSent), 2u);

    c.Reset();
    EXPECT_EQ(c.Requests(), 0u);
    EXPECT_EQ(c.BadReplies(), 0u);
    EXPECT_FALSE(c.WorstReplyMs());
}

TEST(TrafficCounters, ReplyTimesPastTheGiveUpBoundStayBounded)
{
    kv9::TrafficCounters c;
    Deliver(c, From({{1, Stored(0)}}), 5'000'000);
    // The reply time would be 5'000'000 ms; it is held at 2000, so one odd pair of times cannot
    // stretch the range without end.
    EXPECT_EQ(c.WorstReplyMs(), 2000.0);
    Deliver(c, From({{1, Stored(100)}}), 50);
    // Received at 50 but sent at 100 gives −50, which is raised to 0.
    EXPECT_EQ(c.LastReplyMs(), 0.0);
}

} // namespace

namespace {

// A judgement of the schedule, always for block 0. A missing time stands for a reply that belongs
// to no request.
kv9::ReplyJudgement Judged(kv9::ReplyVerdict verdict, std::uint8_t address,
                           std::optional<kv9::Millis> replyMs)
{
    kv9::ReplyJudgement j;
    j.Verdict = verdict;
    j.Address = address;
    j.Phase = 0;
    j.ReplyTime = replyMs;
    return j;
}

// The shown controller at 1 on the poll cycle and controller 5 on the schedule, each with a good
// reply, a bad one and a request nothing answered: each is counted under its own address, and
// the line's totals hold both.
TEST(TrafficCounters, EachControllerIsCountedUnderItsAddress)
{
    kv9::TrafficCounters c;
    c.PollTick();
    c.ReadSent(1);
    Deliver(c, From({{1, Stored(1000)}}), 1040);
    c.PollTick();
    c.ReadSent(1);
    kv9::Piece badCrc = Bad(kv9::PieceKind::BadCrc);
    badCrc.Phase = 1;
    Deliver(c, From({{1, badCrc}}), 1540);
    c.PollTick();
    c.ReadSent(1);
    // The tick must be closed by another PollTick, or the unanswered read would not be counted
    // yet.
    c.PollTick(); // nothing came

    const kv9::LineRequest to5{5, 0, false, 2000, 2060};
    const std::vector<std::uint8_t> good = GoodReply({}, 5);
    std::vector<std::uint8_t> spoiled = good;
    // Spoils the last checksum byte. The verdict passed in says only Bad, so the counters must
    // find BadCrc from the bytes.
    spoiled[24] ^= 1;
    c.OverviewRequestSent(to5);
    c.OverviewReply(good.data(), good.size(), Judged(kv9::ReplyVerdict::Stored, 5, 24));
    c.OverviewRequestSent(to5);
    c.OverviewReply(spoiled.data(), spoiled.size(), Judged(kv9::ReplyVerdict::Bad, 5, 26));
    c.OverviewRequestSent(to5);
    c.OverviewRequestExpired(to5);
    // This fourth request stays open: it counts as a request but not yet as unanswered, so
    // replies, errors and no replies add up to 3 of 4.
    c.OverviewRequestSent(to5);

    const kv9::ControllerCounters *shown = c.Controller(1);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Requests, 3u);
    EXPECT_EQ(shown->Replies, 1u);
    EXPECT_EQ(shown->Errors, 1u);
    EXPECT_EQ(shown->NoReplies, 1u) << "the tick without an answer";
    EXPECT_EQ(shown->Times.Median(), 40.0);
    const kv9::ControllerCounters *other = c.Controller(5);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Requests, 4u);
    EXPECT_EQ(other->Replies, 1u);
    EXPECT_EQ(other->Errors, 1u);
    EXPECT_EQ(other->NoReplies, 1u) << "the request given up";
    EXPECT_EQ(other->Times.Median(), 24.0) << "a bad reply's time is no reply time";
    EXPECT_EQ(other->Times.Worst(), 24.0);

    EXPECT_EQ(c.Requests(), 7u);
    EXPECT_EQ(c.GoodReplies(), 2u);
    EXPECT_EQ(c.Count(kv9::PieceKind::BadCrc), 2u) << "the schedule's bad reply by its kind";
    EXPECT_EQ(c.BadReplies(), 2u);
    // The line's median runs over both controllers: (40 + 24) / 2.
    EXPECT_EQ(c.MedianReplyMs(), 32.0);
    EXPECT_EQ(c.WorstReplyMs(), 40.0);
    EXPECT_EQ(c.TicksWithoutAnswer(), 1u) << "a request of the schedule is no poll tick";
    EXPECT_EQ(c.AddressesAsked(), (std::vector<std::uint8_t>{1, 5}));
    // An address that neither was asked nor replied has no entry, and null says so.
    EXPECT_EQ(c.Controller(2), nullptr);

    c.Reset();
    EXPECT_EQ(c.Controller(1), nullptr);
    EXPECT_TRUE(c.AddressesAsked().empty());
}

// A reply from an address nothing was sent to is that address's error, not the shown one's, and
// does not make it a controller asked.
TEST(TrafficCounters, AForeignReplyIsCountedUnderItsOwnAddress)
{
    kv9::TrafficCounters c;
    c.ReadSent(1);
    Deliver(c, From({{1, Stored(0)}, {9, Bad(kv9::PieceKind::WrongAddress)}}), 150);
    const std::vector<std::uint8_t> unbound = GoodReply({}, 7);
    // An unbound reply on the schedule's road lands under Late, the kind that the shown
    // controller's pieces use for it.
    c.OverviewReply(unbound.data(), unbound.size(), Judged(kv9::ReplyVerdict::Unbound, 7, {}));
    ASSERT_NE(c.Controller(9), nullptr);
    EXPECT_EQ(c.Controller(9)->Errors, 1u);
    // The entry exists because of the error alone, so Controller and AddressesAsked may disagree
    // on which addresses are known.
    EXPECT_EQ(c.Controller(9)->Requests, 0u);
    ASSERT_NE(c.Controller(7), nullptr);
    EXPECT_EQ(c.Controller(7)->Errors, 1u);
    EXPECT_EQ(c.Count(kv9::PieceKind::Late), 1u);
    EXPECT_EQ(c.Controller(1)->Errors, 0u);
    EXPECT_EQ(c.Controller(1)->Replies, 1u);
    EXPECT_EQ(c.AddressesAsked(), (std::vector<std::uint8_t>{1}));
}

// A scan's find is a good reply on the line with its reply time; nothing empty is counted.
TEST(TrafficCounters, AScansFindIsAGoodReplyAndAnEmptyFrameNothing)
{
    kv9::TrafficCounters c;
    const std::vector<std::uint8_t> found = GoodReply({}, 200);
    c.OverviewRequestSent({200, 0, true, 0, 60});
    c.OverviewReply(found.data(), found.size(), Judged(kv9::ReplyVerdict::Found, 200, 17));
    // The pointer is valid but the length is 0, so neither total may move and the address must not
    // be read from the buffer.
    c.OverviewReply(found.data(), 0, Judged(kv9::ReplyVerdict::Bad, 200, 17));
    EXPECT_EQ(c.GoodReplies(), 1u);
    EXPECT_EQ(c.BadReplies(), 0u);
    EXPECT_EQ(c.LastReplyMs(), 17.0);
    EXPECT_EQ(c.Controller(200)->Replies, 1u);
}

} // namespace
