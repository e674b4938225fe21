/*
 * Draws a round lamp from back to front: the backdrop, a cached bevel ring, then the body and its
 * reflection, which are painted afresh each time. The body colour comes from paintedColor(), which
 * ranks the unknown state above active and active above inactive. The bevel uses none of the
 * lamp's own colours or states, so the setters only request a repaint and leave the cached ring
 * alone.
 */
#include "TiLedRound.h"

#include "WidgetColors.h"

#include <QEvent>
#include <QPainter>

namespace {
// The lamp is drawn in a 20 x 20 box centred in the widget and scaled to its shorter side.
constexpr double DesignSize = 20.0;
constexpr double BevelRadius = 10.0;
constexpr double BodyRadius = 7.5;
constexpr double ReflectionRadius = 5.0;
constexpr QColor ReflectionColor(255, 255, 255);

// Moves the origin to the widget's centre, so shapes are drawn around (0, 0). A 40 x 30 widget
// gets scale 1.5, making the body radius 11.25 pixels.
void toDesignBox(QPainter &painter, const QSize &size)
{
    const double side = qMin(size.width(), size.height());
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.scale(side / DesignSize, side / DesignSize);
}
} // namespace

TiLedRound::TiLedRound(QWidget *parent) : QWidget(parent), m_backdrop(new Backdrop(this)) {}

void TiLedRound::setActiveColor(const QColor &color)
{
    if (color == m_activeColor)
        return;
    m_activeColor = color;
    update();
}

void TiLedRound::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void TiLedRound::setAutoInactiveColor(bool autoInactiveColor)
{
    if (autoInactiveColor == m_autoInactiveColor)
        return;
    m_autoInactiveColor = autoInactiveColor;
    update();
}

// The fallback is worked out on each call, so it follows ActiveColor until a colour is stored.
QColor TiLedRound::InactiveColor() const
{
    return m_inactiveColor.value_or(DimmedColor(m_activeColor));
}

void TiLedRound::setInactiveColor(const QColor &color)
{
    // An empty optional equals no colour, so the first call stores its colour even if it matches
    // the dimmed one.
    if (m_inactiveColor == color)
        return;
    // Stored even while unused, but drawn only if the lamp shows it now.
    const QColor before = paintedColor();
    m_inactiveColor = color;
    if (paintedColor() != before)
        update();
}

void TiLedRound::setUnknown(bool unknown)
{
    if (unknown == m_unknown)
        return;
    m_unknown = unknown;
    update();
}

QColor TiLedRound::paintedColor() const
{
    if (m_unknown)
        return palette().color(QPalette::Mid);
    if (m_active)
        return m_activeColor;
    return m_autoInactiveColor ? DimmedColor(m_activeColor) : InactiveColor();
}

QSize TiLedRound::sizeHint() const
{
    return {20, 20};
}

void TiLedRound::changeEvent(QEvent *event)
{
    // The cached ring holds palette colours and would keep the old ones.
    if (event->type() == QEvent::PaletteChange)
        m_bevel.invalidate();
    QWidget::changeEvent(event);
}

void TiLedRound::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_backdrop->paint(painter);
    painter.drawPixmap(0, 0, m_bevel.get(*this, [this](QPainter &p) {
        toDesignBox(p, size());
        // Lowered: shadow on the upper left, light on the lower right.
        QLinearGradient ring(-BevelRadius, -BevelRadius, BevelRadius, BevelRadius);
        // The gradient runs corner to corner of the box, so the circle only spans about 0.15 to
        // 0.85 of it.
        ring.setColorAt(0.0, palette().color(QPalette::Shadow));
        ring.setColorAt(0.45, palette().color(QPalette::Dark));
        ring.setColorAt(1.0, palette().color(QPalette::Light));
        p.setPen(Qt::NoPen);
        p.setBrush(ring);
        p.drawEllipse(QPointF(0, 0), BevelRadius, BevelRadius);
    }));

    painter.setRenderHint(QPainter::Antialiasing);
    // Set only after the bevel pixmap is drawn, because that is already in widget coordinates.
    toDesignBox(painter, size());
    painter.setPen(Qt::NoPen);
    painter.setBrush(paintedColor());
    painter.drawEllipse(QPointF(0, 0), BodyRadius, BodyRadius);

    QPen reflection(ReflectionColor);
    reflection.setWidthF(1.2);
    reflection.setCapStyle(Qt::RoundCap);
    painter.setPen(reflection);
    painter.setBrush(Qt::NoBrush);
    const QRectF arcBox(-ReflectionRadius, -ReflectionRadius, 2 * ReflectionRadius,
                        2 * ReflectionRadius);
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: the arc runs
    // from 100 to 170 degrees, at the upper left.
    painter.drawArc(arcBox, 100 * 16, 70 * 16);
}
