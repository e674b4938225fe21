// The line engine with several controllers on one simulated line: every controller's values
// right and never crossed, a silent and a slow one, the switch from one to another, the scan.

#include "LineEngine.h"
#include "SimulatorProcess.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// The simulator starts SV (register 36) at 590 + 10 × address; the tests also set register
// r of the controller at a to 100 × a + r for a register of every block, so that a value
// stored under the wrong controller or block shows.
constexpr int kTagged[] = {0, 11, 20, 35};

int Tag(int address, int reg)
{
    return 100 * address + reg;
}

class SeveralControllers : public testing::Test, protected SimulatorProcess
{
public:
    void TearDown() override
    {
        line.reset();
        StopSimulator();
    }

    void StartControllers(const QString &slaves, const std::vector<int> &addresses,
                          int turnaroundMs = 5)
    {
        StartSimulatorWithSlaves(slaves, turnaroundMs, {QStringLiteral("--static")});
        for (int a : addresses) {
            for (int r : kTagged) {
                ASSERT_EQ(Command(QStringLiteral("set %1 %2 %3").arg(a).arg(r).arg(Tag(a, r))),
                          QStringLiteral("%1 r%2: %3").arg(a).arg(r).arg(Tag(a, r)));
            }
        }
    }

    void StartLine(std::uint8_t shown, const std::vector<std::uint8_t> &controllers)
    {
        line = std::make_unique<LineEngine>();
        line->SetPortName(port);
        ASSERT_NO_THROW(line->Open());
        line->SetAddress(shown);
        line->SetControllers(controllers);
        // Every stored block, of whichever controller, is checked against its tags.
        QObject::connect(line.get(), &LineEngine::ControllerBlockStored, line.get(),
                         [this](std::uint8_t address, std::uint8_t phase, kv9::Millis) {
                             const kv9::ControllerRecord *r = line->Schedule().Record(address);
                             ASSERT_TRUE(r);
                             EXPECT_EQ(r->Registers[kTagged[phase]], Tag(address, kTagged[phase]))
                                 << "controller " << int(address) << " block " << int(phase);
                             ++stored[address];
                         });
        // Never two requests on the line: the shown controller's read waits for the other's.
        QObject::connect(line.get(), &LineEngine::ReadRequestSent, line.get(),
                         [this](const kv9::Frame &, std::uint8_t, kv9::Millis) {
                             EXPECT_FALSE(line->Schedule().Outstanding())
                                 << "a read went out while another controller's reply was due";
                         });
        QObject::connect(line.get(), &LineEngine::BlockStored, line.get(),
                         [this](std::uint8_t phase, std::uint8_t address, kv9::Millis) {
                             EXPECT_EQ(line->State().RegisterImage[kTagged[phase]],
                                       Tag(address, kTagged[phase]))
                                 << "shown controller " << int(address) << " block " << int(phase);
                         });
        line->SetCommunication(true);
    }

    bool AllRead(const std::vector<std::uint8_t> &addresses, int timeoutMs = 15000)
    {
        return QTest::qWaitFor(
            [&] {
                for (std::uint8_t a : addresses) {
                    const kv9::ControllerRecord *r = line->Schedule().Record(a);
                    if (!r || !r->AllBlocksRead())
                        return false;
                }
                return true;
            },
            timeoutMs);
    }

    std::unique_ptr<LineEngine> line;
    std::map<int, int> stored;
};

