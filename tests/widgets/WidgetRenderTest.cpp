// Renders every instrument kind offscreen, as the panel configures it, to PNG files in the build
// tree (renders/ beside the test executable, or $KV9_RENDER_DIR) so a change in appearance can be
// seen, and checks each picture for the colours that make the kind recognisable.
#include "TiAnalogDisplay.h"
#include "TiAnalogOutput.h"
#include "TiKnob.h"
#include "TiLabel.h"
#include "TiLedBar.h"
#include "TiLedRound.h"
#include "TiLinearGauge.h"
#include "TiSwitchLed.h"
#include "TiThermometer.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// An empty variable counts the same as an unset one, so both fall back to the default.
// applicationDirPath() needs a living application object, so call this from a running test, not
// from a static initialiser.
QString renderDir()
{
    const QString overridden = qEnvironmentVariable("KV9_RENDER_DIR");
    return overridden.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/renders")
                                : overridden;
}

QColor at(const QImage &image, int x, int y)
{
    // The colour is built from the raw pixel with its alpha ignored, so it compares equal to
    // constants built from three components. x and y must lie inside the picture; countIn clips
    // for that, a direct call has to see to it itself.
    return QColor(image.pixel(x, y));
}

// Pixels in `area` for which `match` holds.
int countIn(const QImage &image, const QRect &area, const std::function<bool(QColor)> &match)
{
    int n = 0;
    // Clipping lets a case pass a rectangle that runs past the edge. One wholly outside becomes
    // empty, with its right side one less than its left, so the loops don't run and the count is
    // 0.
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            n += match(at(image, x, y));
    return n;
}

// Captures the colour by value, so the predicate outlives the argument. Blended edge pixels of
// antialiased shapes and text differ from the pure colour and are not counted, which is why the
// cases ask for small minimum counts.
std::function<bool(QColor)> exactly(const QColor &colour)
{
    return [colour](QColor c) { return c == colour; };
}

// All three channels must be below 100, so black and dark grey text match. Maroon (128, 0, 0) does
// not, but an unlit (0, 85, 0) does.
bool dark(QColor c)
{
    return c.red() < 100 && c.green() < 100 && c.blue() < 100;
}

// One row of the table: how to build a widget, and what its picture must show.
struct RenderCase
{
    // Serves both as the test's name and as the PNG's file name, so it must be unique and use only
    // letters, digits and underscores, as googletest demands.
    const char *name;
    // A factory rather than a widget, because the table is filled during static initialisation,
    // when no QApplication exists yet and a QWidget can't be constructed.
    std::function<std::unique_ptr<QWidget>()> make;
    // Checks the picture; the widget is passed for its geometry queries.
    std::function<void(const QImage &, QWidget &)> check;
};

// googletest finds this by argument-dependent lookup and prints the row's name on a failure
// instead of the bytes of the struct.
void PrintTo(const RenderCase &row, std::ostream *os)
{
    *os << row.name;
}

// W must be named at the call, since the lambda passed as setup can't be used to deduce it. Each
// call of the returned factory makes a new widget, so no state passes from one test to another.
template <typename W>
std::function<std::unique_ptr<QWidget>()> build(QSize size, std::function<void(W &)> setup)
{
    return [size, setup] {
        auto widget = std::make_unique<W>();
        // Resized before setup runs, so a size that a setter chooses for itself is not overwritten
        // here.
        widget->resize(size);
        setup(*widget);
        return std::unique_ptr<QWidget>(std::move(widget));
    };
}

class RenderEveryKind : public testing::TestWithParam<RenderCase>
{
};

// Builds the row's widget, saves its picture, makes sure something was drawn and then hands the
// picture and the living widget to the row's own check.
TEST_P(RenderEveryKind, PictureShowsTheKindsCharacteristicColours)
{
    const RenderCase &row = GetParam();
    std::unique_ptr<QWidget> widget = row.make();
    // grab() paints the widget without showing it. The conversion to RGB32 gives every case the
    // same opaque pixel format, whatever the pixmap used.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());

    // mkpath also succeeds when the directory is there already, so each case can run alone or
    // after the others.
    ASSERT_TRUE(QDir().mkpath(renderDir()));
    // The picture is written before any colour is checked, so a failing case still leaves a PNG to
    // look at. A failed save is only an EXPECT, so the colour checks go on.
    const QString file = renderDir() + QLatin1Char('/') + QLatin1String(row.name) + ".png";
    EXPECT_TRUE(image.save(file)) << file.toStdString();

    const QColor corner = at(image, 0, 0);
    // The top left pixel stands for the background. An evenly filled picture gives a count of 0
    // and fails; more than 20 differing pixels are needed.
    EXPECT_GT(countIn(image, image.rect(), [corner](QColor c) { return c != corner; }), 20)
        << "blank picture";
    row.check(image, *widget);
}

