// kv9-gallery: shows every instrument kind of the panel in the states the panel puts it in.
//   kv9-gallery                    opens the gallery window
//   kv9-gallery --screenshot PATH  renders the gallery offscreen into a PNG and exits
#include "TiAnalogDisplay.h"
#include "TiAnalogOutput.h"
#include "TiKnob.h"
#include "TiLabel.h"
#include "TiLedBar.h"
#include "TiLedRound.h"
#include "TiLinearGauge.h"
#include "TiSwitchLed.h"
#include "TiThermometer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

namespace {

const QColor Lime(0, 255, 0);
const QColor Red(255, 0, 0);
const QColor Maroon(128, 0, 0);

// One instrument at the size the panel gives it, with a line saying which state it shows.
class Sample : public QWidget
{
public:
    // Adding the instrument to the layout makes this widget its parent, so the sample deletes it
    // and the caller must not.
    Sample(QWidget *instrument, QSize size, const QString &state)
    {
        // A fixed size keeps the layout from stretching the instrument when the window grows or
        // the caption is wider.
        instrument->setFixedSize(size);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(4);
        // Aligned to the bottom while the caption is aligned to the top, so spare height goes
        // outside the pair and the two stay together.
        layout->addWidget(instrument, 0, Qt::AlignHCenter | Qt::AlignBottom);
        auto *caption = new QLabel(state);
        caption->setAlignment(Qt::AlignHCenter);
        QPalette muted = caption->palette();
        // Taken from the palette's Dark role so that it follows the desktop theme. darker(150)
        // divides the brightness by 1.5, for example 160 to about 106.
        muted.setColor(QPalette::WindowText, muted.color(QPalette::Dark).darker(150));
        caption->setPalette(muted);
        layout->addWidget(caption, 0, Qt::AlignHCenter | Qt::AlignTop);
    }
};

// A titled box holding one row of samples. It is filled through add() after construction and owns
// what it is given.
class Section : public QGroupBox
{
public:
    explicit Section(const QString &title) : QGroupBox(title), m_row(new QHBoxLayout(this))
    {
        m_row->setSpacing(6);
    }

