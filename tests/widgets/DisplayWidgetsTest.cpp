/*
 * Checks the display widgets through their getters and through the pixels they paint. Tests set
 * properties, call render to get an image, and probe it with pixel at places taken from the
 * widget's own geometry methods or from fixed sizes. Table-driven suites cover repainting,
 * clamping, lamp colours, bar levels and number formatting, while single tests cover layout, empty
 * ranges and the unknown state. The repaint suite is the one that shows its widget on screen and
 * counts paint events with PaintCounter; the others grab the widget without a window. Colours are
 * mostly compared exactly, so a change of palette or of a default size shows up here.
 */
#include "TiAnalogDisplay.h"
#include "TiKnob.h"
#include "TiLabel.h"
#include "TiLedBar.h"
#include "TiLedRound.h"
#include "TiLinearGauge.h"
#include "TiThermometer.h"
#include "TiPositionBase.h"

#include <QCoreApplication>
#include <QImage>
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// DarkYellow is Yellow with its channels divided by three (255 / 3 = 85), the unlit shade of a bar
// segment. Silver is the background seen between segments, and Maroon the unfilled part of the
// thermometer tube.
const QColor Lime(0, 255, 0);
const QColor Red(255, 0, 0);
const QColor Yellow(255, 255, 0);
const QColor DarkYellow(85, 85, 0);
const QColor Silver(192, 192, 192);
const QColor Maroon(128, 0, 0);
const QColor Blue(0, 0, 255);

QImage render(QWidget &widget)
{
    // The fixed format drops alpha and makes two renderings comparable with == as whole images.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QColor pixel(const QImage &image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

QColor pixel(const QImage &image, QPointF at)
{
    // Pixel n covers n to n + 1 with its centre at n + 0.5, so half a pixel comes off before
    // rounding: 10.7 becomes 10.2 and gives pixel 10, where rounding 10.7 itself would give 11.
    return pixel(image, qRound(at.x() - 0.5), qRound(at.y() - 0.5));
}

// Printable colours in failure messages.
std::string name(const QColor &c)
{
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

// All three channels must be low, so black text and ticks count while pure red, Maroon and Silver
// do not.
bool isDark(const QColor &c)
{
    return c.red() < 110 && c.green() < 110 && c.blue() < 110;
}

// Counts the paint events a widget receives, to prove that an unchanged assignment draws nothing
// and that several changes before the next paint cycle draw once.
class PaintCounter : public QObject
{
public:
    // The counter keeps a reference, so the widget must outlive it; declaring the counter after
    // the widget ensures that.
    explicit PaintCounter(QWidget &widget) : m_widget(widget) { widget.installEventFilter(this); }

    // Lets everything pending be delivered, then starts counting afresh.
    void settle()
    {
        flush();
        count = 0;
    }

    // Returns the paints since count was last set to zero, including those delivered before this
    // call.
    int paintsAfterFlush()
    {
        flush();
        return count;
    }

    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_widget && event->type() == QEvent::Paint)
            ++count;
        // Returning false lets the event go on to the widget, which still paints normally.
        return false;
    }

private:
    // Several rounds, because delivering one event can post another, such as an update request
    // that then leads to a paint.
    static void flush()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    QWidget &m_widget;
};

// One row of the repaint suite. assignSame must assign what the widget from make already holds,
// and assignChanged something else; a changed class default therefore also means a changed row.
struct RepaintCase
{
    const char *name;
    std::function<std::unique_ptr<QWidget>()> make;
    std::function<void(QWidget &)> assignSame;
    std::function<void(QWidget &)> assignChanged;
};

// Test names and failure messages show the row name, not the bytes.
void PrintTo(const RepaintCase &row, std::ostream *os)
{
    *os << row.name;
}

// Builds a widget with its defaults at its preferred size. The size is set before the counter
// exists, so it is not counted.
template <typename W>
std::unique_ptr<QWidget> make()
{
    auto widget = std::make_unique<W>();
    widget->resize(widget->sizeHint());
    return widget;
}

// Lets a row be written against the concrete class while the table stores a function on QWidget.
// The cast is unchecked: the type named here must be the one the row's make creates.
template <typename W>
std::function<void(QWidget &)> on(std::function<void(W &)> action)
{
    return [action](QWidget &w) { action(static_cast<W &>(w)); };
}

class RepaintOnChange : public testing::TestWithParam<RepaintCase>
{
};

TEST_P(RepaintOnChange, UnchangedAssignmentPaintsNothingAndAChangePaintsOnce)
{
    const RepaintCase &row = GetParam();
    std::unique_ptr<QWidget> widget = row.make();
    PaintCounter counter(*widget);
    widget->show();
    // A widget that is not yet exposed gets no paint events, and the zero expected below would
    // then prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    // Showing the window causes paints of its own; they have to be delivered and forgotten before
    // the assignments.
    counter.settle();

    row.assignSame(*widget);
    EXPECT_EQ(counter.paintsAfterFlush(), 0) << "assigning the value already held repainted";

    counter.count = 0;
    // Two assignments in a row before events are processed: they must merge into a single paint,
    // which an immediate repaint in the setter would not allow.
    row.assignChanged(*widget);
    row.assignChanged(*widget);
    EXPECT_EQ(counter.paintsAfterFlush(), 1) << "a change must be drawn once, in the paint cycle";
}

