/*
 * Drives a TiKnob with synthetic mouse, key and wheel events and compares its position and its
 * OnClick signals with expected values. The KnobTest fixture shows the knob in an active window
 * and records the position held at each click, so that its tests can tell turning from clicking.
 * Dial angles are turned into pixel points for the presses, drags and colour probes. The
 * KnobSettings tests work on the properties without showing a window, the painting test compares
 * grabbed images, and the last test counts paint events for the knob, the switch and the entry
 * box.
 */
#include "TiAnalogOutput.h"
#include "TiKnob.h"
#include "TiSwitchLed.h"

#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// The knobs on the panel: 0 to 1000 with a radius of 23 pixels on a 145 x 137 control.
constexpr int kWidth = 145;
constexpr int kHeight = 137;
constexpr int kRadius = 23;
constexpr double kMax = 1000.0;

// Stays in floating point: a 145 x 137 control gives (72.5, 68.5), and rounding is left to the
// callers.
QPointF centreOf(const QWidget &w) { return QPointF(w.width() / 2.0, w.height() / 2.0); }

// A point `distance` pixels from the dial centre in the direction `degrees`, counted
// counter-clockwise from three o'clock.
QPoint aroundCentre(const QWidget &w, double distance, double degrees)
{
    const double radians = degrees * std::numbers::pi / 180.0;
    // The sine is negated because widget coordinates grow downwards, so 90 degrees lands above the
    // centre.
    const QPointF at = centreOf(w) + QPointF(distance * std::cos(radians),
                                             -distance * std::sin(radians));
    // Rounding to whole pixels shifts the angle a little, so positions reached by dragging along
    // the scale are compared with a tolerance.
    return at.toPoint();
}

class KnobTest : public testing::Test
{
protected:
    void SetUp() override
    {
        knob.resize(kWidth, kHeight);
        // Has to come before a test assigns a position: setPosition clamps to the range in force,
        // and with the default maximum of 100 a value of 250 would be cut down.
        knob.setPositionMax(kMax);
        knob.setKnobRadius(kRadius);
        knob.show();
        knob.activateWindow();
        // Keyboard focus needs an active window. If the wait fails, the fatal assertion in SetUp
        // makes GoogleTest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&knob));
        // Reads the position while the signal is being emitted, not after the gesture, so a test
        // can see whether the knob had already turned when it clicked.
        QObject::connect(&knob, &TiKnob::OnClick, &knob,
                         [this] { positionsAtClick.push_back(knob.Position()); });
    }

    // Sends a left press, one move for each path point and a release. The release point is
    // separate from the path, so a drag can make its last move inside the control and still be
    // released outside it.
    void drag(QPoint from, const std::vector<QPoint> &path, QPoint releaseAt)
    {
        QTest::mousePress(&knob, Qt::LeftButton, {}, from);
        for (const QPoint &p : path)
            QTest::mouseMove(&knob, p);
        QTest::mouseRelease(&knob, Qt::LeftButton, {}, releaseAt);
    }

    TiKnob knob;
    // One entry for each OnClick, in order. Tests that count clicks per table row clear it before
    // the gesture.
    std::vector<double> positionsAtClick;
};