    // Aligned to the bottom, so samples of different heights, such as the 28 and 25 pixel
    // switches, end on one line.
    void add(QWidget *instrument, QSize size, const QString &state)
    {
        m_row->addWidget(new Sample(instrument, size, state), 0, Qt::AlignBottom);
    }

private:
    // Installed on the group box in the constructor, which therefore deletes it.
    QHBoxLayout *m_row;
};

// Like the other helpers below, returns a widget without a parent; pass it to Section::add, which
// takes ownership.
TiLedRound *lamp(const QColor &colour, bool active)
{
    auto *w = new TiLedRound;
    // The colour matters for an unlit lamp too, which shows a dim shade of it: red (255, 0, 0)
    // gives (85, 0, 0).
    w->setActiveColor(colour);
    w->setActive(active);
    return w;
}

TiLedBar *bar(double position)
{
    auto *w = new TiLedBar;
    w->setPosition(position);
    return w;
}

// The position is passed on unchanged, even 120; limiting it is left to the widget.
TiThermometer *thermometer(double position)
{
    auto *w = new TiThermometer;
    w->setPosition(position);
    return w;
}

// The full scale goes in before the position, so the position arrives when its range is known. A
// full scale of 0 is allowed and has its own sample.
TiLinearGauge *gauge(double fullScale, double position)
{
    auto *w = new TiLinearGauge;
    w->setPositionMax(fullScale);
    w->setPosition(position);
    return w;
}

// The range is set before the position for the same reason as in gauge().
TiKnob *knob(double max, int radius, double position)
{
    auto *w = new TiKnob;
    w->setPositionMax(max);
    w->setKnobRadius(radius);
    w->setPosition(position);
    return w;
}

TiSwitchLed *switchLed(const QString &caption, const QColor &colour, bool active)
{
    auto *w = new TiSwitchLed;
    w->setCaption(caption);
    w->setActiveColor(colour);
    w->setActive(active);
    return w;
}

// Precision is the number of decimals and the units follow the number directly: precision 0, units
// 'C and value 0 read as 0'C.
TiAnalogOutput *entryBox(int precision, const QString &units, double value)
{
    auto *w = new TiAnalogOutput;
    w->setPrecision(precision);
    w->setUnitsText(units);
    w->setValue(value);
    return w;
}

// The default QColor() is invalid and means "keep the widget's own colour"; it is not black.
TiAnalogDisplay *display(int precision, double value, const QColor &fontColour = QColor())
{
    auto *w = new TiAnalogDisplay;
    w->setPrecision(precision);
    w->setValue(value);
    if (fontColour.isValid())
        w->setFontColor(fontColour);
    return w;
}

TiLabel *label(const QString &caption, const QColor &colour = QColor())
{
    auto *w = new TiLabel;
    w->setCaption(caption);
    if (colour.isValid()) {
        // Works on a copy, since palette() gives read-only access. The copy has to be set back for
        // the colour to take effect, and the other roles keep their values.
        QPalette palette = w->palette();
        palette.setColor(QPalette::WindowText, colour);
        w->setPalette(palette);
    }
    return w;
}

// Lays the sections out in three columns and three rows. The window has no parent, so it belongs
// to the caller, while everything inside belongs to the window.
QWidget *buildGallery()
{
    auto *window = new QWidget;
    window->setWindowTitle(QStringLiteral("kv9 instrument gallery"));
    QFont panelFont = window->font();
    // Pixels rather than points, so the text keeps its proportion to the fixed pixel sizes of the
    // instruments on any screen resolution. Children without a font of their own inherit it.
    panelFont.setPixelSize(11);
    window->setFont(panelFont);

    auto *grid = new QGridLayout(window);
    grid->setSpacing(8);

    auto *knobs = new Section(QStringLiteral("TiKnob"));
    knobs->add(knob(10000, 27, 0), {150, 150}, QStringLiteral("0..10000, r 27, at 0"));
    knobs->add(knob(1000, 23, 800), {145, 137}, QStringLiteral("0..1000, r 23, at 800"));
    knobs->add(knob(400, 26, 50), {145, 137}, QStringLiteral("0..400, r 26, at 50"));
    // Spans columns 0 and 1, because the three knobs need the width of the bars and gauges below
    // together.
    grid->addWidget(knobs, 0, 0, 1, 2);

    auto *thermometers = new Section(QStringLiteral("TiThermometer"));
    thermometers->add(thermometer(25), {100, 150}, QStringLiteral("25 (start)"));
    thermometers->add(thermometer(120), {100, 150}, QStringLiteral("120, clamped"));
    grid->addWidget(thermometers, 0, 2);

    auto *bars = new Section(QStringLiteral("TiLedBar"));
    // The positions rise from left to right, so the growing lit part can be compared at a glance.
    bars->add(bar(0), {25, 153}, QStringLiteral("0"));
    bars->add(bar(25), {25, 153}, QStringLiteral("25"));
    bars->add(bar(45.6), {25, 153}, QStringLiteral("45.6"));
    bars->add(bar(75), {25, 153}, QStringLiteral("75"));
    bars->add(bar(105.3), {25, 153}, QStringLiteral("105.3"));
    grid->addWidget(bars, 1, 0);

    auto *gauges = new Section(QStringLiteral("TiLinearGauge"));
    gauges->add(gauge(380, 0), {60, 96}, QStringLiteral("0..380, at 0"));
    gauges->add(gauge(380, 220), {60, 96}, QStringLiteral("0..380, at 220"));
    // The position is 220 although there is no range to place it in, which shows how the gauge
    // draws a value it can't scale.
    gauges->add(gauge(0, 220), {60, 96}, QStringLiteral("full scale 0"));
    grid->addWidget(gauges, 1, 1);

    // Not put into the grid at once: it shares a cell with the displays, which are built further
    // down.
    auto *switches = new Section(QStringLiteral("TiSwitchLed"));
    switches->add(switchLed(QStringLiteral("STOP"), Lime, false), {177, 28}, QStringLiteral("off"));
    switches->add(switchLed(QStringLiteral("RUN"), Red, true), {177, 28}, QStringLiteral("on"));
    switches->add(switchLed(QStringLiteral("SET"), Red, false), {33, 25}, QStringLiteral("off"));
    switches->add(switchLed(QStringLiteral("ENT"), Red, true), {33, 25}, QStringLiteral("on"));

    auto *lamps = new Section(QStringLiteral("TiLedRound"));
    lamps->add(lamp(Lime, false), {20, 20}, QStringLiteral("lime, unlit"));
    lamps->add(lamp(Red, false), {20, 20}, QStringLiteral("red, unlit"));
    lamps->add(lamp(Lime, true), {20, 20}, QStringLiteral("lime, lit"));
    lamps->add(lamp(Red, true), {20, 20}, QStringLiteral("red, lit"));
    grid->addWidget(lamps, 2, 0);

    auto *entries = new Section(QStringLiteral("TiAnalogOutput"));
    entries->add(entryBox(1, QString(), 0), {57, 21}, QStringLiteral("1 decimal"));
    entries->add(entryBox(2, QString(), 0), {57, 21}, QStringLiteral("2 decimals"));
    entries->add(entryBox(0, QStringLiteral("'C"), 0), {49, 21}, QStringLiteral("units 'C"));
    grid->addWidget(entries, 2, 1);

    auto *displays = new Section(QStringLiteral("TiAnalogDisplay"));
    displays->add(display(1, 0), {57, 21}, QStringLiteral("0.0"));
    displays->add(display(1, 220), {57, 21}, QStringLiteral("voltage"));
    displays->add(display(1, 25.3, Red), {57, 21}, QStringLiteral("SV, red"));
    displays->add(display(0, 7), {57, 21}, QStringLiteral("no decimals"));
    // A grid cell would draw two widgets on top of each other, so the switches and displays are
    // stacked in a plain widget first. Its margins are zero to keep their frames in line with the
    // neighbouring sections.
    auto *boxes = new QWidget;
    auto *stack = new QVBoxLayout(boxes);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(switches);
    stack->addWidget(displays);
    grid->addWidget(boxes, 1, 2);

    auto *labels = new Section(QStringLiteral("TiLabel"));
    labels->add(label(QStringLiteral("PWER")), {33, 13}, QStringLiteral("caption"));
    labels->add(label(QStringLiteral("SV："), Maroon), {26, 13}, QStringLiteral("maroon"));
    // Eight full-width characters in 96 pixels leave 12 for each.
    labels->add(label(QStringLiteral("最大输出量限制：")), {96, 13}, QStringLiteral("Chinese"));
    grid->addWidget(labels, 2, 2);

    return window;
}

// Looks only for the option's presence, in the forms "--screenshot PATH" and "--screenshot=PATH";
// the path is read later by the parser. The parser can't be used here because it runs after the
// application object exists. 13 is the length of "--screenshot=".
bool wantsScreenshot(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--screenshot") == 0 || std::strncmp(argv[i], "--screenshot=", 13) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // A screenshot needs no display; decide before the platform plugin is loaded.
    if (wantsScreenshot(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen here, so the variable has to be set above. A platform the user
    // has already set is kept.
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows every instrument widget kind in its states."));
    parser.addHelpOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Render the gallery into the PNG file <path> and exit."),
                                        QStringLiteral("path"));
    parser.addOption(screenshot);
    // Ends the program itself on --help and on unknown options or a missing path, so the code
    // below sees only valid ones.
    parser.process(app);

    QWidget *gallery = buildGallery();
    if (parser.isSet(screenshot)) {
        // Shrinks the window to its size hint, so the picture has no arbitrary empty border.
        gallery->adjustSize();
        gallery->show();
        // Lets the pending show, layout and focus events run; grabbing earlier could catch an
        // unfinished state, and the focus widget might not be known yet.
        QApplication::processEvents();
        // The picture shows the instruments at rest, without a focus frame on the first one.
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        const QString path = parser.value(screenshot);
        // The format is given explicitly, so the file is a PNG whatever its suffix. A path that
        // can't be written ends in exit code 1.
        if (!gallery->grab().save(path, "PNG")) {
            qCritical("cannot write %s", qPrintable(path));
            return 1;
        }
        return 0;
    }
    gallery->show();
    const int result = app.exec();
    // Deleted while app still exists, since widgets must not outlive the QApplication.
    delete gallery;
    return result;
}
