/*
 * Paints a two-state push button with a caption and a colour bar, and turns mouse and keyboard
 * input into state flips. A press changes only the look; the flip comes on release, through one
 * shared function that also raises OnChange. The mouse path keeps its progress in m_click and the
 * Space path in m_spaceDown, while both share the pressed look. Losing focus resets all three, so
 * a half-finished press ends without a flip.
 */
#include "TiSwitchLed.h"

#include "WidgetColors.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

#include <algorithm>

namespace {

constexpr int kBevel = 2;
constexpr int kIndicatorBottomMargin = 5;
constexpr int kIndicatorMinWidth = 8;
constexpr int kIndicatorMaxWidth = 48;
constexpr int kIndicatorSideMargin = 8;

} // namespace

TiSwitchLed::TiSwitchLed(QWidget *parent) : QWidget(parent)
{
    // The button face covers every pixel: a change repaints the switch, not the panel behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

void TiSwitchLed::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void TiSwitchLed::setActiveColor(const QColor &activeColor)
{
    if (activeColor == m_activeColor)
        return;
    m_activeColor = activeColor;
    update();
}

void TiSwitchLed::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void TiSwitchLed::setUnknown(bool unknown)
{
    if (unknown == m_unknown)
        return;
    m_unknown = unknown;
    update();
}

// Unknown wins over Active but leaves it stored, so the lit or dimmed colour returns once Unknown
// is cleared. With the default colour (0, 255, 0), an inactive switch shows (0, 85, 0).
QColor TiSwitchLed::indicatorColor() const
{
    if (m_unknown)
        return palette().color(QPalette::Mid);
    return m_active ? m_activeColor : DimmedColor(m_activeColor);
}

QSize TiSwitchLed::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = std::max(metrics.horizontalAdvance(m_caption) + 16, 33);
    return {width, metrics.height() + 14};
}

// Flips before emitting, so a slot on OnChange that reads Active gets the new state.
void TiSwitchLed::toggleByOperator()
{
    m_active = !m_active;
    update();
    emit OnChange();
}

void TiSwitchLed::setPressedLook(bool down)
{
    if (down == m_pressedLook)
        return;
    m_pressedLook = down;
    update();
}

void TiSwitchLed::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Focus first: an entry box that loses it accepts its text before this click is handled.
    setFocus(Qt::MouseFocusReason);
    m_click.press();
    setPressedLook(true);
    event->accept();
}

void TiSwitchLed::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The first click of the pair has clicked and toggled; the second changes nothing.
    m_click.secondPressOfDoubleClick();
    event->accept();
}

void TiSwitchLed::mouseMoveEvent(QMouseEvent *event)
{
    // While armed, dragging off the face raises the button and dragging back sinks it again, by
    // the same test the release uses.
    if (m_click.isArmed())
        setPressedLook(rect().contains(event->position().toPoint()));
    event->accept();
}

void TiSwitchLed::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_click.isPressed()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    setPressedLook(false);
    if (m_click.release(rect().contains(event->position().toPoint()))) {
        // Raised before the flip: a slot here still reads the old Active, and a state it sets is
        // then inverted by the toggle.
        emit OnClick();
        toggleByOperator();
    }
    event->accept();
}

void TiSwitchLed::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Holding Space sends repeated presses; skipping them leaves one flip for the whole hold, made
    // at the release.
    if (!event->isAutoRepeat()) {
        m_spaceDown = true;
        setPressedLook(true);
    }
    event->accept();
}

void TiSwitchLed::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    // Without m_spaceDown, a Space pressed in another widget and released here after a focus
    // change would toggle this switch.
    if (!event->isAutoRepeat() && m_spaceDown) {
        m_spaceDown = false;
        setPressedLook(false);
        toggleByOperator();
    }
    event->accept();
}

void TiSwitchLed::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void TiSwitchLed::focusOutEvent(QFocusEvent *event)
{
    // Space released elsewhere, or a press cut short by a popup, must not toggle later.
    m_spaceDown = false;
    m_click.cancel();
    setPressedLook(false);
    update();
    QWidget::focusOutEvent(event);
}

void TiSwitchLed::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    const QRect frame = rect();

    qDrawWinButton(&p, frame, pal, m_pressedLook, &pal.brush(QPalette::Button));

    // Pressed, the face seems to sink: its content moves one pixel down and right.
    const int shift = m_pressedLook ? 1 : 0;
    const QRect inner = frame.adjusted(kBevel, kBevel, -kBevel, -kBevel).translated(shift, shift);

    const int barHeight = std::max(3, height() / 8);
    const int barWidth = std::clamp(width() - 2 * kIndicatorSideMargin, kIndicatorMinWidth,
                                    kIndicatorMaxWidth);
    // At 33 x 33 pixels and unpressed, the bar is 33 / 8 = 4 high and 33 - 16 = 17 wide; its rows
    // run from 24 to 27, leaving five rows below.
    const QRect bar(frame.center().x() - barWidth / 2 + 1 + shift,
                    frame.bottom() - kIndicatorBottomMargin - barHeight + 1 + shift, barWidth,
                    barHeight);
    p.setPen(pal.color(QPalette::Shadow));
    p.setBrush(Qt::NoBrush);
    // drawRect covers one pixel more than the rectangle's width and height, so extending it only
    // left and up gives an even ring around the bar.
    p.drawRect(bar.adjusted(-1, -1, 0, 0));
    p.fillRect(bar, indicatorColor());

    // Ends just above the bar's outline; drawText clips to this area, so a long caption cannot run
    // into the bar.
    const QRect captionArea(inner.left(), inner.top(), inner.width(), bar.top() - 1 - inner.top());
    p.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(captionArea, Qt::AlignCenter, m_caption);

    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = inner.adjusted(1, 1, -1, -1);
        option.backgroundColor = pal.color(QPalette::Button);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}