TEST_F(SeveralControllers, EveryControllersValuesAreItsOwnAndTheShownCycleKeepsItsOrder)
{
    ASSERT_NO_FATAL_FAILURE(StartControllers(QStringLiteral("1-4"), {1, 2, 3, 4}));
    std::vector<int> shownOrder;
    StartLine(1, {1, 2, 3, 4});
    QObject::connect(line.get(), &LineEngine::BlockStored, line.get(),
                     [&](std::uint8_t phase, std::uint8_t, kv9::Millis) { shownOrder.push_back(phase); });
    ASSERT_TRUE(AllRead({2, 3, 4}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownOrder.size() >= 6; }, 10000));
    for (std::size_t i = 1; i < shownOrder.size(); ++i)
        EXPECT_EQ(shownOrder[i], (shownOrder[i - 1] + 1) % 4) << i;
    for (int a : {2, 3, 4}) {
        const kv9::ControllerRecord *r = line->Schedule().Record(std::uint8_t(a));
        EXPECT_EQ(r->Registers[36], 590 + 10 * a) << a;
        EXPECT_EQ(r->Status, kv9::Presence::Online) << a;
        // A reply is taken as soon as its frame is whole, not after 100 ms of silence.
        ASSERT_TRUE(r->MedianReplyTime()) << a;
        EXPECT_LT(*r->MedianReplyTime(), 100) << a;
    }
    EXPECT_EQ(line->State().RegisterImage[36], 600);
    // The others are read many times over while the shown one goes round once.
    EXPECT_GT(stored[2], 4);
}

TEST_F(SeveralControllers, ATickThatComesWhileAnotherReplyIsDueWaitsForIt)
{
    ASSERT_NO_FATAL_FAILURE(StartControllers(QStringLiteral("1-2"), {1, 2}));
    StartLine(1, {1, 2});
    int reads = 0;
    QObject::connect(line.get(), &LineEngine::ReadRequestSent, line.get(),
                     [&](const kv9::Frame &, std::uint8_t, kv9::Millis) { ++reads; });
    int readsAtTheTick = -1;
    QObject::connect(line.get(), &LineEngine::OverviewRequestSent, line.get(),
                     [&](const kv9::Frame &, const kv9::LineRequest &, kv9::Millis) {
                         if (readsAtTheTick >= 0)
                             return;
                         // A tick of the poll clock just as 2's request went out.
                         readsAtTheTick = reads;
                         line->PollTick();
                         EXPECT_EQ(reads, readsAtTheTick) << "the tick's read went out at once";
                     });
    ASSERT_TRUE(QTest::qWaitFor([&] { return readsAtTheTick >= 0; }, 5000));
    // It goes out once 2's reply is in (or its window over).
    EXPECT_TRUE(QTest::qWaitFor([&] { return reads > readsAtTheTick; }, 2000));
}

TEST_F(SeveralControllers, ASilentControllerGoesOfflineAndIsAskedOnlyEveryFiveSeconds)
{
    ASSERT_NO_FATAL_FAILURE(StartControllers(QStringLiteral("1-3"), {1, 2, 3}));
    ASSERT_EQ(Command(QStringLiteral("fault 2 silent")), QStringLiteral("2 fault: silent"));
    StartLine(1, {1, 2, 3});
    std::vector<kv9::Millis> askedOf2;
    std::vector<kv9::Presence> presenceOf2;
    QObject::connect(line.get(), &LineEngine::OverviewRequestSent, line.get(),
                     [&](const kv9::Frame &, const kv9::LineRequest &r, kv9::Millis at) {
                         if (r.Address == 2)
                             askedOf2.push_back(at);
                     });
    QObject::connect(line.get(), &LineEngine::ControllerPresenceChanged, line.get(),
                     [&](std::uint8_t a, kv9::Presence p, kv9::Millis) {
                         if (a == 2)
                             presenceOf2.push_back(p);
                     });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presenceOf2.empty(); }, 5000));
    EXPECT_EQ(presenceOf2.front(), kv9::Presence::Offline);
    const int readsOf3 = stored[3];
    const std::size_t asked = askedOf2.size();
    QTest::qWait(6000);
    EXPECT_LE(askedOf2.size() - asked, 2u);
    for (std::size_t i = asked; i < askedOf2.size(); ++i)
        EXPECT_GE(askedOf2[i] - askedOf2[i - 1], kv9::LineSchedule::OfflineAskEvery - 50);
    EXPECT_GT(stored[3] - readsOf3, 20) << "the others go on at full speed";
    EXPECT_FALSE(line->Schedule().Record(2)->BlockReadAt[0]);

    // Its first good reply brings it back.
    ASSERT_EQ(Command(QStringLiteral("fault 2 none")), QStringLiteral("2 fault: none"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenceOf2.size() >= 2; }, 8000));
    EXPECT_EQ(presenceOf2.back(), kv9::Presence::Online);
    EXPECT_TRUE(AllRead({2}));
}

