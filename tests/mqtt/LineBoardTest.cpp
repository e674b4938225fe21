/*
 * Drives LineBoard and CommandQueue with scripted events and checks what each answers, with no
 * port and no broker. The board tests follow controllers as blocks are stored and lost: when a
 * change is to be told, and when a state may go out. The queue tests take commands from Add
 * through Next onto the line, and from there to one ending by Answered or WriteEnded. Both objects
 * keep state between calls, so the order of the steps is part of each test. Times are passed in as
 * numbers, so nothing waits.
 */
#include "LineBoard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kv9::mqtt;

// A board driven through a script of line events; what it says after each.
struct BoardStep
{
    // Store uses both the address and the phase, Lose only the address. The address also picks the
    // controller whose state is looked at after the step.
    enum Kind { Store, Lose, LoseAll } kind;
    std::uint8_t address;
    std::uint8_t phase;
    // Expected: Stored/Lost's answer, and whether the state may go out afterwards.
    bool tells;
    bool stateKnown;
};

struct BoardRow
{
    const char *name;
    std::vector<BoardStep> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BoardRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const BoardRow &row, std::ostream *os)
{
    *os << row.name;
}

// A state is known once phases 0 to 3 have each been stored since the last loss, in whatever
// order. In the first row phase 1 comes twice and counts once. In the second, phase 3 is the first
// block after the loss: it makes the controller available again, but the state waits for 0, 1 and
// 2.
const BoardRow kBoard[] = {
    {"AvailableAtTheFirstGoodReplyStateOnlyWhenAllFourBlocksAreIn",
     {{BoardStep::Store, 5, 0, true, false},
      {BoardStep::Store, 5, 1, false, false},
      {BoardStep::Store, 5, 1, false, false},
      {BoardStep::Store, 5, 2, false, false},
      {BoardStep::Store, 5, 3, false, true}}},
    {"ALossTellsOnceAndTheBlocksMustBeReadAgain",
     {{BoardStep::Store, 5, 0, true, false},
      {BoardStep::Store, 5, 1, false, false},
      {BoardStep::Store, 5, 2, false, false},
      {BoardStep::Store, 5, 3, false, true},
      {BoardStep::Lose, 5, 0, true, false},
      {BoardStep::Lose, 5, 0, false, false},
      {BoardStep::Store, 5, 3, true, false},
      {BoardStep::Store, 5, 0, false, false},
      {BoardStep::Store, 5, 1, false, false},
      {BoardStep::Store, 5, 2, false, true}}},
    {"ANeverSeenControllerIsNotToldLost", {{BoardStep::Lose, 9, 0, false, false}}},
    {"ControllersAreKeptApart",
     {{BoardStep::Store, 1, 0, true, false},
      {BoardStep::Store, 2, 1, true, false},
      {BoardStep::Store, 2, 2, false, false},
      {BoardStep::Store, 2, 3, false, false},
      {BoardStep::Lose, 1, 0, true, false},
      {BoardStep::Store, 2, 0, false, true}}},
};

class Board : public testing::TestWithParam<BoardRow>
{
};