// Most rows assign a class default as the unchanged value. BarBelowMinClampsToUnchanged assigns
// -20, which is clamped to the 0 already held, so the comparison has to be made after clamping.
INSTANTIATE_TEST_SUITE_P(
    DisplayKinds, RepaintOnChange,
    testing::Values(
        RepaintCase{"DisplayValue", make<TiAnalogDisplay>,
                    on<TiAnalogDisplay>([](auto &w) { w.setValue(0); }),
                    on<TiAnalogDisplay>([](auto &w) { w.setValue(45.6); })},
        RepaintCase{"LampColour", make<TiLedRound>,
                    on<TiLedRound>([](auto &w) { w.setActiveColor(QColor(0, 255, 0)); }),
                    on<TiLedRound>([](auto &w) { w.setActiveColor(QColor(255, 0, 0)); })},
        RepaintCase{"BarPosition", make<TiLedBar>,
                    on<TiLedBar>([](auto &w) { w.setPosition(0); }),
                    on<TiLedBar>([](auto &w) { w.setPosition(45.6); })},
        RepaintCase{"BarBelowMinClampsToUnchanged", make<TiLedBar>,
                    on<TiLedBar>([](auto &w) { w.setPosition(-20); }),
                    on<TiLedBar>([](auto &w) { w.setPosition(100); })},
        RepaintCase{"ThermometerPosition", make<TiThermometer>,
                    on<TiThermometer>([](auto &w) { w.setPosition(0); }),
                    on<TiThermometer>([](auto &w) { w.setPosition(25); })},
        RepaintCase{"GaugeFullScale", make<TiLinearGauge>,
                    on<TiLinearGauge>([](auto &w) { w.setPositionMax(100); }),
                    on<TiLinearGauge>([](auto &w) { w.setPositionMax(0); })},
        RepaintCase{"LabelCaption",
                    [] {
                        // The caption is set here, before counting starts, so that assigning "R"
                        // again is the unchanged case.
                        auto label = std::make_unique<TiLabel>();
                        label->setCaption(QStringLiteral("R"));
                        return label;
                    },
                    on<TiLabel>([](auto &w) { w.setCaption(QStringLiteral("R")); }),
                    on<TiLabel>([](auto &w) { w.setCaption(QStringLiteral("PWER")); })}),
    [](const testing::TestParamInfo<RepaintCase> &info) { return info.param.name; });

// ---- Positional clamping, the same rule for the three kinds ----

struct ClampCase
{
    const char *name;
    double min;
    double max;
    double assigned;
    double expected;
};

// Adds the numbers to the row name, so a failure can be read without looking up the table.
void PrintTo(const ClampCase &row, std::ostream *os)
{
    *os << row.name << ": " << row.assigned << " in " << row.min << ".." << row.max << " -> "
        << row.expected;
}

class PositionClamping : public testing::TestWithParam<ClampCase>
{
};