TEST_F(SeveralControllers, ASlowControllerWithinItsWindowIsReadLikeTheOthers)
{
    ASSERT_NO_FATAL_FAILURE(StartControllers(QStringLiteral("1-3"), {1, 2, 3}));
    ASSERT_EQ(Command(QStringLiteral("fault 3 delay:25")), QStringLiteral("3 fault: delay:25"));
    StartLine(1, {1, 2, 3});
    ASSERT_TRUE(AllRead({2, 3}));
    const kv9::ControllerRecord *three = line->Schedule().Record(3);
    EXPECT_EQ(three->Status, kv9::Presence::Online);
    EXPECT_GE(*three->MedianReplyTime(), 25);
    EXPECT_EQ(three->Registers[36], 620);
}

TEST_F(SeveralControllers, ASwitchShowsTheNewControllersValuesAtOnceOrNotUnderALitLamp)
{
    ASSERT_NO_FATAL_FAILURE(StartControllers(QStringLiteral("1-3"), {1, 2, 3}));
    StartLine(1, {1, 2});
    ASSERT_TRUE(AllRead({2}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->State().LinkUp; }, 5000));

    // 2 is known: its values replace 1's at once, the lamp stays lit.
    std::vector<bool> lamp;
    QObject::connect(line.get(), &LineEngine::LinkLampSet, line.get(),
                     [&](bool lit) { lamp.push_back(lit); });
    line->SetAddress(2);
    EXPECT_EQ(line->State().RegisterImage[36], 610);
    for (int r : kTagged)
        EXPECT_EQ(line->State().RegisterImage[r], Tag(2, r)) << r;
    ASSERT_FALSE(lamp.empty());
    EXPECT_TRUE(lamp.back());

    // 3 is not listed, so nothing is known of it: the lamp goes dark and is lit again only
    // once every block shown is 3's.
    lamp.clear();
    bool litWithOtherValues = false;
    QObject::connect(line.get(), &LineEngine::LinkLampSet, line.get(), [&](bool lit) {
        if (!lit)
            return;
        for (int r : kTagged)
            litWithOtherValues = litWithOtherValues || line->State().RegisterImage[r] != Tag(3, r);
    });
    line->SetAddress(3);
    ASSERT_FALSE(lamp.empty());
    EXPECT_FALSE(lamp.front());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lamp.empty() && lamp.back(); }, 8000));
    EXPECT_FALSE(litWithOtherValues);
    EXPECT_EQ(line->State().RegisterImage[36], 620);
}

TEST_F(SeveralControllers, AScanFindsExactlyTheAnsweringAddresses)
{
    ASSERT_NO_FATAL_FAILURE(StartControllers(QStringLiteral("1,7,200"), {1}, 0));
    StartLine(1, {});
    std::vector<int> progress;
    QList<quint8> found;
    bool finished = false;
    QObject::connect(line.get(), &LineEngine::ScanProgress, line.get(),
                     [&](int asked, int total, const QList<quint8> &) {
                         EXPECT_EQ(total, 247);
                         progress.push_back(asked);
                     });
    QObject::connect(line.get(), &LineEngine::ScanFinished, line.get(),
                     [&](const QList<quint8> &f, bool cancelled) {
                         EXPECT_FALSE(cancelled);
                         found = f;
                         finished = true;
                     });
    std::vector<int> shownTicks;
    QObject::connect(line.get(), &LineEngine::ReadRequestSent, line.get(),
                     [&](const kv9::Frame &, std::uint8_t, kv9::Millis at) { shownTicks.push_back(int(at)); });
    line->StartScan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 45000));
    EXPECT_EQ(found, (QList<quint8>{1, 7, 200}));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 247);
    // The shown controller's cycle went on meanwhile, a request every 500 ms or so.
    ASSERT_GT(shownTicks.size(), 10u);
    const double mean = double(shownTicks.back() - shownTicks.front()) / double(shownTicks.size() - 1);
    EXPECT_NEAR(mean, 500, 40);
}

} // namespace