TEST_P(Board, SaysWhatToTell)
{
    // One board for the whole script: each step is judged on what the earlier ones left behind.
    LineBoard board;
    int i = 0;
    for (const BoardStep &step : GetParam().steps) {
        bool told = false;
        switch (step.kind) {
        case BoardStep::Store:
            told = board.Stored(step.address, step.phase);
            break;
        case BoardStep::Lose:
            told = board.Lost(step.address);
            break;
        case BoardStep::LoseAll:
            // LoseAll answers with a list, and telling something means that it is not empty.
            told = !board.LoseAll().empty();
            break;
        }
        EXPECT_EQ(told, step.tells) << "step " << i;
        EXPECT_EQ(board.StateKnown(step.address), step.stateKnown) << "step " << i;
        ++i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Board, testing::ValuesIn(kBoard),
                         [](const auto &info) { return std::string(info.param.name); });

// Controllers are stored as 7, 2, 9 and come back in ascending order. 9 was lost by itself before,
// so LoseAll leaves it out, yet Told still lists it: being lost doesn't remove a controller from
// those told about.
TEST(Board, LosingThePortLosesEveryAvailableControllerOnceAndKeepsThemTold)
{
    LineBoard board;
    board.Stored(7, 0);
    board.Stored(2, 0);
    board.Stored(9, 0);
    board.Lost(9);
    EXPECT_EQ(board.LoseAll(), (std::vector<std::uint8_t>{2, 7}));
    EXPECT_TRUE(board.LoseAll().empty());
    // After a reconnect every one of them is told again, as unavailable.
    EXPECT_EQ(board.Told(), (std::vector<std::uint8_t>{2, 7, 9}));
    EXPECT_FALSE(board.Available(2));
}

// Gives "1.000000" for 1. The board is only asked whether the text differs from the one last
// published.
std::string Payload(double pv)
{
    return "{\"pv\":" + std::to_string(pv) + "}";
}

TEST(Board, AStateGoesOutWhenKnownAndChangedOrDueAndAgainAfterAReconnect)
{
    LineBoard board;
    // ShouldPublish only answers; it is Published that records the text and the time. That is why
    // several questions can be asked here after one Published at 100: same text at 200 no, other
    // text yes, same text a full StateRepublishMs later yes.
    EXPECT_FALSE(board.ShouldPublish(3, Payload(1), 0)) << "nothing read yet";
    for (std::uint8_t phase = 0; phase < 4; ++phase)
        board.Stored(3, phase);
    ASSERT_TRUE(board.ShouldPublish(3, Payload(1), 100));
    board.Published(3, Payload(1), 100);
    EXPECT_FALSE(board.ShouldPublish(3, Payload(1), 200));
    EXPECT_TRUE(board.ShouldPublish(3, Payload(2), 200));
    EXPECT_TRUE(board.ShouldPublish(3, Payload(1), 100 + StateRepublishMs));
    // Forgets what was published, so the text refused at 200 above is now due at the same time.
    board.Reconnected();
    EXPECT_TRUE(board.ShouldPublish(3, Payload(1), 200)) << "the new connection has none";
    board.Published(3, Payload(1), 200);
    // A loss also drops the record of the last publish. Without that the same text at 300, just
    // 100 ms after the last, would be held back.
    board.Lost(3);
    for (std::uint8_t phase = 0; phase < 4; ++phase)
        board.Stored(3, phase);
    EXPECT_TRUE(board.ShouldPublish(3, Payload(1), 300)) << "a return is news";
}

RemoteCommand Command(std::uint8_t address, const char *name, double value, std::uint16_t word,
                      const char *id)
{
    // The lookup's result is dereferenced unchecked, so the name must be one that NamedWriteFor
    // knows.
    return RemoteCommand{address, *kv9::NamedWriteFor(name), value, word, std::string(id)};
}

TEST(Commands, OneOnTheLineAtATimeAndNoneWhileAWriteIsPending)
{
    CommandQueue q;
    // Add returns a result only when it refuses the command, so false means it was queued.
    EXPECT_FALSE(q.Add(Command(1, "sv_c", 150, 1500, "a")));
    EXPECT_FALSE(q.Add(Command(2, "running", 1, 1, "b")));
    // A refusal to start leaves the queue as it was: the next call still gets "a".
    EXPECT_FALSE(q.Next(true)) << "the operator's write is pending";
    const auto first = q.Next(false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Id, "a");
    EXPECT_FALSE(q.Next(false)) << "the first is still on the line";
    // Register 36 and word 1500 are those of command "a", so this ending is its own and frees the
    // line for "b".
    ASSERT_TRUE(q.WriteEnded({kv9::WriteEnd::Confirmed, 36, 1500, 0, {}}));
    const auto second = q.Next(false);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Id, "b");
    // Next takes the command out of the waiting ones; the one on the line is not counted.
    EXPECT_EQ(q.Waiting(), 0u);
}