TEST_P(PositionClamping, AllPositionalKindsClampMaxFirstThenMin)
{
    const ClampCase &row = GetParam();
    TiLedBar bar;
    TiThermometer thermometer;
    TiLinearGauge gauge;
    TiKnob knob;
    // Goes through the base class, so the four kinds are held to one rule and a failure names the
    // class at fault.
    for (TiPositionBase *widget :
         std::initializer_list<TiPositionBase *>{&bar, &thermometer, &gauge, &knob}) {
        widget->setPositionMin(row.min);
        widget->setPositionMax(row.max);
        // Assigned after both ends: moving an end can itself shift the position, and the result
        // must come from the row's final range.
        widget->setPosition(row.assigned);
        // Exact comparison of doubles is right here, since clamping returns one of its inputs and
        // computes nothing.
        EXPECT_EQ(widget->Position(), row.expected) << widget->metaObject()->className();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Positions, PositionClamping,
    testing::Values(ClampCase{"InsideKept", 0, 100, 45.6, 45.6},
                    ClampCase{"AboveMaxBecomesMax", 0, 100, 105.3, 100},
                    ClampCase{"BelowMinBecomesMin", 10, 100, 3, 10},
                    ClampCase{"EmptyRangeHoldsTheEnd", 0, 0, 220, 0},
                    // With the ends crossed the second step wins: 30 -> 10 -> 50.
                    ClampCase{"CrossedRangeEndsAtMin", 50, 10, 30, 50}),
    [](const testing::TestParamInfo<ClampCase> &info) { return info.param.name; });

// ---- Round lamp ----

struct LampCase
{
    const char *name;
    QColor activeColor;
    bool active;
    bool autoInactive;
    QColor inactiveColor; // invalid: left at its default
    // The expected body colour. Unlit with the automatic colour on, it is the active colour with
    // each channel divided by three; with it off, the inactive colour as set.
    QColor painted;
};

void PrintTo(const LampCase &row, std::ostream *os)
{
    *os << row.name;
}

class LampColour : public testing::TestWithParam<LampCase>
{
};

TEST_P(LampColour, BodyIsPaintedInTheStateColour)
{
    const LampCase &row = GetParam();
    TiLedRound lamp;
    lamp.resize(20, 20);
    lamp.setActiveColor(row.activeColor);
    lamp.setActive(row.active);
    lamp.setAutoInactiveColor(row.autoInactive);
    // An invalid colour in the row leaves the setter uncalled, so the default is what gets tested.
    if (row.inactiveColor.isValid())
        lamp.setInactiveColor(row.inactiveColor);

    EXPECT_EQ(lamp.paintedColor(), row.painted);
    const QImage image = render(lamp);
    EXPECT_EQ(pixel(image, 10, 10), row.painted) << name(pixel(image, 10, 10));
    // A second point off the centre, on the side away from the reflection, shows that the body is
    // filled evenly.
    EXPECT_EQ(pixel(image, 12, 13), row.painted) << name(pixel(image, 12, 13));
}

// The division drops the remainder: 200, 100 and 50 become 66, 33 and 16.
// AutoIgnoresInactiveColour and ManualUsesInactiveColour differ in the automatic flag alone.
INSTANTIATE_TEST_SUITE_P(
    States, LampColour,
    testing::Values(LampCase{"UnlitLimeIsDarkGreen", Lime, false, true, {}, QColor(0, 85, 0)},
                    LampCase{"UnlitRedIsDarkRed", Red, false, true, {}, QColor(85, 0, 0)},
                    LampCase{"UnlitOddChannelsDivideDown", QColor(200, 100, 50), false, true, {},
                             QColor(66, 33, 16)},
                    LampCase{"LitShowsActiveColour", Lime, true, true, {}, Lime},
                    LampCase{"AutoIgnoresInactiveColour", Lime, false, true, Blue, QColor(0, 85, 0)},
                    LampCase{"ManualUsesInactiveColour", Lime, false, false, Blue, Blue}),
    [](const testing::TestParamInfo<LampCase> &info) { return info.param.name; });

TEST(TiLedRound, HasWhiteReflectionAndDarkBevelAroundTheBody)
{
    TiLedRound lamp;
    lamp.resize(20, 20);
    const QImage image = render(lamp);
    // Counts near-white pixels in the upper-left quarter instead of probing one point, so the
    // reflection may move or be smoothed a little.
    int whiteInUpperLeft = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            if (const QColor c = pixel(image, x, y); c.red() > 200 && c.green() > 200 && c.blue() > 200)
                ++whiteInUpperLeft;
    EXPECT_GE(whiteInUpperLeft, 2);
    // Lowered: the upper-left rim is darker than the lower-right rim.
    EXPECT_LT(pixel(image, 4, 4).lightness(), pixel(image, 16, 16).lightness());
    EXPECT_NE(pixel(image, 10, 1), pixel(image, 10, 10)) << "no bevel ring around the body";
}

TEST(TiLedRound, ColourChangeRepaintsWithTheNewDimmedColour)
{
    TiLedRound lamp;
    lamp.resize(20, 20);
    // Also pins the defaults: a new lamp is unlit and lime, which gives the dark green.
    EXPECT_EQ(pixel(render(lamp), 10, 10), QColor(0, 85, 0));
    lamp.setActiveColor(Red);
    EXPECT_EQ(pixel(render(lamp), 10, 10), QColor(85, 0, 0));
}

// ---- LED bar ----

struct BarCase
{
    const char *name;
    double position;
    int lit; // of the 21 segments a 25 x 153 bar holds
};

void PrintTo(const BarCase &row, std::ostream *os)
{
    *os << row.name;
}

class BarSegments : public testing::TestWithParam<BarCase>
{
};

TEST_P(BarSegments, LightsProportionalShareFromTheBottom)
{
    const BarCase &row = GetParam();
    TiLedBar bar;
    bar.resize(25, 153);
    bar.setPosition(row.position);
    // Twenty-one segments of 5 with 20 gaps of 2 and two margins of 2 take 149 of the 153 pixels;
    // a 22nd would need 156. ASSERT, since the table's counts mean nothing for another number of
    // segments.
    ASSERT_EQ(bar.segmentCount(), 21);
    EXPECT_EQ(bar.litSegmentCount(), row.lit);

    const QImage image = render(bar);
    for (int i = 0; i < bar.segmentCount(); ++i) {
        const QPoint centre = bar.segmentRect(i).center();
        // Segment 0 is the bottom one, so the lit segments are those with the lowest indexes.
        const QColor expected = i < row.lit ? Yellow : DarkYellow;
        EXPECT_EQ(pixel(image, centre.x(), centre.y()), expected) << "segment " << i;
    }
}

// A share is 100 / 21, about 4.76, with its middle near 2.38: 2.3 lights nothing and 2.4 lights
// one. 50 is 10.5 shares and lights 11; 45.6 is 9.58 and lights 10. 105.3 is clamped to 100 first.
INSTANTIATE_TEST_SUITE_P(
    Levels, BarSegments,
    // 21 segments: a segment lights once the position reaches the middle of its share.
    testing::Values(BarCase{"Empty", 0, 0}, BarCase{"BelowHalfOfFirstShare", 2.3, 0},
                    BarCase{"HalfOfFirstShare", 2.4, 1}, BarCase{"Half", 50, 11},
                    BarCase{"OutputLevel45_6", 45.6, 10}, BarCase{"Full", 100, 21},
                    BarCase{"AboveFullScaleStaysFull", 105.3, 21}),
    [](const testing::TestParamInfo<BarCase> &info) { return info.param.name; });

TEST(TiLedBar, SegmentsAreFiveHighTwoApartAndTwoFromTheEdge)
{
    TiLedBar bar;
    bar.resize(25, 153);
    // At full position the segments are all lit, so along the probed lines Yellow means segment
    // and Silver means gap or margin.
    bar.setPosition(100);
    const QImage image = render(bar);
    const int x = 12;
    // The last pixel row is 152. Rows 152 and 151 are margin, 150 to 146 the first segment, 145
    // and 144 the gap, and 143 starts the second segment.
    const int bottom = 153 - 1;
    EXPECT_EQ(pixel(image, x, bottom - 1), Silver) << "bottom margin";
    for (int y = bottom - 2; y > bottom - 7; --y)
        EXPECT_EQ(pixel(image, x, y), Yellow) << "bottom segment row " << y;
    EXPECT_EQ(pixel(image, x, bottom - 7), Silver) << "spacing";
    EXPECT_EQ(pixel(image, x, bottom - 8), Silver) << "spacing";
    EXPECT_EQ(pixel(image, x, bottom - 9), Yellow) << "second segment";
    // Across a width of 25, columns 0 and 1 are margin, 2 to 22 segment, and 23 and 24 margin
    // again.
    EXPECT_EQ(pixel(image, 1, bottom - 4), Silver) << "left margin";
    EXPECT_EQ(pixel(image, 2, bottom - 4), Yellow);
    EXPECT_EQ(pixel(image, 22, bottom - 4), Yellow);
    EXPECT_EQ(pixel(image, 23, bottom - 4), Silver) << "right margin";
}

TEST(TiLedBar, HiddenOffSegmentsShowTheBackground)
{
    TiLedBar bar;
    bar.resize(25, 153);
    bar.setShowOffSegments(false);
    // Lights 11 of the 21, so segment 0 is surely lit and segment 20 surely not.
    bar.setPosition(50);
    const QImage image = render(bar);
    const QPoint lit = bar.segmentRect(0).center();
    const QPoint unlit = bar.segmentRect(20).center();
    EXPECT_EQ(pixel(image, lit.x(), lit.y()), Yellow);
    EXPECT_EQ(pixel(image, unlit.x(), unlit.y()), Silver);
}

TEST(TiLedBar, SectionsColourSegmentsByWhereTheirShareStarts)
{
    TiLedBar bar;
    bar.resize(25, 153); // 21 segments of 100/21 each
    bar.setSectionCount(3);
    bar.setSectionColor1(Lime);
    bar.setSectionColor2(Yellow);
    bar.setSectionColor3(Red);
    bar.setPosition(80); // 16.8 -> 17 lit
    const QImage image = render(bar);
    // Colour at the centre of segment i. It reads the image taken above, so later property changes
    // do not show in it.
    const auto segment = [&](int i) {
        const QPoint c = bar.segmentRect(i).center();
        return pixel(image, c.x(), c.y());
    };
    // Segment i starts at i * 100 / 21, and that start picks its colour: segment 10 reaches past
    // 50 but starts at 47.6, so it stays in the first section as a whole.
    EXPECT_EQ(segment(0), Lime);
    EXPECT_EQ(segment(10), Lime) << "starts at 47.6, below the first end 50";
    EXPECT_EQ(segment(11), Yellow) << "starts at 52.4";
    EXPECT_EQ(segment(15), Yellow) << "starts at 71.4";
    EXPECT_EQ(segment(16), Red) << "starts at 76.2";
    // Seventeen are lit, indexes 0 to 16, so 17 is the first unlit one. It has its section's
    // colour with the channels divided by three.
    EXPECT_EQ(segment(17), QColor(85, 0, 0)) << "unlit third section";

    // Segment 16 was red a moment ago. The position is unchanged, so it is still lit and now takes
    // the first section's colour.
    bar.setSectionCount(1);
    EXPECT_EQ(pixel(render(bar), bar.segmentRect(16).center().x(), bar.segmentRect(16).center().y()),
              Lime)
        << "one section: the ends have no effect";
}

TEST(TiLedBar, EmptyRangeLightsHalfWithoutError)
{
    TiLedBar bar;
    bar.resize(25, 153);
    bar.setPositionMax(0);
    bar.setPosition(7);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.litSegmentCount(), 11);
    const QImage image = render(bar);
    EXPECT_EQ(pixel(image, 12, bar.segmentRect(10).center().y()), Yellow);
    EXPECT_EQ(pixel(image, 12, bar.segmentRect(11).center().y()), DarkYellow);
}

