#include "TiLedRound.h"

#include <QFrame>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Counts paint events of one widget.
class Paints : public QObject
{
public:
    explicit Paints(QWidget *w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

QFrame *PlainPanel(QWidget *parent, const QColor &fill)
{
    auto *panel = new QFrame(parent);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(panel->backgroundRole(), fill);
    panel->setPalette(pal);
    panel->setGeometry(0, 0, 100, 60);
    return panel;
}

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QTest::qWait(20);
}

// A round lamp on a plain one-colour panel paints that colour under itself: a new colour repaints
// the lamp alone, and its corners still show the panel's colour.
TEST(Backdrop, LampOnAPlainPanelRepaintsAloneAndLooksTheSame)
{
    QWidget window;
    window.resize(100, 60);
    QFrame *panel = PlainPanel(&window, QColor(10, 120, 200));
    auto *lamp = new TiLedRound(panel);
    lamp->setGeometry(20, 20, 20, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Settle();

    Paints panelPaints(panel);
    Paints lampPaints(lamp);
    lamp->setActiveColor(Qt::red);
    Settle();
    EXPECT_EQ(lampPaints.count, 1);
    EXPECT_EQ(panelPaints.count, 0) << "nothing shows through, so the panel is not repainted";
    EXPECT_EQ(window.grab().toImage().pixelColor(20, 20), QColor(10, 120, 200))
        << "the corner keeps the panel's colour";
}

// Anything else beneath (here a label on the panel) must keep showing through the corners.
TEST(Backdrop, LampOverAnotherWidgetStaysSeeThrough)
{
    QWidget window;
    window.resize(100, 60);
    QFrame *panel = PlainPanel(&window, QColor(10, 120, 200));
    auto *label = new QLabel(panel);
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(label->backgroundRole(), QColor(250, 240, 0));
    label->setPalette(pal);
    label->setGeometry(10, 10, 40, 40);
    auto *lamp = new TiLedRound(panel);
    lamp->setGeometry(20, 20, 20, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Settle();

    EXPECT_EQ(window.grab().toImage().pixelColor(20, 20), QColor(250, 240, 0))
        << "the label shows through the lamp's corner";
    Paints labelPaints(label);
    lamp->setActiveColor(Qt::red);
    Settle();
    EXPECT_GE(labelPaints.count, 1) << "what shows through is repainted with the lamp";
}

} // namespace