const QColor Lime(0, 255, 0);
const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);
const QColor Aqua(0, 255, 255);
const QColor Yellow(255, 255, 0);
const QColor Silver(192, 192, 192);
const QColor Maroon(128, 0, 0);

// The pixel coordinates in each check fit only the size given in the same row, so change the two
// together.
const RenderCase Cases[] = {
    {"Knob_Input_0_10000_r27",
     build<TiKnob>({150, 150},
                   [](TiKnob &k) {
                       // The range goes in first, so 2500 already lies inside it when the position
                       // is set.
                       k.setPositionMax(10000);
                       k.setKnobRadius(27);
                       k.setPosition(2500);
                   }),
     [](const QImage &image, QWidget &) {
         // The scale's middle tick and its label "5000" stand straight above the cap.
         EXPECT_GT(countIn(image, QRect(65, 0, 21, 75 - 27 - 2), dark), 10);
         // Nothing is drawn in the scale's gap at the bottom but the lower labels beside it.
         EXPECT_EQ(countIn(image, QRect(70, 140, 11, 10), dark), 0);
         // The cap is a solid disc with a darker rim, not background.
         EXPECT_NE(at(image, 75, 75), at(image, 2, 2));
     }},
    {"Knob_MaxLimit_0_1000_r23",
     build<TiKnob>({145, 137}, [](TiKnob &k) { k.setPositionMax(1000); k.setKnobRadius(23); }),
     [](const QImage &image, QWidget &) {
         // The cap is centred near (72, 68) with radius 23, so its top is at y 45. The strip
         // covers x 62 to 82 and y 0 to 42, ending just above the cap.
         EXPECT_GT(countIn(image, QRect(62, 0, 21, 68 - 23 - 2), dark), 10);
     }},
    {"SwitchLed_Stop_Off",
     build<TiSwitchLed>({177, 28}, [](TiSwitchLed &s) { s.setCaption("STOP"); }),
     [](const QImage &image, QWidget &) {
         EXPECT_GT(countIn(image, QRect(0, 14, 177, 14), exactly(QColor(0, 85, 0))), 6)
             << "dark-green indicator below the caption";
         // Pure lime is the lit colour, so a single such pixel would mean that the switch looks
         // on.
         EXPECT_EQ(countIn(image, image.rect(), exactly(Lime)), 0);
         // x 60 to 116 is centred on 88, the middle of the 177 pixel width.
         EXPECT_GT(countIn(image, QRect(60, 0, 57, 18), dark), 5) << "caption";
     }},
    {"SwitchLed_Set_On",
     build<TiSwitchLed>({33, 25},
                        [](TiSwitchLed &s) {
                            s.setCaption("SET");
                            s.setActiveColor(QColor(255, 0, 0));
                            s.setActive(true);
                        }),
     [](const QImage &image, QWidget &) {
         EXPECT_GT(countIn(image, QRect(0, 12, 33, 13), exactly(Red)), 4) << "lit red indicator";
     }},
    {"AnalogOutput_Degrees",
     build<TiAnalogOutput>({49, 21},
                           [](TiAnalogOutput &o) {
                               o.setPrecision(0);
                               o.setUnitsText("'C");
                           }),
     [](const QImage &image, QWidget &w) {
         // The cast holds because this row's factory builds that type. No value was set, so the
         // text is the initial 0 without decimals, followed directly by the units.
         EXPECT_EQ(static_cast<TiAnalogOutput &>(w).text(), "0'C");
         EXPECT_GT(countIn(image, QRect(10, 4, 29, 13), dark), 5) << "value text in the middle";
         EXPECT_EQ(countIn(image, QRect(3, 3, 4, 15), dark), 0) << "left of the centred text";
     }},
    {"AnalogDisplay_Phase",
     build<TiAnalogDisplay>({57, 21}, [](TiAnalogDisplay &d) { d.setValue(12.3); }),
     [](const QImage &image, QWidget &) {
         EXPECT_EQ(at(image, 4, 4), QColor(0, 0, 0));
         // No font colour was set, so this also fixes aqua as the default.
         EXPECT_GT(countIn(image, QRect(14, 4, 29, 13), exactly(Aqua)), 5);
     }},
    {"AnalogDisplay_SvRed",
     build<TiAnalogDisplay>({57, 21}, [](TiAnalogDisplay &d) { d.setFontColor(QColor(255, 0, 0)); }),
     [](const QImage &image, QWidget &) {
         EXPECT_GT(countIn(image, QRect(14, 4, 29, 13), exactly(Red)), 5);
         // No aqua may remain: the set colour has to replace the default completely.
         EXPECT_EQ(countIn(image, image.rect(), exactly(Aqua)), 0);
     }},
    {"LedRound_UnlitLime", build<TiLedRound>({20, 20}, [](TiLedRound &) {}),
     [](const QImage &image, QWidget &) { EXPECT_EQ(at(image, 10, 10), QColor(0, 85, 0)); }},
    {"LedRound_UnlitRed",
     build<TiLedRound>({20, 20}, [](TiLedRound &l) { l.setActiveColor(QColor(255, 0, 0)); }),
     [](const QImage &image, QWidget &) { EXPECT_EQ(at(image, 10, 10), QColor(85, 0, 0)); }},
    {"LedRound_LitLime", build<TiLedRound>({20, 20}, [](TiLedRound &l) { l.setActive(true); }),
     [](const QImage &image, QWidget &) { EXPECT_EQ(at(image, 10, 10), Lime); }},
    {"LedBar_Output45_6", build<TiLedBar>({25, 153}, [](TiLedBar &b) { b.setPosition(45.6); }),
     [](const QImage &image, QWidget &w) {
         auto &bar = static_cast<TiLedBar &>(w);
         // Segment 0 is the lowest and the last one the highest. At 45.6 the first must be lit and
         // the last unlit, at a third of the brightness: 255 / 3 = 85.
         const QPoint bottom = bar.segmentRect(0).center();
         const QPoint top = bar.segmentRect(bar.segmentCount() - 1).center();
         EXPECT_EQ(at(image, bottom.x(), bottom.y()), Yellow);
         EXPECT_EQ(at(image, top.x(), top.y()), QColor(85, 85, 0));
         EXPECT_EQ(at(image, 12, 151), Silver);
     }},
    {"Thermometer_25", build<TiThermometer>({100, 150}, [](TiThermometer &t) { t.setPosition(25); }),
     [](const QImage &image, QWidget &w) {
         auto &t = static_cast<TiThermometer &>(w);
         const int x = qRound(t.tubeRect().center().x());
         // The column stands at 25, so the tube is lit red at 10 and dark maroon at 60. Positions
         // come from the widget's geometry, so the check follows a change of layout.
         EXPECT_EQ(at(image, x, qRound(t.scaleY(10))), Red);
         EXPECT_EQ(at(image, x, qRound(t.scaleY(60))), Maroon);
         const QPointF bulb = t.bulbRect().center();
         EXPECT_EQ(at(image, qRound(bulb.x()), qRound(bulb.y())), Red);
         // The rectangle reaches past the right edge on purpose; countIn cuts it to the picture.
         EXPECT_GT(countIn(image, QRect(x + 10, 0, 100, 150), dark), 40) << "scale and labels";
     }},
    {"LinearGauge_0_380_at190",
     build<TiLinearGauge>({60, 96},
                          [](TiLinearGauge &g) {
                              g.setPositionMax(380);
                              g.setPosition(190);
                          }),
     [](const QImage &image, QWidget &w) {
         auto &g = static_cast<TiLinearGauge &>(w);
         const int y = qRound(g.pointerY());
         // Seven rows around the pointer's height, left of the scale. The next check wants no blue
         // from the top down to y - 9, so a pointer drawn too high or too tall fails.
         EXPECT_GT(countIn(image, QRect(0, y - 3, g.scaleX(), 7), exactly(Blue)), 10);
         EXPECT_EQ(countIn(image, QRect(0, 0, g.scaleX(), y - 8), exactly(Blue)), 0);
         EXPECT_GT(countIn(image, QRect(g.scaleX() + 8, 0, 40, 14), dark), 5) << "label 380";
     }},
    {"LinearGauge_FullScale0",
     build<TiLinearGauge>({60, 96}, [](TiLinearGauge &g) { g.setPositionMax(0); }),
     [](const QImage &image, QWidget &w) {
         auto &g = static_cast<TiLinearGauge &>(w);
         // With a full scale of 0 a position can't be divided by the range. The pointer is
         // expected at mid-height: rows 45 to 51 lie around 96 / 2 = 48.
         EXPECT_GT(countIn(image, QRect(0, 45, g.scaleX(), 7), exactly(Blue)), 10);
         EXPECT_EQ(countIn(image, QRect(g.scaleX() + 8, 0, 40, 38), dark), 0);
     }},
    {"Label_Chinese",
     build<TiLabel>({96, 13}, [](TiLabel &l) { l.setCaption(QStringLiteral("最大输出量限制：")); }),
     [](const QImage &image, QWidget &w) {
         // Eight characters in more than 60 pixels means over 7.5 pixels each.
         EXPECT_GT(w.width(), 60) << "auto-sized to eight wide characters";
         EXPECT_GT(countIn(image, QRect(0, 0, 12, 13), dark), 5) << "first character at the left";
     }},
};

// The lambda names each test after its row instead of its index, so one kind can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(AllKinds, RenderEveryKind, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<RenderCase> &info) { return info.param.name; });

} // namespace