// ---- Thermometer ----

TEST(TiThermometer, ColumnFillsFromMinimumUpToPosition)
{
    TiThermometer thermometer;
    thermometer.resize(100, 150);
    thermometer.setPosition(25);
    const QImage image = render(thermometer);
    const double x = thermometer.tubeRect().center().x();
    // y grows downwards, so a quarter of the scale is subtracted from the y of 0. The expected
    // value is built from scaleY and thus holds at another widget size too.
    const double top = thermometer.columnTopY();
    EXPECT_NEAR(top, thermometer.scaleY(0) - 0.25 * (thermometer.scaleY(0) - thermometer.scaleY(100)),
                1e-9);
    // The probes keep a few pixels off the column's top, where the edge may fall inside a pixel
    // and blend the two colours.
    EXPECT_EQ(pixel(image, QPointF(x, top + 3)), Red);
    EXPECT_EQ(pixel(image, QPointF(x, thermometer.scaleY(0) - 1)), Red);
    EXPECT_EQ(pixel(image, QPointF(x, top - 3)), Maroon) << "tube above the column";
    EXPECT_EQ(pixel(image, QPointF(x, thermometer.scaleY(100) + 1)), Maroon);
    EXPECT_EQ(pixel(image, thermometer.bulbRect().center()), Red) << "bulb";
}

