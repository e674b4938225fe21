// The line engine without any window, against the controller simulator on a pseudo-terminal.

#include "LineEngine.h"
#include "SimulatorProcess.h"

#include "Commands.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class LineEngineTest : public testing::Test, protected SimulatorProcess
{
public:
    void TearDown() override
    {
        line.reset();
        StopSimulator();
    }

    // Every write ending the engine tells of, kept as they come.
    static std::shared_ptr<std::vector<kv9::WriteOutcome>> Outcomes(LineEngine *engine)
    {
        auto kept = std::make_shared<std::vector<kv9::WriteOutcome>>();
        QObject::connect(engine, &LineEngine::WriteFinished, engine,
                         [kept](const kv9::WriteOutcome &o, kv9::Millis) { kept->push_back(o); });
        return kept;
    }

    // The engine on the simulator's port, polling `address`.
    void StartLine(std::uint8_t address = 1)
    {
        line = std::make_unique<LineEngine>();
        line->SetPortName(port);
        ASSERT_NO_THROW(line->Open());
        line->SetAddress(address);
        line->SetCommunication(true);
    }

    // Waits until every block has been stored at least once since the call.
    bool AllBlocksStored(int timeoutMs = 8000)
    {
        std::vector<bool> seen(4, false);
        const auto connection =
            QObject::connect(line.get(), &LineEngine::BlockStored, line.get(),
                             [&](std::uint8_t phase, std::uint8_t, kv9::Millis) {
                                 seen[phase] = true;
                             });
        const bool all = QTest::qWaitFor(
            [&] { return seen[0] && seen[1] && seen[2] && seen[3]; }, timeoutMs);
        QObject::disconnect(connection);
        return all;
    }

    // The engine polling the simulator through a link that stays when the line goes and comes
    // back, as a USB adapter's stable name does.
    void StartOnALineThatCanGo()
    {
        link = dir.filePath(QStringLiteral("kv9-line"));
        StartSimulator({QStringLiteral("--static"), QStringLiteral("--link"), link});
        StartLine();
        ASSERT_TRUE(AllBlocksStored());
    }

    QTemporaryDir dir;
    QString link;
    std::unique_ptr<LineEngine> line;
};

TEST_F(LineEngineTest, APollCycleStoresEveryBlockOfTheControllerInOrder)
{
    StartSimulator({QStringLiteral("--static")});
    // Each register holds a value of its own, so a block stored in the wrong place shows.
    for (int r : {0, 3, 11, 15, 20, 23, 36, 42}) {
        ASSERT_EQ(Command(QStringLiteral("set %1 %2").arg(r).arg(1000 + r)),
                  QStringLiteral("r%1: %2").arg(r).arg(1000 + r));
    }
    StartLine();
    std::vector<int> order;
    QObject::connect(line.get(), &LineEngine::BlockStored, line.get(),
                     [&](std::uint8_t phase, std::uint8_t address, kv9::Millis) {
                         EXPECT_EQ(address, 1);
                         order.push_back(phase);
                     });
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() >= 5; }, 10000));
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_EQ(order[i], (order[i - 1] + 1) % 4) << "block " << i;
    for (int r : {0, 3, 11, 15, 20, 23, 36, 42})
        EXPECT_EQ(line->State().RegisterImage[r], 1000 + r) << "register " << r;
}

// On a line with several controllers, each with an SV of its own, the engine asks the one at its
// address and stores that one's values.
TEST_F(LineEngineTest, OnALineOfSeveralControllersOnlyItsOwnIsPolled)
{
    StartSimulatorWithSlaves(QStringLiteral("1-4"), 20, {QStringLiteral("--static")});
    ASSERT_EQ(Command(QStringLiteral("get 3 36")), QStringLiteral("3 r36: 620"));
    StartLine(3);
    ASSERT_TRUE(AllBlocksStored());
    EXPECT_EQ(line->State().RegisterImage[36], 620);
    ASSERT_FALSE(requests.empty());
    for (const Request &request : requests)
        EXPECT_EQ(request.address(), 3) << request.hex.toStdString();
}

