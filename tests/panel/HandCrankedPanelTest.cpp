// The window's handlers called by hand on a clock of the test's own: the pauses after a request,
// Memo12 after a block 2 reply, and the link lamp counting ticks without a reply.

#include "PanelFixture.h"

#include "ReplyBuilder.h"
#include "StatusLine.h"
#include "TComm.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace {

// The timers are stopped and the handlers called by hand on a clock of the test's own, so each
// reply arrives exactly when the case needs it.
class HandCrankedPanel : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        OpenLine();
        for (QTimer *timer : form->findChildren<QTimer *>())
            timer->stop();
        form->SetClock([this] { return now; });
        form->SetPause([this](unsigned long ms) { pauses.push_back(ms); });
        SentFrames();
    }

    void Reply(int phase)
    {
        std::array<std::uint16_t, 10> values{};
        for (int k = 0; k < 10; ++k)
            values[k] = static_cast<std::uint16_t>(phase * 10 + k);
        const auto reply = GoodReply(values);
        now += 150;
        form->Comm1ReceiveData(form->Comm(), reinterpret_cast<const char *>(reply.data()),
                               static_cast<quint16>(reply.size()));
    }

    void Tick()
    {
        now += 500;
        form->Timer1Timer();
    }

    kv9::Millis now = 10'000;
    std::vector<unsigned long> pauses;
};

TEST_F(HandCrankedPanel, ReadsPauseFiveAndWritesFortyMilliseconds)
{
    Tick();
    form->IssueWrite(4, 100);
    EXPECT_EQ(pauses, (std::vector<unsigned long>{5, 40}));
}

// Memo12 is reset to "0" after each good reply to block 2, and only then.
TEST_F(HandCrankedPanel, TextTypedIntoMemo12IsReplacedAfterABlock2Reply)
{
    auto *memo = Child<QPlainTextEdit>("Memo12");
    for (int phase = 0; phase < 4; ++phase) {
        memo->setPlainText(QStringLiteral("typed"));
        Tick();
        Reply(phase);
        EXPECT_EQ(memo->toPlainText(), phase == 2 ? QStringLiteral("0") : QStringLiteral("typed"))
            << "after the reply to block " << phase;
    }
}

TEST_F(HandCrankedPanel, TheLinkLampGoesDarkAfterFourTicksWithoutAGoodReply)
{
    Tick();
    Reply(0);
    ASSERT_TRUE(Child<QLabel>("Image14")->isVisible());
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_TRUE(Child<QLabel>("Image14")->isVisible()) << "a slow reply may still come";
    Tick();
    EXPECT_FALSE(Child<QLabel>("Image14")->isVisible());
    EXPECT_TRUE(Child<StatusLine>("StatusLine")->text().contains(QStringLiteral("通讯中断")));
    Reply(1);
    EXPECT_TRUE(Child<QLabel>("Image14")->isVisible());
    EXPECT_TRUE(Child<StatusLine>("StatusLine")->text().endsWith(QStringLiteral("通讯恢复")));
}

} // namespace