TEST(TiThermometer, ScaleHasFiveLabelledMajorTicksAndFourMinorBetween)
{
    TiThermometer thermometer;
    thermometer.resize(100, 150);
    const QImage image = render(thermometer);
    // Look along a vertical line through the ticks, right of the tube, where every tick crosses.
    const int x = qRound(thermometer.tubeRect().right()) + 5;
    // Counts changes from light to dark going down, so a tick several rows thick counts once. Five
    // major ticks and four times four minor ones make 21.
    int ticks = 0;
    bool inTick = false;
    for (int y = 0; y < image.height(); ++y) {
        const bool dark = isDark(pixel(image, x, y));
        if (dark && !inTick)
            ++ticks;
        inTick = dark;
    }
    EXPECT_EQ(ticks, 21);
    // Labels to the right of the major ticks only: text pixels near 0 and 100, none half-way
    // between two majors.
    const auto textNear = [&](double y) {
        // Dark pixels in a band of seven rows, starting 12 pixels right of the probe line so that
        // the ticks themselves are not counted as text.
        int dark = 0;
        for (int yy = qRound(y) - 3; yy <= qRound(y) + 3; ++yy)
            for (int xx = x + 12; xx < image.width(); ++xx)
                dark += isDark(pixel(image, xx, yy));
        return dark;
    };
    EXPECT_GT(textNear(thermometer.scaleY(0)), 5);
    EXPECT_GT(textNear(thermometer.scaleY(100)), 5);
    // 12.5 lies midway between the majors 0 and 25.
    EXPECT_EQ(textNear(thermometer.scaleY(12.5)), 0);
}

TEST(TiThermometer, EmptyRangeFillsToMidScale)
{
    TiThermometer thermometer;
    thermometer.resize(100, 150);
    thermometer.setPositionMax(0);
    thermometer.setPosition(60);
    // On an empty range scaleY gives the same y for whatever value is passed, so 0 and the far-off
    // 1e9 must agree, and their mean is that one y.
    const double mid = (thermometer.scaleY(0) + thermometer.scaleY(1e9)) / 2;
    EXPECT_DOUBLE_EQ(thermometer.scaleY(0), thermometer.scaleY(1e9));
    EXPECT_DOUBLE_EQ(thermometer.columnTopY(), mid);
    const double x = thermometer.tubeRect().center().x();
    // The position was clamped to 0, yet the column still reaches mid-scale, with the fill below
    // it and the empty tube above.
    const QImage image = render(thermometer);
    EXPECT_EQ(pixel(image, QPointF(x, mid + 3)), Red);
    EXPECT_EQ(pixel(image, QPointF(x, mid - 3)), Maroon);
}

// ---- Linear gauge ----

class GaugeFixture : public testing::Test
{
protected:
    // The tests share a 60 x 96 gauge with a scale from 0 to 380; the fixed coordinates 7, 89 and
    // 95 further down depend on this height.
    GaugeFixture()
    {
        gauge.resize(60, 96);
        gauge.setPositionMax(380);
    }