TEST_F(KnobTest, ClickWithoutTurningReportsUnchangedPosition)
{
    knob.setPosition(250.0);
    struct Case
    {
        const char *name;
        QPoint at;
    };
    // The first point is 11.5 pixels above the centre, inside the radius of 23. A drag to that
    // angle would give 500, so a position still at 250 shows that a press alone doesn't turn the
    // knob. The last point, 31 pixels to the right, lies outside the radius.
    const Case cases[] = {
        {"on the cap", aroundCentre(knob, kRadius / 2.0, 90.0)},
        {"beside the dial", QPoint(2, 2)},
        {"on the scale", aroundCentre(knob, kRadius + 8.0, 0.0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        positionsAtClick.clear();
        QTest::mouseClick(&knob, Qt::LeftButton, {}, c.at);
        // Must be fatal, because the next line reads the first element.
        ASSERT_EQ(positionsAtClick.size(), 1u);
        EXPECT_DOUBLE_EQ(positionsAtClick[0], 250.0);
    }
}

TEST_F(KnobTest, PressGivesKeyboardFocus)
{
    // Holds the focus first, so that the knob can only have gained it through the press. Being a
    // local, it is destroyed before the knob and detaches itself from its parent, so it isn't
    // deleted twice.
    QWidget other(&knob);
    other.setFocusPolicy(Qt::StrongFocus);
    other.setGeometry(0, 0, 4, 4);
    // A child added to a parent that is already visible stays hidden until it is shown, and a
    // hidden widget can't take the focus.
    other.show();
    other.setFocus();
    ASSERT_TRUE(other.hasFocus());
    QTest::mousePress(&knob, Qt::LeftButton, {}, centreOf(knob).toPoint());
    EXPECT_TRUE(knob.hasFocus());
    QTest::mouseRelease(&knob, Qt::LeftButton, {}, centreOf(knob).toPoint());
}

TEST_F(KnobTest, DragFromTheCapFollowsThePointerAngleAndClicksOnceWithTheLastPosition)
{
    struct Case
    {
        const char *name;
        double pointerDegrees;
        // The scale runs clockwise from 225 degrees, so the position is (225 - angle) / 270 *
        // 1000. For example, 180 gives 45 / 270, a sixth of the range, and 0 gives 225 / 270, five
        // sixths. An angle of -80 would give 305 / 270 and is held at the maximum.
        double expected;
    };
    // The 270-degree scale: minimum at the lower left, maximum at the lower right.
    const Case cases[] = {
        {"lower left is the minimum", 225.0, 0.0},
        {"nine o'clock", 180.0, kMax / 6.0},
        {"top is mid-scale", 90.0, kMax / 2.0},
        {"three o'clock", 0.0, kMax * 5.0 / 6.0},
        {"lower right is the maximum", -45.0, kMax},
        {"gap beside the maximum clamps to it", -80.0, kMax},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one knob, so each starts again from mid-scale.
        knob.setPosition(kMax / 2.0);
        positionsAtClick.clear();
        // Through a point half-way along the scale, so that a pointer ending in the gap has
        // come from the side it ends on.
        const QPoint target = aroundCentre(knob, kRadius + 15.0, c.pointerDegrees);
        // Averages the target angle with 90 degrees: a target of 225 passes through 157.5, and a
        // target of -80 passes through 5.
        const QPoint halfWay = aroundCentre(knob, 30.0, (90.0 + c.pointerDegrees) / 2.0);
        // The press is 5 pixels above the centre, inside the cap, because only a drag that starts
        // there turns the knob.
        drag(aroundCentre(knob, 5.0, 90.0), {halfWay, target}, target);
        // One percent of the range is 10, or 2.7 degrees of the scale, which leaves room for the
        // pixel rounding.
        EXPECT_NEAR(knob.Position(), c.expected, kMax * 0.01);
        ASSERT_EQ(positionsAtClick.size(), 1u);
        // The position recorded in the slot must already be the final one, so the click may not
        // come before the last turn.
        EXPECT_DOUBLE_EQ(positionsAtClick[0], knob.Position());
    }
}

TEST_F(KnobTest, DragIntoTheGapNearTheMinimumClampsToTheMinimum)
{
    knob.setPosition(300.0);
    // 200 degrees stands for (225 - 200) / 270 * 1000, about 93, so the pointer comes down the
    // minimum side before it enters the gap at 250. The clamped result is exactly 0 and needs no
    // tolerance.
    const QPoint lowerLeft = aroundCentre(knob, 30.0, 200.0);
    const QPoint gap = aroundCentre(knob, 30.0, 250.0);
    drag(aroundCentre(knob, 5.0, 90.0), {lowerLeft, gap}, gap);
    EXPECT_EQ(knob.Position(), 0.0);
    ASSERT_EQ(positionsAtClick.size(), 1u);
    EXPECT_EQ(positionsAtClick[0], 0.0);
}

TEST_F(KnobTest, DragReleasedOutsideTurnsButDoesNotClick)
{
    const QPoint top = aroundCentre(knob, 30.0, 90.0);
    // The release point is beyond the right edge and above the top, at about 40 degrees from the
    // centre. The scale would put that near 685, so a position still around 500 shows that the
    // release neither clicks nor turns the knob further.
    drag(centreOf(knob).toPoint() + QPoint(3, 0), {top}, QPoint(kWidth + 20, -10));
    EXPECT_NEAR(knob.Position(), kMax / 2.0, kMax * 0.01);
    EXPECT_TRUE(positionsAtClick.empty());

    // The next click reports the position the drag left behind.
    QTest::mouseClick(&knob, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_EQ(positionsAtClick.size(), 1u);
    EXPECT_NEAR(positionsAtClick[0], kMax / 2.0, kMax * 0.01);
}

TEST_F(KnobTest, PressOutsideTheKnobRadiusDoesNotTurn)
{
    knob.setPosition(100.0);
    // At 24 pixels, one more than the radius, the press doesn't take hold of the knob, and the
    // moves across the scale leave 100 untouched. The release is still inside the control, so it
    // counts as a click.
    const QPoint justOutside = aroundCentre(knob, kRadius + 1.0, 0.0);
    drag(justOutside, {aroundCentre(knob, 40.0, 90.0), aroundCentre(knob, 40.0, 0.0)},
         aroundCentre(knob, 40.0, 0.0));
    EXPECT_EQ(knob.Position(), 100.0);
    ASSERT_EQ(positionsAtClick.size(), 1u);
    EXPECT_EQ(positionsAtClick[0], 100.0);
}

TEST_F(KnobTest, DoubleClickClicksOnce)
{
    const QPoint at = centreOf(knob).toPoint();
    QTest::mousePress(&knob, Qt::LeftButton, {}, at);
    QTest::mouseRelease(&knob, Qt::LeftButton, {}, at);
    // The gesture is spelled out as Qt delivers a real double click: press, release, double-click
    // event, release. The second release must not raise another OnClick.
    QTest::mouseDClick(&knob, Qt::LeftButton, {}, at);
    QTest::mouseRelease(&knob, Qt::LeftButton, {}, at);
    EXPECT_EQ(positionsAtClick.size(), 1u);
}

TEST_F(KnobTest, OtherButtonsDoNotClick)
{
    QTest::mouseClick(&knob, Qt::RightButton, {}, centreOf(knob).toPoint());
    QTest::mouseClick(&knob, Qt::MiddleButton, {}, centreOf(knob).toPoint());
    EXPECT_TRUE(positionsAtClick.empty());
}

TEST_F(KnobTest, KeysStepTheKnobWithoutClicking)
{
    struct Case
    {
        const char *name;
        double from;
        Qt::Key key;
        // On this 0 to 1000 scale an arrow key moves by 0.1 and a page key by 1. Steps stop at the
        // ends, so page down from 0.5 gives 0 and not -0.5.
        double expected;
    };
    const Case cases[] = {
        {"up arrow", 10.0, Qt::Key_Up, 10.1},
        {"right arrow", 10.0, Qt::Key_Right, 10.1},
        {"down arrow", 10.0, Qt::Key_Down, 9.9},
        {"left arrow", 10.0, Qt::Key_Left, 9.9},
        {"page up", 10.0, Qt::Key_PageUp, 11.0},
        {"page down", 10.0, Qt::Key_PageDown, 9.0},
        {"home", 10.0, Qt::Key_Home, 0.0},
        {"end", 10.0, Qt::Key_End, kMax},
        {"down arrow at the minimum", 0.0, Qt::Key_Down, 0.0},
        {"page up at the maximum", kMax, Qt::Key_PageUp, kMax},
        {"page down near the minimum", 0.5, Qt::Key_PageDown, 0.0},
    };
    knob.setFocus();
    ASSERT_TRUE(knob.hasFocus());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        knob.setPosition(c.from);
        QTest::keyClick(&knob, c.key);
        // Sums such as 10 + 0.1 aren't exact in binary, hence the tiny tolerance.
        EXPECT_NEAR(knob.Position(), c.expected, 1e-9);
    }
    // The list isn't cleared between rows, so this one check covers all the keys.
    EXPECT_TRUE(positionsAtClick.empty());
}

TEST_F(KnobTest, WheelStepsOnePerNotchWithoutClicking)
{
    struct Case
    {
        const char *name;
        // In Qt's units 120 is one notch of an ordinary wheel. Each full notch moves the position
        // by 1, so 360 gives three steps, while 60 is held back.
        int angleDelta;
        double expected;
    };
    const Case cases[] = {
        {"one notch up", 120, 11.0},
        {"one notch down", -120, 9.0},
        {"three notches up", 360, 13.0},
        {"half a notch waits for the rest", 60, 10.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        knob.setPosition(10.0);
        const QPointF at = centreOf(knob);
        // The delta is in y only and no scroll phase is given, as with a plain mouse wheel.
        // sendEvent delivers at once, so the position can be checked straight afterwards.
        QWheelEvent wheel(at, knob.mapToGlobal(at), QPoint(), QPoint(0, c.angleDelta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&knob, &wheel);
        EXPECT_DOUBLE_EQ(knob.Position(), c.expected);
    }
    // The half notch left over completes with the next half.
    knob.setPosition(10.0);
    const QPointF at = centreOf(knob);
    QWheelEvent half(at, knob.mapToGlobal(at), QPoint(), QPoint(0, 60), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&knob, &half);
    // The 60 kept from the last row and this 60 make 120, one step from 10 to 11, although
    // setPosition ran in between. The half-notch row must therefore stay last in the table, or its
    // remainder would go into the row after it.
    EXPECT_DOUBLE_EQ(knob.Position(), 11.0);
    EXPECT_TRUE(positionsAtClick.empty());
}

TEST(KnobSettings, PositionIsClampedIntoTheRange)
{
    TiKnob knob;
    // The minimum keeps its default of 0, which is where an assigned -5 ends up.
    knob.setPositionMax(400.0);
    struct Case
    {
        const char *name;
        double assigned;
        double expected;
    };
    const Case cases[] = {
        {"inside", 123.4, 123.4},
        {"above the maximum", 401.0, 400.0},
        {"below the minimum", -5.0, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        knob.setPosition(c.assigned);
        EXPECT_DOUBLE_EQ(knob.Position(), c.expected);
    }
}

// Moving either end of the range clamps the held position again: 90 drops to 50 with the new
// maximum. The minimum of 60 is then set above that maximum, and the position follows the minimum.
TEST(KnobSettings, ShrinkingTheRangePullsThePositionBack)
{
    TiKnob knob;
    knob.setPosition(90.0);
    knob.setPositionMax(50.0);
    EXPECT_DOUBLE_EQ(knob.Position(), 50.0);
    knob.setPositionMin(60.0);
    EXPECT_DOUBLE_EQ(knob.Position(), 60.0);
}

TEST(KnobSettings, DefaultsMatchTheKind)
{
    const TiKnob knob;
    EXPECT_EQ(knob.Position(), 0.0);
    EXPECT_EQ(knob.PositionMin(), 0.0);
    EXPECT_EQ(knob.PositionMax(), 100.0);
    EXPECT_EQ(knob.KnobRadius(), 25);
}

TEST(KnobSettings, PropertiesAreReachableByName)
{
    TiKnob knob;
    // setProperty returns true only for a property declared in the class. An unknown name would
    // create a dynamic property and return false, so these checks notice a renamed or missing one.
    EXPECT_TRUE(knob.setProperty("PositionMax", 10000.0));
    EXPECT_TRUE(knob.setProperty("KnobRadius", 27));
    // Comes after PositionMax, since 2500 would be clamped under the default maximum of 100.
    EXPECT_TRUE(knob.setProperty("Position", 2500.0));
    EXPECT_EQ(knob.PositionMax(), 10000.0);
    EXPECT_EQ(knob.KnobRadius(), 27);
    EXPECT_EQ(knob.Position(), 2500.0);
}

TEST(KnobPainting, MarkPointsAtThePosition)
{
    // With the knob at the minimum the mark lies towards the lower left of the cap; at the
    // maximum it moves to the lower right, so that pixel changes colour between the two.
    TiKnob knob;
    knob.resize(kWidth, kHeight);
    knob.setKnobRadius(kRadius);
    // 0.6 of the radius is 13.8 pixels from the centre, well within the cap.
    const QPoint lowerLeft = aroundCentre(knob, kRadius * 0.6, 225.0);
    const QPoint lowerRight = aroundCentre(knob, kRadius * 0.6, -45.0);

    // grab() renders the widget into a pixmap, so the knob needn't be shown on screen.
    const QImage atMin = knob.grab().toImage();
    // This knob keeps its default range, so 100 is the maximum.
    knob.setPosition(100.0);
    const QImage atMax = knob.grab().toImage();

    // The mark is drawn in the button text colour over a light cap.
    const auto onMark = [](const QImage &image, QPoint at) {
        // Lightness runs from 0 to 255, and below 100 counts as the dark mark.
        return image.pixelColor(at).lightness() < 100;
    };
    // Both points are probed in both images, so a cap that is dark all over fails as surely as a
    // mark that doesn't move.
    EXPECT_TRUE(onMark(atMin, lowerLeft));
    EXPECT_FALSE(onMark(atMin, lowerRight));
    EXPECT_TRUE(onMark(atMax, lowerRight));
    EXPECT_FALSE(onMark(atMax, lowerLeft));
}

// Counts the paint events of a widget, to show that an unchanged assignment draws nothing and
// that several changes before the next paint cycle draw once.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }

    // Flushes first, so that paints still pending from showing the window or from an earlier
    // action aren't counted here. The second flush delivers the repaints the action asked for
    // before the count is read.
    int paintsDuring(const std::function<void()> &action)
    {
        flush();
        m_count = 0;
        action();
        flush();
        return m_count;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            ++m_count;
        // Lets the event continue to the widget, which paints as usual while it is being counted.
        return false;
    }

private:
    static void flush()
    {
        // Handling one event can post another, such as an update request that leads to a paint, so
        // a single pass might leave work behind.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // Not owned, and it must outlive the counter. In the test below the host is declared earlier,
    // so it and its child are destroyed later.
    QWidget *m_widget;
    int m_count = 0;
};

// The knob, the switch and the entry box: the panel's refresh assigns their settings twice a
// second, mostly unchanged.
TEST(InteractiveKindsRepaint, UnchangedAssignmentPaintsNothingAndAChangePaintsOnce)
{
    struct Case
    {
        const char *name;
        // Creates the widget as a child of the host, which deletes it.
        std::function<QWidget *(QWidget &host)> make;
        // Assigns what the new widget already holds. In the clamped row -3 becomes the 0 already
        // held, so comparing before clamping would wrongly see a change.
        std::function<void(QWidget *)> assignSame;
        // Makes a change that must show. In the clamped row the position stays at 0, but the new
        // maximum alters the scale.
        std::function<void(QWidget *)> assignChanged;
    };
    // The unchecked casts are valid because each row's callbacks get the widget made by that same
    // row.
    const auto knob = [](QWidget *w) { return static_cast<TiKnob *>(w); };
    const auto sw = [](QWidget *w) { return static_cast<TiSwitchLed *>(w); };
    const auto box = [](QWidget *w) { return static_cast<TiAnalogOutput *>(w); };
    const Case cases[] = {
        {"knob position", [](QWidget &h) { return new TiKnob(&h); },
         [&](QWidget *w) { knob(w)->setPosition(0.0); },
         [&](QWidget *w) { knob(w)->setPosition(40.0); }},
        {"knob position clamped to the one held", [](QWidget &h) { return new TiKnob(&h); },
         [&](QWidget *w) { knob(w)->setPosition(-3.0); },
         [&](QWidget *w) { knob(w)->setPositionMax(50.0); }},
        {"switch caption",
         [](QWidget &h) {
             auto *s = new TiSwitchLed(&h);
             s->setCaption(QStringLiteral("STOP"));
             return s;
         },
         [&](QWidget *w) { sw(w)->setCaption(QStringLiteral("STOP")); },
         [&](QWidget *w) { sw(w)->setCaption(QStringLiteral("RUN")); }},
        {"switch colour", [](QWidget &h) { return new TiSwitchLed(&h); },
         [&](QWidget *w) { sw(w)->setActiveColor(QColor(0, 255, 0)); },
         [&](QWidget *w) { sw(w)->setActiveColor(QColor(255, 0, 0)); }},
        {"switch state", [](QWidget &h) { return new TiSwitchLed(&h); },
         [&](QWidget *w) { sw(w)->setActive(false); },
         [&](QWidget *w) { sw(w)->setActive(true); }},
        {"entry box value", [](QWidget &h) { return new TiAnalogOutput(&h); },
         [&](QWidget *w) { box(w)->setValue(0.0); },
         [&](QWidget *w) { box(w)->setValue(45.6); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        host.resize(160, 160);
        QWidget *widget = c.make(host);
        widget->setGeometry(QRect(QPoint(0, 0), widget->sizeHint()));
        host.show();
        // A window that isn't exposed gets no paint events, and a count of zero would then prove
        // nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // The entry box's text is drawn by its editor, which must stay quiet too.
        auto *editor = widget->findChild<QLineEdit *>();
        QWidget *drawsTheValue = editor ? static_cast<QWidget *>(editor) : widget;
        PaintCounter counter(drawsTheValue);

        EXPECT_EQ(counter.paintsDuring([&] { c.assignSame(widget); }), 0);
        // Two calls run before one flush: the first asks for a repaint, and the second assigns the
        // value now held and must not add another.
        EXPECT_EQ(counter.paintsDuring([&] {
                      c.assignChanged(widget);
                      c.assignChanged(widget);
                  }),
                  1);
    }
}

} // namespace
