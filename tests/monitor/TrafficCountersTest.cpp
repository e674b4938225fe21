#include "TrafficCounters.h"

#include "ReplyBuilder.h"
#include "Writes.h"

#include <gtest/gtest.h>

namespace {

kv9::ReceiveOutcome Outcome(std::initializer_list<kv9::Piece> pieces)
{
    kv9::ReceiveOutcome o;
    o.Pieces = pieces;
    return o;
}

kv9::Piece Stored(kv9::Millis sentAt)
{
    kv9::Piece p;
    p.Kind = kv9::PieceKind::Stored;
    p.Phase = 0;
    p.RequestSentAt = sentAt;
    return p;
}

kv9::Piece Bad(kv9::PieceKind kind)
{
    kv9::Piece p;
    p.Kind = kind;
    return p;
}

TEST(TrafficCounters, MedianAndWorstReplyTimeOverAllGoodReplies)
{
    kv9::TrafficCounters c;
    EXPECT_FALSE(c.MedianReplyMs());
    const kv9::Millis times[] = {120, 110, 400, 115, 130};
    kv9::Millis t = 0;
    for (kv9::Millis ms : times) {
        c.ReadSent();
        c.Delivery(Outcome({Stored(t)}), t + ms);
        t += 500;
    }
    EXPECT_EQ(c.LastReplyMs(), 130.0);
    EXPECT_EQ(c.MedianReplyMs(), 120.0);
    EXPECT_EQ(c.WorstReplyMs(), 400.0);
    c.ReadSent();
    c.Delivery(Outcome({Stored(t)}), t + 125);
    EXPECT_EQ(c.MedianReplyMs(), 122.5) << "an even count takes the mean of the middle two";
    EXPECT_EQ(c.GoodReplies(), 6u);
}

TEST(TrafficCounters, BadRepliesByKindTicksWithoutAnswerAndWriteEnds)
{
    kv9::TrafficCounters c;
    // Tick 1: read, answered with a bad CRC. Tick 2: read, no answer. Tick 3: read, answered.
    c.PollTick();
    c.ReadSent();
    kv9::Piece badCrc = Bad(kv9::PieceKind::BadCrc);
    badCrc.Phase = 0;
    c.Delivery(Outcome({badCrc}), 100);
    c.PollTick();
    c.ReadSent();
    c.PollTick();
    EXPECT_EQ(c.TicksWithoutAnswer(), 1u);
    c.ReadSent();
    c.Delivery(Outcome({Stored(1000), Bad(kv9::PieceKind::WrongAddress),
                        Bad(kv9::PieceKind::ReadException)}),
               1100);
    c.PollTick();
    EXPECT_EQ(c.TicksWithoutAnswer(), 1u);
    // A late reply is no answer to the read of its tick.
    c.ReadSent();
    c.Delivery(Outcome({Bad(kv9::PieceKind::Late)}), 1600);
    c.PollTick();
    EXPECT_EQ(c.TicksWithoutAnswer(), 2u);

    c.WriteSent();
    c.WriteEnded({kv9::WriteEnd::Confirmed, 4, 1, 0, {}});
    c.WriteEnded({kv9::WriteEnd::Refused, 4, 1, 2, {}});
    c.WriteEnded({kv9::WriteEnd::NoAnswer, 4, 1, 0, {}});
    c.WriteEnded({kv9::WriteEnd::NotSent, 4, 1, 0, kv9::NotSentReason::PortClosed});
    c.WriteEnded({kv9::WriteEnd::NotSent, 4, 1, 0, kv9::NotSentReason::OutOfRange});

    EXPECT_EQ(c.Requests(), 4u);
    EXPECT_EQ(c.Count(kv9::PieceKind::BadCrc), 1u);
    EXPECT_EQ(c.Count(kv9::PieceKind::WrongAddress), 1u);
    EXPECT_EQ(c.Count(kv9::PieceKind::ReadException), 1u);
    EXPECT_EQ(c.Count(kv9::PieceKind::Late), 1u);
    EXPECT_EQ(c.BadReplies(), 4u);
    EXPECT_EQ(c.GoodReplies(), 1u);
    EXPECT_EQ(c.Writes(kv9::WriteEnd::Confirmed), 1u);
    EXPECT_EQ(c.Writes(kv9::WriteEnd::Refused), 1u);
    EXPECT_EQ(c.Writes(kv9::WriteEnd::NoAnswer), 1u);
    EXPECT_EQ(c.Writes(kv9::WriteEnd::NotSent), 2u);

    c.Reset();
    EXPECT_EQ(c.Requests(), 0u);
    EXPECT_EQ(c.BadReplies(), 0u);
    EXPECT_FALSE(c.WorstReplyMs());
}

TEST(TrafficCounters, ReplyTimesPastTheGiveUpBoundStayBounded)
{
    kv9::TrafficCounters c;
    c.Delivery(Outcome({Stored(0)}), 5'000'000);
    EXPECT_EQ(c.WorstReplyMs(), 2000.0);
    c.Delivery(Outcome({Stored(100)}), 50);
    EXPECT_EQ(c.LastReplyMs(), 0.0);
}

} // namespace