    // Thresholds instead of one exact colour, so shaded or smoothed pointer pixels still count.
    static bool isPointerBlue(const QColor &c)
    {
        return c.blue() > 150 && c.red() < 80 && c.green() < 80;
    }

    // Blue pixels of the pointer, in the column left of the scale line.
    int pointerRowsNear(const QImage &image, double y) const
    {
        // Looks at one column over five rows, from y - 2 to y + 2, so the result runs from 0 to 5.
        // The tests ask for 3, which leaves room for rounding of y.
        int rows = 0;
        for (int yy = qRound(y) - 2; yy <= qRound(y) + 2; ++yy)
            rows += isPointerBlue(pixel(image, gauge.scaleX() - 9, yy));
        return rows;
    }

    // Counts dark pixels from 9 right of the scale line to the edge, where the labels are. Rows
    // outside the image are cut off, so a band may reach past the top or bottom.
    int textPixelsBetween(const QImage &image, int y0, int y1) const
    {
        int dark = 0;
        for (int y = qMax(0, y0); y <= qMin(image.height() - 1, y1); ++y)
            for (int x = gauge.scaleX() + 9; x < image.width(); ++x)
                dark += isDark(pixel(image, x, y));
        return dark;
    }

    TiLinearGauge gauge;
};

TEST_F(GaugeFixture, PanelRangeLabelsMajorTicksWithoutDecimals)
{
    // Four equal steps of 95 up to 380. The list needs one entry for each of the MajorTickCount
    // ticks, as the loop indexes it.
    const QStringList labels = {"0", "95", "190", "285", "380"};
    for (int i = 0; i < TiLinearGauge::MajorTickCount; ++i)
        EXPECT_EQ(gauge.majorTickLabel(i), labels[i]);
    const QImage image = render(gauge);
    EXPECT_GT(textPixelsBetween(image, qRound(gauge.scaleY(380)) - 4, qRound(gauge.scaleY(380)) + 4), 5);
    EXPECT_GT(textPixelsBetween(image, qRound(gauge.scaleY(0)) - 4, qRound(gauge.scaleY(0)) + 4), 5);
}

TEST_F(GaugeFixture, PointerSitsAtThePosition)
{
    gauge.setPosition(285);
    const QImage image = render(gauge);
    EXPECT_GE(pointerRowsNear(image, gauge.scaleY(285)), 3);
    // The row of 0 must be free of blue; otherwise a pointer drawn at several places, or a blue
    // scale, would pass.
    EXPECT_EQ(pointerRowsNear(image, gauge.scaleY(0)), 0);
    EXPECT_LT(gauge.scaleY(380), gauge.scaleY(0)) << "maximum at the top";
}

TEST_F(GaugeFixture, ShrinkingFullScalePullsThePointerBack)
{
    gauge.setPosition(300);
    // Lowering the maximum clamps the held position at once, without a new assignment. The old 300
    // is not remembered, as the last check shows.
    gauge.setPositionMax(200);
    EXPECT_EQ(gauge.Position(), 200);
    EXPECT_GE(pointerRowsNear(render(gauge), gauge.scaleY(200)), 3);
    EXPECT_DOUBLE_EQ(gauge.pointerY(), 7.0) << "200 is now the top end of the scale";

    gauge.setPositionMax(380);
    EXPECT_EQ(gauge.Position(), 200) << "growing the scale leaves the pointer where it is";
}

TEST_F(GaugeFixture, FullScaleEqualToMinimumPutsEverythingAtMidScale)
{
    gauge.setPosition(220);
    gauge.setPositionMax(0);
    gauge.setPosition(220); // the refresh assigns the voltage after the full scale
    // Both paths end at 0: lowering the maximum pulled the position down, and the second
    // assignment was clamped to the empty range.
    EXPECT_EQ(gauge.Position(), 0);

    const QImage image = render(gauge);
    const double top = 7, bottom = 89; // the scale's ends at the panel's size
    // (7 + 89) / 2 = 48, where the pointer and the major ticks all have to land.
    const double mid = (top + bottom) / 2;
    EXPECT_DOUBLE_EQ(gauge.pointerY(), mid);
    for (int i = 0; i < TiLinearGauge::MajorTickCount; ++i) {
        EXPECT_EQ(gauge.majorTickLabel(i), "0");
        EXPECT_DOUBLE_EQ(gauge.scaleY(gauge.majorTickValue(i)), mid);
    }
    EXPECT_GE(pointerRowsNear(image, mid), 3);
    // The "0" labels are drawn on top of one another at mid-scale. The next two checks require the
    // rows up to 40 and from 56 on to be free of text.
    EXPECT_GT(textPixelsBetween(image, qRound(mid) - 5, qRound(mid) + 5), 5);
    EXPECT_EQ(textPixelsBetween(image, 0, qRound(mid) - 8), 0) << "a label left at the top";
    EXPECT_EQ(textPixelsBetween(image, qRound(mid) + 8, 95), 0) << "a label left at the bottom";
}

