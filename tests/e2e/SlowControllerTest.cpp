#include "SimFixture.h"

#include "PollCycle.h"
#include "StatusLine.h"
#include "Waiting.h"

#include <array>

namespace {

// Register r of the simulated controller holds 20000 + 7 r: every register its own value, so a
// slot shows at once whether it ever took another register's value.
int OwnValue(int reg)
{
    return 20000 + 7 * reg;
}

class SlowController : public SimFixture
{
protected:
    void SetUp() override
    {
        StartSimulator({QStringLiteral("--static")});
        for (int r = 0; r < kv9::PanelState::RegisterCount; ++r) {
            ASSERT_EQ(Command(QStringLiteral("set %1 %2").arg(r).arg(OwnValue(r))),
                      QStringLiteral("r%1: %2").arg(r).arg(OwnValue(r)));
        }
        StartPanel();
        QObject::connect(form->Line(), &LineEngine::DeliveryJudged, form.get(),
                         [this](const QByteArray &, const kv9::ReceiveOutcome &outcome, kv9::Millis) {
                             for (const auto &piece : outcome.Pieces) {
                                 if (piece.Kind == kv9::PieceKind::Stored)
                                     ++stored[*piece.Phase];
                             }
                             for (int r = 0; r < kv9::PanelState::RegisterCount; ++r) {
                                 const int v = form->PanelState().RegisterImage[r];
                                 if (v != 0 && v != OwnValue(r))
                                     wrongSlots.push_back(r);
                             }
                         });
        QObject::connect(form->Line(), &LineEngine::LinkChanged, form.get(),
                         [this](kv9::LinkEvent event, kv9::Millis) {
                             if (event == kv9::LinkEvent::Lost)
                                 ++linkLost;
                         });
    }

    // Runs the panel for `ms` with the simulator answering `delay` ms late. With `refreshed`,
    // every block must have been stored at least once in that time.
    void RunWithDelay(int delay, int ms, bool refreshed = true)
    {
        SCOPED_TRACE(delay);
        ASSERT_EQ(Command(QStringLiteral("fault delay:%1").arg(delay)),
                  QStringLiteral("fault: delay:%1").arg(delay));
        stored = {};
        QTest::qWait(ms);
        for (int phase = 0; refreshed && phase < 4; ++phase)
            EXPECT_GE(stored[phase], 1) << "block " << int(kv9::ReadBlockStart[phase]);
        ASSERT_TRUE(wrongSlots.empty()) << "slot " << wrongSlots.front() << " took another value";
    }

    std::array<int, 4> stored{};
    std::vector<int> wrongSlots;
    int linkLost = 0;
};

// The reply delays a radio modem or a gateway adds: no slot ever holds another register's value,
// every block keeps being refreshed, and a controller answering within 1.5 s keeps the link lamp
// lit. A block takes longer to refresh the slower the controller: a second once replies take
// longer than a tick, about 1.5 s at 1200 ms.
TEST_F(SlowController, NoSlotEverHoldsAnotherRegistersValue)
{
    const struct
    {
        int Delay;
        int RunMs;
    } steps[] = {{0, 3000}, {300, 3000}, {400, 5000}, {450, 5000}, {700, 6500}, {1200, 9000}};
    for (const auto &step : steps)
        RunWithDelay(step.Delay, step.RunMs);
    EXPECT_EQ(linkLost, 0);
    EXPECT_TRUE(Child<QLabel>("Image14")->isVisible());
}

// The simulator keeps its replies in order when the delay changes, as a real line does; the
// panel must keep every value in its own slot through the change.
TEST_F(SlowController, DelayChangedWhileRepliesAreOnTheirWay)
{
    RunWithDelay(1200, 3000, false);
    RunWithDelay(0, 1500, false);
    RunWithDelay(700, 2000, false);
    RunWithDelay(1200, 2000, false);
    RunWithDelay(300, 1000, false);
    RunWithDelay(0, 3000);
    EXPECT_EQ(linkLost, 0);
}

TEST_F(SlowController, ASilentControllerDarkensTheLampWithinTwoSecondsAndSaysSo)
{
    KV9_ASSERT_WITHIN(4000, Child<QLabel>("Image14")->isVisible());
    ASSERT_EQ(Command(QStringLiteral("fault silent")), QStringLiteral("fault: silent"));
    QElapsedTimer since;
    since.start();
    KV9_ASSERT_WITHIN(4000, !Child<QLabel>("Image14")->isVisible() && linkLost == 1);
    EXPECT_LT(since.elapsed(), 2700);
    EXPECT_TRUE(Child<StatusLine>("StatusLine")->text().contains(QStringLiteral("通讯中断")));
    ASSERT_EQ(Command(QStringLiteral("fault none")), QStringLiteral("fault: none"));
    KV9_ASSERT_WITHIN(3000, Child<QLabel>("Image14")->isVisible());
    EXPECT_TRUE(Child<StatusLine>("StatusLine")->text().contains(QStringLiteral("通讯恢复")));
}

TEST_F(SlowController, AConfirmedWriteIsNamedOnTheStatusLine)
{
    KV9_ASSERT_WITHIN(4000, Child<QLabel>("Image14")->isVisible());
    form->IssueWrite(4, 650);
    KV9_ASSERT_WITHIN(3000, Child<StatusLine>("StatusLine")
                                ->text()
                                .contains(QStringLiteral("写入已确认：寄存器 4 = 650")));
    EXPECT_EQ(Command(QStringLiteral("get 4")), QStringLiteral("r4: 650"));
}

TEST_F(SlowController, ARefusedWriteIsNamedAndLeavesTheRegister)
{
    KV9_ASSERT_WITHIN(4000, Child<QLabel>("Image14")->isVisible());
    ASSERT_EQ(Command(QStringLiteral("fault exception:write")),
              QStringLiteral("fault: exception:write:2"));
    form->IssueWrite(4, 650);
    KV9_ASSERT_WITHIN(3000, Child<StatusLine>("StatusLine")
                                ->text()
                                .contains(QStringLiteral("写入被拒绝：寄存器 4，异常码 02")));
    EXPECT_EQ(form->PanelState().WritePending, 0) << "the refusal ends the write at once";
    EXPECT_EQ(Command(QStringLiteral("get 4")), QStringLiteral("r4: %1").arg(OwnValue(4)));
}

// Replies from another slave, with another function code or another byte count are never
// stored: the values stay as they were and the link is reported lost.
TEST_F(SlowController, ForeignRepliesAreNeverStored)
{
    KV9_ASSERT_WITHIN(4000, Child<QLabel>("Image14")->isVisible());
    for (const char *mode : {"addr:2", "func:4", "count:18"}) {
        SCOPED_TRACE(mode);
        const int lostBefore = linkLost;
        ASSERT_TRUE(Command(QStringLiteral("fault %1").arg(QLatin1String(mode)))
                        .startsWith(QStringLiteral("fault: ")));
        QTest::qWait(200); // a reply already on its way may still land
        stored = {};
        KV9_ASSERT_WITHIN(4000, linkLost == lostBefore + 1);
        EXPECT_EQ(stored, (std::array<int, 4>{}));
        EXPECT_FALSE(Child<QLabel>("Image14")->isVisible());
        EXPECT_TRUE(wrongSlots.empty());
        ASSERT_EQ(Command(QStringLiteral("fault none")), QStringLiteral("fault: none"));
        KV9_ASSERT_WITHIN(4000, Child<QLabel>("Image14")->isVisible());
    }
}

} // namespace
