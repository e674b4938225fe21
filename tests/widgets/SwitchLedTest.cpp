/*
 * Exercises TiSwitchLed with mouse and key gestures and compares the signals it raises, in order,
 * as text. The fixture places the switch beside a line edit that can hold the focus, and two slots
 * append to a shared list of events, each noting the state of the switch at that moment. The tests
 * establish that a click raises OnClick with the old state and then OnChange with the new one,
 * that the space bar raises OnChange alone, and that assignments from code raise neither. Tests
 * without the fixture check the default settings and the indicator colour in grabbed images.
 */
#include "TiAnalogOutput.h"
#include "TiSwitchLed.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SwitchLedTest : public testing::Test
{
protected:
    void SetUp() override
    {
        host.resize(200, 80);
        // Owned by the host, like the line edit. Both are created before the host is shown, so
        // they appear with it.
        sw = new TiSwitchLed(&host);
        sw->setGeometry(10, 10, 33, 25);
        sw->setCaption(QStringLiteral("SET"));
        other = new QLineEdit(&host);
        other->setGeometry(60, 10, 60, 21);
        host.show();
        host.activateWindow();
        // hasFocus() is true only in an active window, so the focus checks depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        // State and focus are read during the signal, so "click off focused" means that the switch
        // had the focus but had not toggled yet.
        QObject::connect(sw, &TiSwitchLed::OnClick, sw, [this] {
            events.push_back(std::string("click") + (sw->Active() ? " on" : " off") +
                             (sw->hasFocus() ? " focused" : ""));
        });
        QObject::connect(sw, &TiSwitchLed::OnChange, sw, [this] {
            events.push_back(std::string("change") + (sw->Active() ? " on" : " off"));
        });
    }

    QPoint inside() const { return sw->rect().center(); }

    QWidget host;
    TiSwitchLed *sw = nullptr;
    QLineEdit *other = nullptr;
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST_F(SwitchLedTest, ClickTakesFocusThenClicksThenTogglesAtTheRelease)
{
    other->setFocus();
    QTest::mousePress(sw, Qt::LeftButton, {}, inside());
    EXPECT_TRUE(sw->hasFocus());
    EXPECT_TRUE(events.empty()) << "nothing may happen before the release";
    QTest::mouseRelease(sw, Qt::LeftButton, {}, inside());
    EXPECT_EQ(events, (Events{"click off focused", "change on"}));

    events.clear();
    // Starts from the on state, so OnClick still reports on and OnChange then reports off.
    QTest::mouseClick(sw, Qt::LeftButton, {}, inside());
    EXPECT_EQ(events, (Events{"click on focused", "change off"}));
}

TEST_F(SwitchLedTest, OnlyACompletedLeftClickClicksAndToggles)
{
    struct Case
    {
        const char *name;
        void (*gesture)(TiSwitchLed *);
        Events expected;
    };
    const Case cases[] = {
        {"released inside",
         [](TiSwitchLed *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); },
         {"click off focused", "change on"}},
        {"released outside",
         [](TiSwitchLed *w) {
             QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
             // For the 33-pixel switch this is x = 43, past its right edge.
             QTest::mouseMove(w, QPoint(w->width() + 10, 5));
             QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(w->width() + 10, 5));
         },
         {}},
        {"dragged out and back in",
         [](TiSwitchLed *w) {
             QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
             // Leaving the switch doesn't cancel the press for good: the release point decides.
             QTest::mouseMove(w, QPoint(-10, -10));
             QTest::mouseMove(w, QPoint(3, 3));
             QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(3, 3));
         },
         {"click off focused", "change on"}},
        {"double click toggles once",
         [](TiSwitchLed *w) {
             const QPoint at = w->rect().center();
             QTest::mousePress(w, Qt::LeftButton, {}, at);
             QTest::mouseRelease(w, Qt::LeftButton, {}, at);
             // The release after this event must not toggle the switch back, which would add a
             // second click and change to the list.
             QTest::mouseDClick(w, Qt::LeftButton, {}, at);
             QTest::mouseRelease(w, Qt::LeftButton, {}, at);
         },
         {"click off focused", "change on"}},
        {"right button",
         [](TiSwitchLed *w) { QTest::mouseClick(w, Qt::RightButton, {}, w->rect().center()); },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sw->setActive(false);
        // Moves the focus away, so that "focused" in a result comes from the gesture and not from
        // the row before.
        other->setFocus();
        events.clear();
        c.gesture(sw);
        EXPECT_EQ(events, c.expected);
        // Each row starts off and toggles at most once, so it ends on exactly when events are
        // expected.
        EXPECT_EQ(sw->Active(), !c.expected.empty());
    }
}

TEST_F(SwitchLedTest, SpaceTogglesAtItsReleaseWithoutClicking)
{
    sw->setFocus();
    ASSERT_TRUE(sw->hasFocus());
    QTest::keyPress(sw, Qt::Key_Space);
    EXPECT_TRUE(events.empty());
    QTest::keyRelease(sw, Qt::Key_Space);
    EXPECT_EQ(events, (Events{"change on"}));

    QTest::keyClick(sw, Qt::Key_Space);
    // The list wasn't cleared, so the second stroke adds its entry behind the first.
    EXPECT_EQ(events, (Events{"change on", "change off"}));
}