// ---- Analog display ----

struct TextCase
{
    const char *name;
    double value;
    // Digits after the decimal point; a negative number asks for the shortest form that still
    // gives the value.
    int precision;
    const char *units;
    const char *text;
};

void PrintTo(const TextCase &row, std::ostream *os)
{
    *os << row.name;
}

class DisplayText : public testing::TestWithParam<TextCase>
{
};

// The expected strings use a decimal point, so these rows need a default locale that writes one.
TEST_P(DisplayText, ShowsFixedPointWithUnits)
{
    const TextCase &row = GetParam();
    TiAnalogDisplay display;
    display.setPrecision(row.precision);
    display.setUnitsText(QString::fromUtf8(row.units));
    display.setValue(row.value);
    EXPECT_EQ(display.text(), QString::fromUtf8(row.text));
}

// 65535 / 100.0f is not exactly 655.35 as a float, and the error survives the conversion to
// double; formatting to two places has to hide it. Units follow the number without a space.
INSTANTIATE_TEST_SUITE_P(
    Precisions, DisplayText,
    // Values as the refresh computes them: register / 10.0f or / 100.0f, handed over as double.
    testing::Values(TextCase{"ZeroTenths", 0, 1, "", "0.0"},
                    TextCase{"ZeroHundredths", 0, 2, "", "0.00"},
                    TextCase{"ZeroDegrees", 0, 0, "'C", "0'C"},
                    TextCase{"HalfTenth", 5 / 10.0f, 1, "", "0.5"},
                    TextCase{"FiveHundredths", 5 / 100.0f, 2, "", "0.05"},
                    TextCase{"TopTenths", 65535 / 10.0f, 1, "", "6553.5"},
                    TextCase{"TopHundredths", 65535 / 100.0f, 2, "", "655.35"},
                    TextCase{"WholeNumber", 65535, 0, "", "65535"},
                    TextCase{"NegativePrecisionShortest", 2.5, -1, "", "2.5"}),
    [](const testing::TestParamInfo<TextCase> &info) { return info.param.name; });

TEST(TiAnalogDisplay, StartsAtZeroWithOneDecimal)
{
    TiAnalogDisplay display;
    EXPECT_EQ(display.text(), "0.0");
    EXPECT_EQ(display.FontColor(), QColor(0, 255, 255));
    EXPECT_EQ(display.BackGroundColor(), QColor(0, 0, 0));
}