// One exchange, from the tick to the stored block, is told in the order it happened.
TEST_F(LineEngineTest, SignalsComeInTheOrderThingsHappen)
{
    StartSimulator({QStringLiteral("--static")});
    StartLine();
    std::vector<std::string> told;
    QObject::connect(line.get(), &LineEngine::PollTickDone, line.get(),
                     [&](const kv9::PollDecision &d, kv9::Millis) {
                         if (d.Send)
                             told.push_back("tick");
                     });
    QObject::connect(line.get(), &LineEngine::ReadRequestSent, line.get(),
                     [&] { told.push_back("sent"); });
    QObject::connect(line.get(), &LineEngine::LinkLampSet, line.get(),
                     [&](bool lit) { told.push_back(lit ? "lit" : "dark"); });
    QObject::connect(line.get(), &LineEngine::DeliveryJudged, line.get(),
                     [&] { told.push_back("judged"); });
    QObject::connect(line.get(), &LineEngine::BlockStored, line.get(),
                     [&] { told.push_back("stored"); });
    QObject::connect(line.get(), &LineEngine::LinkChanged, line.get(),
                     [&](kv9::LinkEvent e, kv9::Millis) {
                         told.push_back(e == kv9::LinkEvent::Back ? "back" : "lost");
                     });
    ASSERT_TRUE(AllBlocksStored());
    line->SetCommunication(false);
    const std::vector<std::string> first(told.begin(),
                                         told.begin() + std::min<std::size_t>(told.size(), 7));
    EXPECT_EQ(first, (std::vector<std::string>{"tick", "sent", "lit", "judged", "stored", "back",
                                               "tick"}));
}

TEST_F(LineEngineTest, ALostLineIsClosedAtOnceAndReopenedWhenItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(StartOnALineThatCanGo());

    QSignalSpy lost(line.get(), &LineEngine::PortLost);
    QSignalSpy back(line.get(), &LineEngine::PortBack);
    QSignalSpy lamp(line.get(), &LineEngine::LinkLampSet);
    ASSERT_EQ(Command(QStringLiteral("fault drop-line:1500")),
              QStringLiteral("fault: drop-line:1500"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lost.isEmpty(); }, 5000));
    EXPECT_EQ(lost.first().at(0).toString(), link);
    EXPECT_FALSE(line->IsOpen());
    EXPECT_TRUE(line->WaitingForPort());
    ASSERT_FALSE(lamp.isEmpty());
    EXPECT_FALSE(lamp.last().at(0).toBool()) << "the link lamp goes dark with the port";

    // The simulator says when the line is back; the engine tries every second, so it has the
    // port again well within two seconds of that (a slower retry would take up to its period).
    ASSERT_EQ(NextOutputLine(), QStringLiteral("line: down"));
    ASSERT_TRUE(NextOutputLine().startsWith(QLatin1String("port: ")));
    QElapsedTimer sinceBack;
    sinceBack.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !back.isEmpty(); }, 8000));
    EXPECT_LT(sinceBack.elapsed(), 2500);
    EXPECT_EQ(back.first().at(0).toString(), link);
    EXPECT_TRUE(line->IsOpen());
    EXPECT_FALSE(line->WaitingForPort());
    EXPECT_EQ(lost.size(), 1) << "one loss, told once";
    EXPECT_TRUE(AllBlocksStored()) << "polling goes on over the reopened line";
}

TEST_F(LineEngineTest, AnOpenWhileTheLostPortIsAwaitedEndsTheWaiting)
{
    ASSERT_NO_FATAL_FAILURE(StartOnALineThatCanGo());
    QSignalSpy lost(line.get(), &LineEngine::PortLost);
    QSignalSpy stopped(line.get(), &LineEngine::WaitingStopped);
    ASSERT_EQ(Command(QStringLiteral("fault drop-line:60000")),
              QStringLiteral("fault: drop-line:60000"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lost.isEmpty(); }, 5000));
    line->SetPortName(dir.filePath(QStringLiteral("nothing-here")));
    EXPECT_THROW(line->Open(), ECommsError);
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_EQ(stopped.first().at(0).toString(), link);
    EXPECT_FALSE(line->WaitingForPort());
}