TEST(Commands, AFullQueueRefusesTheNextAsBusy)
{
    CommandQueue q;
    // Next is not called, so all of these stay waiting and fill the queue exactly. The word is ten
    // times the value, as 150.0 is sent as 1500.
    for (std::size_t i = 0; i < CommandQueue::MostWaiting; ++i)
        ASSERT_FALSE(q.Add(Command(1, "sv_c", double(i), std::uint16_t(i * 10), "x")));
    const auto refused = q.Add(Command(1, "sv_c", 99, 990, "late"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->End, CommandEnd::NotSent);
    EXPECT_EQ(refused->Reason, NotSent::Busy);
    EXPECT_EQ(refused->Id, "late");
    // Compared as text, which also fixes the order of the keys and that a whole value is written
    // as 99, without a decimal point.
    EXPECT_EQ(ResultJson(*refused),
              R"({"id":"late","name":"sv_c","value":99,"outcome":"not_sent","reason":"busy"})");
}

// How the command on the line ends, by what the line tells.
struct EndRow
{
    const char *name;
    // An answer seen in a delivery first (address, register, word, refusal code), if any.
    bool answered;
    std::uint8_t address;
    std::uint8_t reg;
    std::uint16_t word;
    // Empty for an echo, which confirms the write; a number for a refusal, handed on as the
    // result's code.
    std::optional<std::uint8_t> code;
    // Then the engine's ending of its last write.
    kv9::WriteOutcome ended;
    // The end and the code that the result must carry. The code is 0 unless the write was refused.
    CommandEnd end;
    std::uint8_t endCode;
};

void PrintTo(const EndRow &row, std::ostream *os)
{
    *os << row.name;
}

// The command: address 4, sv_c 150.0, register 36, word 1500.
const EndRow kEnds[] = {
    {"EchoOfItsWrite", true, 4, 36, 1500, std::nullopt, {}, CommandEnd::Confirmed, 0},
    {"RefusalOfItsWrite", true, 4, 36, 1500, 3, {}, CommandEnd::Refused, 3},
    {"EchoOfAnotherControllersWriteIsNotIts", true, 5, 36, 1500, std::nullopt,
     {kv9::WriteEnd::NoAnswer, 36, 1500, 0, {}}, CommandEnd::NoAnswer, 0},
    {"EchoOfAnotherValueIsNotIts", true, 4, 36, 1400, std::nullopt,
     {kv9::WriteEnd::NoAnswer, 36, 1500, 0, {}}, CommandEnd::NoAnswer, 0},
    {"TheEnginesEndingOfItsWrite", false, 0, 0, 0, std::nullopt,
     {kv9::WriteEnd::Refused, 36, 1500, 2, {}}, CommandEnd::Refused, 2},
    {"ALaterWriteConfirmedWithoutItsEcho", false, 0, 0, 0, std::nullopt,
     {kv9::WriteEnd::Confirmed, 4, 5000, 0, {}}, CommandEnd::NoAnswer, 0},
    {"NotSentByTheEngine", false, 0, 0, 0, std::nullopt,
     {kv9::WriteEnd::NotSent, 36, 0, 0, kv9::NotSentReason::CommunicationOff}, CommandEnd::NotSent,
     0},
};

class CommandEnds : public testing::TestWithParam<EndRow>
{
};

TEST_P(CommandEnds, AreBoundToTheCommandOnTheLine)
{
    const EndRow &row = GetParam();
    CommandQueue q;
    // Puts the command on the line before anything is told, since both Answered and WriteEnded are
    // matched against it.
    ASSERT_FALSE(q.Add(Command(4, "sv_c", 150, 1500, "c")));
    ASSERT_TRUE(q.Next(false));
    std::optional<CommandResult> result;
    // An answer ends the command only if address, register and word all fit. An echo from address
    // 5, or with word 1400, gives no result, and the engine's ending is then used.
    if (row.answered)
        result = q.Answered(row.address, row.reg, row.word, row.code);
    // A confirmation for another write, register 4 with word 5000, can't confirm this one, so the
    // command ends as NoAnswer. A NotSent ending is taken although its word is 0 and not 1500.
    if (!result)
        result = q.WriteEnded(row.ended);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->End, row.end);
    EXPECT_EQ(result->Code, row.endCode);
    EXPECT_EQ(result->Id, "c");
    // The value is the one asked for, 150.0, and not the word sent.
    EXPECT_EQ(result->Value, 150.0);
    if (row.end == CommandEnd::NotSent) {
        EXPECT_EQ(result->Reason, NotSent::CommunicationOff);
    }
    EXPECT_FALSE(q.OnLine()) << "ended once";
    // With the line empty a second ending finds nothing to end, so one command can't give two
    // results.
    EXPECT_FALSE(q.WriteEnded({kv9::WriteEnd::NoAnswer, 36, 1500, 0, {}}));
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandEnds, testing::ValuesIn(kEnds),
                         [](const auto &info) { return std::string(info.param.name); });

// The waiting command goes back to the caller, who makes its result with NotSentResult. The one on
// the line is not among them: it stays until an answer or an ending is told for it.
TEST(Commands, ThePortGoingDropsTheWaitingOnesAndKeepsTheOneOnTheLine)
{
    CommandQueue q;
    ASSERT_FALSE(q.Add(Command(1, "sv_c", 1, 10, "on-line")));
    ASSERT_FALSE(q.Add(Command(2, "sv_c", 2, 20, "waiting")));
    ASSERT_TRUE(q.Next(false));
    const std::vector<RemoteCommand> dropped = q.DropWaiting();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].Id, "waiting");
    EXPECT_EQ(NotSentResult(dropped[0], NotSent::PortClosed).Reason, NotSent::PortClosed);
    ASSERT_TRUE(q.OnLine());
    EXPECT_EQ(q.OnLine()->Id, "on-line");
}

} // namespace