class GermanLocale : public testing::Test
{
protected:
    // The default locale is saved in the initialiser list, before the body replaces it. The
    // destructor puts it back, since it is global to the process and other tests expect a decimal
    // point.
    GermanLocale() : m_saved(QLocale()) { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanLocale() override { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

TEST_F(GermanLocale, DisplayUsesTheLocaleDecimalComma)
{
    TiAnalogDisplay display;
    EXPECT_EQ(display.text(), "0,0");
    display.setValue(6553.5);
    EXPECT_EQ(display.text(), "6553,5") << "no group separator either";
    // Without decimals 6553.5 is rounded to 6554, not cut to 6553.
    display.setPrecision(0);
    display.setUnitsText("'C");
    EXPECT_EQ(display.text(), "6554'C");
}

TEST(TiAnalogDisplay, DrawsTheValueCentredInFontColourOnTheBackground)
{
    TiAnalogDisplay display;
    display.resize(57, 21);
    display.setValue(220);
    const QImage image = render(display);
    EXPECT_EQ(pixel(image, 4, 4), QColor(0, 0, 0)) << "background inside the bevel";
    // Finds the leftmost and rightmost text pixel. The starting values lie outside the image, so
    // right stays -1 when nothing matches.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = pixel(image, x, y); c.blue() > 128 && c.green() > 128 && c.red() < 100) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
    ASSERT_GE(right, 0) << "no aqua text drawn";
    // The middle of the text's extent may be 2.5 pixels off: glyphs have uneven side bearings and
    // the widths may be odd.
    EXPECT_NEAR((left + right) / 2.0, image.width() / 2.0, 2.5) << "text not centred";
    // Opposite corners differ because the bevel is light on one side and dark on the other.
    EXPECT_NE(pixel(image, 0, 0), pixel(image, 56, 20)) << "no bevel";

    display.setFontColor(Red);
    bool red = false;
    const QImage redImage = render(display);
    // Row 10 is the middle of the 21 rows and crosses the digits. One pixel of pure red is enough,
    // as smoothed edges have mixed colours.
    for (int x = 0; x < redImage.width() && !red; ++x)
        red = pixel(redImage, x, 10) == Red;
    EXPECT_TRUE(red) << "FontColor not used for the text";
}

// ---- Label ----

TEST(TiLabel, AutoSizeMakesTheWidthFollowTheText)
{
    TiLabel label;
    EXPECT_EQ(label.height(), 13);
    label.setCaption(QStringLiteral("PWER"));
    // The expected width comes from the label's own font metrics, so the test does not depend on
    // which font is installed.
    const int pwer = label.fontMetrics().horizontalAdvance(QStringLiteral("PWER"));
    EXPECT_EQ(label.width(), pwer);
    label.setCaption(QStringLiteral("最大输出量限制："));
    EXPECT_GT(label.width(), pwer);
    EXPECT_EQ(label.height(), 13);

    // With automatic sizing off, the width set by hand must survive a new caption, even a much
    // shorter one.
    label.setAutoSize(false);
    label.resize(200, 13);
    label.setCaption(QStringLiteral("R"));
    EXPECT_EQ(label.width(), 200);
}

TEST(TiLabel, TextIsLeftAligned)
{
    TiLabel label;
    label.setAutoSize(false);
    // Far wider than the text, so centred or right-aligned text would break the limits 2 and 40
    // below.
    label.resize(120, 13);
    label.setCaption(QStringLiteral("MAX"));
    const QImage image = render(label);
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isDark(pixel(image, x, y))) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
    ASSERT_GE(right, 0) << "no text drawn";
    EXPECT_LE(left, 2);
    EXPECT_LT(right, 40);
}

// While a value is unknown, a display shows no value at all: changes of the value underneath
// do not show, and clearing it shows the value as set meanwhile.
TEST(UnknownValues, ADisplayShowsDashesAndThenTheValue)
{
    TiAnalogDisplay display;
    display.setPrecision(1);
    display.setValue(60.0);
    display.setUnknown(true);
    EXPECT_EQ(display.text(), QStringLiteral("---"));
    // Set while unknown: the text must not change yet, but the value must be kept for when the
    // display is known again.
    display.setValue(61.0);
    EXPECT_EQ(display.text(), QStringLiteral("---"));
    display.setUnknown(false);
    // Formatted with the current default locale, so this check holds with a decimal comma as well.
    EXPECT_EQ(display.text(), QLocale().toString(61.0, 'f', 1));
}

// The positional instruments draw their scale without an indicator: the picture is the same
// whatever the position, and differs from a known position's.
TEST(UnknownValues, PositionalInstrumentsDrawNoIndicator)
{
    const std::vector<std::pair<const char *, std::function<std::unique_ptr<TiPositionBase>()>>>
        kinds = {
            {"led bar", [] { return std::make_unique<TiLedBar>(); }},
            {"thermometer", [] { return std::make_unique<TiThermometer>(); }},
            {"linear gauge", [] { return std::make_unique<TiLinearGauge>(); }},
        };
    // The local name make hides the function template above; here it is the factory from the
    // table.
    for (const auto &[kind, make] : kinds) {
        auto w = make();
        w->resize(60, 160);
        w->setPositionMin(0);
        w->setPositionMax(100);
        w->setPosition(80);
        // Kept as the reference: the last check returns to 80 and must give exactly this picture,
        // so the unknown state leaves nothing behind.
        const QImage known = render(*w);
        w->setUnknown(true);
        const QImage unknownAt80 = render(*w);
        w->setPosition(20);
        const QImage unknownAt20 = render(*w);
        EXPECT_NE(unknownAt80, known) << kind;
        EXPECT_EQ(unknownAt20, unknownAt80) << kind << ": the position shows through";
        w->setUnknown(false);
        // Same position 20 as in unknownAt20, so the difference can come from the indicator alone.
        EXPECT_NE(render(*w), unknownAt20) << kind;
        w->setPosition(80);
        EXPECT_EQ(render(*w), known) << kind;
    }
}

TEST(UnknownValues, ALampIsNeitherItsActiveNorItsInactiveColour)
{
    TiLedRound lamp;
    lamp.resize(20, 20);
    lamp.setActiveColor(Red);
    lamp.setActive(true);
    const QColor lit = pixel(render(lamp), 10, 10);
    lamp.setUnknown(true);
    const QColor unknown = pixel(render(lamp), 10, 10);
    // Changed while unknown, for two purposes: the painted colour must not move now, and the new
    // colour must appear once the lamp is known again.
    lamp.setActiveColor(Lime);
    EXPECT_EQ(pixel(render(lamp), 10, 10), unknown) << "the colour underneath shows through";
    EXPECT_NE(unknown, lit) << name(unknown);
    EXPECT_NE(unknown, Lime) << name(unknown);
    lamp.setUnknown(false);
    // A fresh lit lime lamp serves as the reference, so the check does not depend on the exact
    // shade at the probed point.
    TiLedRound lime;
    lime.resize(20, 20);
    lime.setActiveColor(Lime);
    lime.setActive(true);
    EXPECT_EQ(pixel(render(lamp), 10, 10), pixel(render(lime), 10, 10)) << "its colour once known";
}

} // namespace