TEST_F(SwitchLedTest, HeldSpaceTogglesOnce)
{
    sw->setFocus();
    QTest::keyPress(sw, Qt::Key_Space);
    // Auto-repeat arrives as release and press pairs marked as repeats.
    for (int i = 0; i < 3; ++i) {
        for (const QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
            // The last argument is the auto-repeat flag, the only thing that tells these releases
            // from the real one.
            QKeyEvent repeat(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
            QApplication::sendEvent(sw, &repeat);
        }
    }
    EXPECT_TRUE(events.empty()) << "holding the key toggles nothing yet";
    QTest::keyRelease(sw, Qt::Key_Space);
    EXPECT_EQ(events, (Events{"change on"}));
}

TEST_F(SwitchLedTest, SpaceReleaseWithoutItsPressDoesNothing)
{
    // Space pressed elsewhere and released after the focus moved here.
    sw->setFocus();
    QTest::keyRelease(sw, Qt::Key_Space);
    EXPECT_TRUE(events.empty());

    QTest::keyPress(sw, Qt::Key_Space);
    // The focus leaves and returns while the key is down, so the release reaches a focused switch
    // whose press no longer counts.
    other->setFocus();
    sw->setFocus();
    QTest::keyRelease(sw, Qt::Key_Space);
    EXPECT_TRUE(events.empty()) << "a focus change in between cancels the press";
}

TEST_F(SwitchLedTest, OtherKeysDoNothing)
{
    sw->setFocus();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_A, Qt::Key_Up})
        QTest::keyClick(sw, key);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(sw->Active());
}

TEST_F(SwitchLedTest, SettingPropertiesFromCodeRaisesNothing)
{
    sw->setCaption(QStringLiteral("ENT"));
    sw->setActiveColor(Qt::red);
    // Goes on and off again, so a signal raised by either assignment would be noticed.
    sw->setActive(true);
    sw->setActive(false);
    sw->setCaption(QStringLiteral("RUN"));
    sw->setActiveColor(QColor(0, 255, 0));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sw->Caption(), QStringLiteral("RUN"));
    EXPECT_EQ(sw->ActiveColor(), QColor(0, 255, 0));
}

TEST_F(SwitchLedTest, PressTakesFocusSoAnEntryBoxAcceptsBeforeTheClick)
{
    auto *box = new TiAnalogOutput(&host);
    box->setGeometry(60, 40, 49, 21);
    // The host is already visible, so a child added now has to be shown itself.
    box->show();
    QObject::connect(box, &TiAnalogOutput::OnChange, box,
                     [this] { events.push_back("box accepted"); });
    box->setFocus();
    ASSERT_TRUE(box->hasFocus());
    // Types into the widget that really receives keys, since hasFocus() on the box is also true
    // when a focus proxy inside it holds the focus.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5"));

    // The press takes the focus from the box, which accepts the 5 at that point. Its entry
    // therefore comes before the two raised at the release.
    QTest::mouseClick(sw, Qt::LeftButton, {}, inside());
    EXPECT_EQ(events, (Events{"box accepted", "click off focused", "change on"}));
}

// Scans the middle column from the bottom up: the indicator bar lies below the caption.
bool indicatorShows(const QImage &image, const QColor &color)
{
    const int x = image.width() / 2;
    // An image 28 pixels high is searched from row 27 up to row 15. The colour must match exactly,
    // so blended edge pixels don't count.
    for (int y = image.height() - 1; y > image.height() / 2; --y) {
        if (image.pixelColor(x, y) == color)
            return true;
    }
    return false;
}

TEST(SwitchLedIndicator, LitColourWhenActiveAndEachChannelDividedByThreeWhenNot)
{
    struct Case
    {
        const char *name;
        QColor active;
        bool on;
        // The unlit colour uses whole-number division for each channel: 100, 200 and 50 become 33,
        // 66 and 16, with the fractions dropped.
        QColor expected;
    };
    const Case cases[] = {
        {"lime on", QColor(0, 255, 0), true, QColor(0, 255, 0)},
        {"lime off", QColor(0, 255, 0), false, QColor(0, 85, 0)},
        {"red on", QColor(255, 0, 0), true, QColor(255, 0, 0)},
        {"red off", QColor(255, 0, 0), false, QColor(85, 0, 0)},
        {"odd channels off", QColor(100, 200, 50), false, QColor(33, 66, 16)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TiSwitchLed sw;
        sw.resize(177, 28);
        sw.setCaption(QStringLiteral("STOP"));
        sw.setActiveColor(c.active);
        sw.setActive(c.on);
        EXPECT_EQ(sw.indicatorColor(), c.expected);
        const QImage image = sw.grab().toImage();
        EXPECT_TRUE(indicatorShows(image, c.expected));
        const QColor otherState =
            c.on ? QColor(c.active.red() / 3, c.active.green() / 3, c.active.blue() / 3)
                 : c.active;
        // The colour of the opposite state must be absent too, so a bar that showed both colours
        // would fail.
        EXPECT_FALSE(indicatorShows(image, otherState));
    }
}

TEST(SwitchLedSettings, DefaultsMatchTheKind)
{
    const TiSwitchLed sw;
    EXPECT_TRUE(sw.Caption().isEmpty());
    EXPECT_EQ(sw.ActiveColor(), QColor(0, 255, 0));
    EXPECT_FALSE(sw.Active());
    // Follows from the default active colour, as 255 / 3 is 85.
    EXPECT_EQ(sw.indicatorColor(), QColor(0, 85, 0));
}

} // namespace