struct WriteCase
{
    const char *name;
    QString fault;              // the simulator's fault mode while the write goes out
    kv9::WriteEnd end;
    std::uint8_t code;          // exception code of a refusal
};

void PrintTo(const WriteCase &c, std::ostream *os)
{
    *os << c.name;
}

class LineEngineWrites : public LineEngineTest, public testing::WithParamInterface<WriteCase>
{
};

TEST_P(LineEngineWrites, EachWriteEndsAsTheControllerAnswers)
{
    const WriteCase &c = GetParam();
    StartSimulator({QStringLiteral("--static")});
    StartLine();
    // Without a display clock of its own the program lets the engine give writes up.
    line->ExpireOnPollClock();
    ASSERT_TRUE(AllBlocksStored());
    ASSERT_EQ(Command(QStringLiteral("fault ") + c.fault), QStringLiteral("fault: ") + c.fault);

    const auto finished = Outcomes(line.get());
    QSignalSpy sent(line.get(), &LineEngine::WriteRequestSent);
    line->IssueWrite(kv9::SetEntRows[0].Register, 1500);
    EXPECT_EQ(sent.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished->empty(); }, 5000));
    const kv9::WriteOutcome outcome = finished->front();
    EXPECT_EQ(outcome.End, c.end);
    EXPECT_EQ(outcome.Register, kv9::SetEntRows[0].Register);
    EXPECT_EQ(outcome.Value, 1500);
    EXPECT_EQ(outcome.Code, c.code);
    EXPECT_EQ(line->State().WritePending, 0);
    const QString stored = Command(QStringLiteral("get %1").arg(kv9::SetEntRows[0].Register));
    EXPECT_EQ(stored.endsWith(QLatin1String(": 1500")), c.end != kv9::WriteEnd::Refused)
        << stored.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, LineEngineWrites,
    testing::Values(WriteCase{"Confirmed", QStringLiteral("none"), kv9::WriteEnd::Confirmed, 0},
                    WriteCase{"Refused", QStringLiteral("exception:write:3"),
                              kv9::WriteEnd::Refused, 3},
                    // Silent still takes writes; nothing is answered, so the write expires.
                    WriteCase{"NoAnswer", QStringLiteral("silent"), kv9::WriteEnd::NoAnswer, 0}),
    [](const testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.name); });

// Writes that never reach the line say why, at once.
TEST(LineEngineNotSent, AWriteThatCannotGoOutSaysWhy)
{
    struct Row
    {
        const char *name;
        bool communication;
        std::optional<std::uint8_t> address;
        double value;
        kv9::NotSentReason reason;
    };
    const Row rows[] = {
        {"CommunicationOff", false, 1, 10, kv9::NotSentReason::CommunicationOff},
        {"NoAddress", true, std::nullopt, 10, kv9::NotSentReason::InvalidAddress},
        {"OutOfRange", true, 1, 70000, kv9::NotSentReason::OutOfRange},
        // The port is closed: the frame is built but the component refuses it.
        {"PortClosed", true, 1, 10, kv9::NotSentReason::PortClosed},
    };
    for (const Row &row : rows) {
        LineEngine line;
        line.SetPause([](unsigned long) {});
        line.SetCommunication(row.communication);
        line.SetAddress(row.address);
        const auto finished = LineEngineTest::Outcomes(&line);
        QSignalSpy sent(&line, &LineEngine::WriteRequestSent);
        line.IssueWrite(4, row.value);
        ASSERT_EQ(finished->size(), 1u) << row.name;
        const kv9::WriteOutcome outcome = finished->front();
        EXPECT_EQ(outcome.End, kv9::WriteEnd::NotSent) << row.name;
        EXPECT_EQ(outcome.Reason, row.reason) << row.name;
        EXPECT_TRUE(sent.isEmpty()) << row.name;
    }
}

} // namespace
