#include "SimFixture.h"

#include "RegisterMap.h"
#include "TiAnalogDisplay.h"
#include "TiAnalogOutput.h"
#include "TiKnob.h"
#include "TiSwitchLed.h"
#include "Waiting.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

#include <algorithm>

namespace {

using kv9::sim::DefaultRegisters;

// Registers the panel keeps from its four blocks.
bool Kept(int reg)
{
    // The blocks read registers 0-9, 10-19, 20-29 and 35-44. Of these, 16-19 and 25-29 arrive but
    // are not kept, and 30-34 are never asked for.
    return reg <= 15 || (reg >= 20 && reg <= 24) || reg >= 35;
}

bool ImageMatchesTheSimulator(const kv9::PanelState &state)
{
    for (int r = 0; r < kv9::PanelState::RegisterCount; ++r) {
        // Registers that are not kept must still be 0, so a value stored in a slot it should not
        // reach fails the check too.
        const int expected = Kept(r) ? DefaultRegisters[r] : 0;
        if (state.RegisterImage[r] != expected)
            return false;
    }
    return true;
}

class PanelAgainstSimulator : public SimFixture
{};

TEST_F(PanelAgainstSimulator, PollsTheFourBlocksInTurnAndFillsTheImage)
{
    StartSimulator({QStringLiteral("--static")});
    StartPanel();
    KV9_ASSERT_WITHIN(6000, requests.size() >= 5);
    EXPECT_TRUE(ImageMatchesTheSimulator(form->PanelState()));
    EXPECT_TRUE(Child<QLabel>("Image14")->isVisible()) << "link lamp lit";

    const char *expected[] = {"01 03 00 00 00 0A C5 CD", "01 03 00 0A 00 0A E5 CF",
                              "01 03 00 14 00 0A 85 C9", "01 03 00 23 00 0A 34 07",
                              "01 03 00 00 00 0A C5 CD"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(requests[i].hex.toStdString(), expected[i]) << "request " << i;
    for (int i = 1; i < 5; ++i) {
        const qint64 gap = requests[i].atMs - requests[i - 1].atMs;
        EXPECT_GT(gap, 250) << "requests come one per poll tick";
        EXPECT_LT(gap, 1000) << "requests come one per poll tick";
    }
    // The values reach the widgets at the next display tick.
    KV9_ASSERT_EQ_WITHIN(2000, Child<TiAnalogDisplay>("iAnalogDisplay4")->text().toStdString(),
                         "219.0");
}

TEST_F(PanelAgainstSimulator, RunStopWritePausesPollingUntilTheEcho)
{
    StartSimulator({QStringLiteral("--static")});
    StartPanel();
    KV9_ASSERT_WITHIN(6000, ImageMatchesTheSimulator(form->PanelState()));
    KV9_ASSERT_EQ_WITHIN(2000, Child<TiSwitchLed>("iSwitchLed1")->Caption().toStdString(), "STOP");
    // The controller stops behind the panel's back; the switch still reads STOP, so the
    // command writes the 1 back.
    ASSERT_EQ(Command(QStringLiteral("set 3 0")), QStringLiteral("r3: 0"));

    const std::size_t before = requests.size();
    form->iSwitchLed1Change();
    EXPECT_EQ(form->PanelState().WritePending, 1);
    KV9_ASSERT_WITHIN(4000, requests.size() >= before + 2);
    // The write's echo ends the pending state well before the 1.5 s expiry could.
    KV9_ASSERT_EQ_WITHIN(1000, form->PanelState().WritePending, 0);

    // Find the write among the requests; a read already on its way may precede it.
    std::size_t w = before;
    while (w < requests.size() && !requests[w].hex.startsWith(QLatin1String("01 06")))
        ++w;
    ASSERT_LT(w, requests.size());
    EXPECT_EQ(requests[w].hex.toStdString(), "01 06 00 03 00 01 B8 0A");
    if (w + 1 < requests.size()) {
        EXPECT_GT(requests[w + 1].atMs - requests[w].atMs, 100)
            << "no read goes out before the echo has arrived";
    }
    EXPECT_EQ(Command(QStringLiteral("get 3")), QStringLiteral("r3: 1"));
}

TEST_F(PanelAgainstSimulator, SilentControllerGetsTheSameRequestEveryTick)
{
    StartSimulator({QStringLiteral("--static")});
    StartPanel();
    KV9_ASSERT_WITHIN(6000, ImageMatchesTheSimulator(form->PanelState()));
    ASSERT_EQ(Command(QStringLiteral("fault silent")), QStringLiteral("fault: silent"));
    QTest::qWait(700); // let any reply already on its way land
    const std::size_t from = requests.size();
    KV9_ASSERT_WITHIN(4000, requests.size() >= from + 3);
    EXPECT_EQ(requests[from + 1].hex, requests[from].hex);
    EXPECT_EQ(requests[from + 2].hex, requests[from].hex);
    EXPECT_TRUE(ImageMatchesTheSimulator(form->PanelState())) << "the image keeps its values";
}

TEST_F(PanelAgainstSimulator, TurnedKnobSetsTheLimitAndTheDisplayFollows)
{
    StartSimulator({QStringLiteral("--static")});
    StartPanel();
    KV9_ASSERT_EQ_WITHIN(6000, Child<TiAnalogDisplay>("iAnalogDisplay5")->text().toStdString(),
                         "80.0");
    auto *knob = Child<TiKnob>("iKnob2");
    knob->setFocus();
    QTest::keyClick(knob, Qt::Key_Home);
    for (int i = 0; i < 600; ++i)
        QTest::keyClick(knob, Qt::Key_PageUp);
    ASSERT_DOUBLE_EQ(knob->Position(), 600.0);
    QTest::mouseClick(knob, Qt::LeftButton, {}, QPoint(2, 2));
    KV9_ASSERT_EQ_WITHIN(6000, Child<TiAnalogDisplay>("iAnalogDisplay5")->text().toStdString(),
                         "60.0");
    EXPECT_EQ(Command(QStringLiteral("get 4")), QStringLiteral("r4: 600"));
}

TEST_F(PanelAgainstSimulator, NewSetPointDrivesTheTemperatureOverTime)
{
    StartSimulator({});
    StartPanel();
    auto *pv = Child<TiAnalogDisplay>("iAnalogDisplay7");
    KV9_ASSERT_WITHIN(6000, pv->Value() > 0);

    auto *sw = Child<TiSwitchLed>("iSwitchLed2");
    auto *box = Child<TiAnalogOutput>("iAnalogOutput3");
    QTest::mouseClick(sw, Qt::LeftButton);
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("150"));
    QTest::mouseClick(sw, Qt::LeftButton);
    ASSERT_EQ(sw->Caption(), QStringLiteral("SET"));

    KV9_ASSERT_EQ_WITHIN(6000, Child<TiAnalogDisplay>("iAnalogDisplay8")->text().toStdString(),
                         "150.0");
    const double start = pv->Value();
    KV9_ASSERT_WITHIN(10000, pv->Value() > start + 2.0);

    // The live panel as the operator sees it, kept beside the test for the README.
    const QString picture = QStringLiteral(KV9_ARTEFACT_DIR "/panel-live.png");
    EXPECT_TRUE(form->grab().save(picture)) << picture.toStdString();
}

TEST_F(PanelAgainstSimulator, ASwitchToAControllerNotYetReadShowsNoOldValueAsItsOwn)
{
    // SV starts at 590 + 10 x address in the simulator: 60.0 for 1, 64.0 for 5.
    StartSimulatorWithSlaves(QStringLiteral("1,5"), 5, {QStringLiteral("--static")});
    StartPanel();
    auto *sv = Child<TiAnalogDisplay>("iAnalogDisplay8");
    auto *lamp = Child<QLabel>("Image14");
    const QString sixty = QLocale().toString(60.0, 'f', 1);
    const QString sixtyFour = QLocale().toString(64.0, 'f', 1);
    KV9_ASSERT_WITHIN(6000, sv->text() == sixty);

    // Controller 5 is on no list: nothing of it is known when the operator types its address.
    // Every look until its values are in finds the old value gone and the lamp dark.
    std::vector<QString> seen;
    bool litWithOldValue = false;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, form.get(), [&] {
        if (seen.empty() || seen.back() != sv->text())
            seen.push_back(sv->text());
        litWithOldValue = litWithOldValue || (lamp->isVisible() && sv->text() != sixtyFour);
    });
    Child<QComboBox>("ComboBox1")->setCurrentText(QStringLiteral("5"));
    look.start();
    KV9_ASSERT_WITHIN(10000, sv->text() == sixtyFour && lamp->isVisible());
    look.stop();
    EXPECT_FALSE(litWithOldValue);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), sixty), 0) << "the old controller's SV shown";
    EXPECT_NE(std::find(seen.begin(), seen.end(), QStringLiteral("---")), seen.end());
    // Block 0 is read by the time block 3 is: RUN/STOP shows its state again.
    EXPECT_NE(Child<TiSwitchLed>("iSwitchLed1")->Caption(), QStringLiteral("---"));
}

} // namespace
