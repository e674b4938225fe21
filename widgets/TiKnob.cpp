#include "TiKnob.h"

#include "ValueText.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The scale runs clockwise from 225 degrees (lower left) over the top to -45 degrees (lower
// right), in the usual mathematical sense: counter-clockwise from three o'clock, y upwards.
constexpr double kStartAngle = 225.0;
constexpr double kSweep = 270.0;
constexpr int kMajorTicks = 5;
constexpr int kMinorPerGap = 4;
constexpr double kArrowStep = 0.1;
constexpr double kPageStep = 1.0;
constexpr double kWheelStep = 1.0;
constexpr int kWheelNotch = 120; // QWheelEvent angle delta of one notch

// Scale geometry, in pixels out from the cap's rim.
constexpr double kTickGap = 4.0;
constexpr double kMajorLength = 7.0;
constexpr double kMinorLength = 4.0;
constexpr double kLabelGap = 2.0;

QPointF polar(QPointF centre, double radius, double degrees)
{
    const double radians = degrees * std::numbers::pi / 180.0;
    return centre + QPointF(radius * std::cos(radians), -radius * std::sin(radians));
}

double angleOfFraction(double fraction) { return kStartAngle - kSweep * fraction; }

} // namespace

TiKnob::TiKnob(QWidget *parent) : TiPositionBase(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void TiKnob::setKnobRadius(int knobRadius)
{
    if (knobRadius == m_knobRadius)
        return;
    m_knobRadius = knobRadius;
    m_static.invalidate();
    update();
}

QSize TiKnob::sizeHint() const
{
    const int side = 2 * (m_knobRadius + 48);
    return {side, side};
}

QPointF TiKnob::dialCentre() const { return QPointF(width() / 2.0, height() / 2.0); }

void TiKnob::stepBy(double step) { setPosition(Position() + step); }

void TiKnob::turnTowards(QPointF pointer)
{
    const QPointF offset = pointer - dialCentre();
    if (offset.isNull())
        return; // no direction at the very centre
    const double pointerAngle = std::atan2(-offset.y(), offset.x()) * 180.0 / std::numbers::pi;
    const double alongScale = std::fmod(kStartAngle - pointerAngle + 720.0, 360.0);
    double fraction = alongScale / kSweep;
    if (alongScale > kSweep) {
        // In the gap at the bottom the knob rests at the end it was nearer to, so it does not
        // jump from one end of the scale to the other.
        fraction = positionFraction() >= 0.5 ? 1.0 : 0.0;
    }
    if (fraction >= 1.0)
        setPosition(PositionMax());
    else
        setPosition(PositionMin() + fraction * (PositionMax() - PositionMin()));
}

void TiKnob::beginPress(QMouseEvent *event, bool secondOfDouble)
{
    if (secondOfDouble)
        m_click.secondPressOfDoubleClick();
    else
        m_click.press();
    const QLineF fromCentre(dialCentre(), event->position());
    m_turning = fromCentre.length() < m_knobRadius;
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void TiKnob::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    beginPress(event, false);
}

void TiKnob::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The first press of the pair has already clicked; this one may turn but never clicks.
    beginPress(event, true);
}

void TiKnob::mouseMoveEvent(QMouseEvent *event)
{
    if (m_turning && (event->buttons() & Qt::LeftButton))
        turnTowards(event->position());
    event->accept();
}

void TiKnob::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_click.isPressed()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_turning = false;
    const bool inside = rect().contains(event->position().toPoint());
    if (m_click.release(inside))
        emit OnClick();
    event->accept();
}

void TiKnob::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        stepBy(kArrowStep);
        break;
    case Qt::Key_Down:
    case Qt::Key_Left:
        stepBy(-kArrowStep);
        break;
    case Qt::Key_PageUp:
        stepBy(kPageStep);
        break;
    case Qt::Key_PageDown:
        stepBy(-kPageStep);
        break;
    case Qt::Key_Home:
        setPosition(PositionMin());
        break;
    case Qt::Key_End:
        setPosition(PositionMax());
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TiKnob::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // Touchpads deliver fractions of a notch; they add up until a whole notch is reached.
    m_wheelRemainder += delta.y() != 0 ? delta.y() : delta.x();
    const int notches = m_wheelRemainder / kWheelNotch;
    m_wheelRemainder -= notches * kWheelNotch;
    if (notches != 0)
        stepBy(notches * kWheelStep);
    event->accept();
}

void TiKnob::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void TiKnob::focusOutEvent(QFocusEvent *event)
{
    // Losing the focus in mid-press (a dialog popping up) must not leave a click armed.
    m_click.cancel();
    m_turning = false;
    update();
    QWidget::focusOutEvent(event);
}

void TiKnob::drawStatic(QPainter &p) const
{
    const QPalette &pal = palette();
    const QPointF centre = dialCentre();
    const double radius = m_knobRadius;

    const double tickInner = radius + kTickGap;
    const int intervals = (kMajorTicks - 1) * (kMinorPerGap + 1);
    p.setPen(QPen(pal.color(QPalette::WindowText), 1.0, Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i <= intervals; ++i) {
        const bool major = i % (kMinorPerGap + 1) == 0;
        const double angle = angleOfFraction(double(i) / intervals);
        const double length = major ? kMajorLength : kMinorLength;
        p.setPen(QPen(pal.color(QPalette::WindowText), major ? 1.5 : 1.0));
        p.drawLine(polar(centre, tickInner, angle), polar(centre, tickInner + length, angle));
    }

    // Each label sits just beyond its major tick, pushed out by its own half-extent in the
    // tick's direction so that wide labels at the sides do not touch the ticks.
    const QFontMetricsF metrics(font());
    const double labelInner = tickInner + kMajorLength + kLabelGap;
    for (int i = 0; i < kMajorTicks; ++i) {
        const double fraction = double(i) / (kMajorTicks - 1);
        const double value = PositionMin() + fraction * (PositionMax() - PositionMin());
        const QString label = FormatValueText(value, 0, QString());
        const QSizeF extent(metrics.horizontalAdvance(label), metrics.height());
        const double angle = angleOfFraction(fraction);
        const double radians = angle * std::numbers::pi / 180.0;
        const double push = std::abs(std::cos(radians)) * extent.width() / 2.0 +
                            std::abs(std::sin(radians)) * extent.height() / 2.0;
        const QPointF at = polar(centre, labelInner + push, angle);
        const QRectF box(at - QPointF(extent.width() / 2.0, extent.height() / 2.0), extent);
        p.drawText(box, Qt::AlignCenter, label);
    }

    // The cap: a bevelled rim lit from the upper left around a softly domed face.
    const QColor face = pal.color(QPalette::Button);
    QLinearGradient rim(centre - QPointF(radius, radius), centre + QPointF(radius, radius));
    rim.setColorAt(0.0, face.lighter(160));
    rim.setColorAt(1.0, face.darker(220));
    p.setPen(QPen(face.darker(300), 1.0));
    p.setBrush(rim);
    p.drawEllipse(centre, radius, radius);

    const double faceRadius = radius * 0.82;
    QRadialGradient dome(centre - QPointF(faceRadius, faceRadius) * 0.35, faceRadius * 1.6);
    dome.setColorAt(0.0, face.lighter(125));
    dome.setColorAt(1.0, face.darker(125));
    p.setPen(Qt::NoPen);
    p.setBrush(dome);
    p.drawEllipse(centre, faceRadius, faceRadius);
}

void TiKnob::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_static.get(*this, [this](QPainter &painter) { drawStatic(painter); }));
    p.setRenderHint(QPainter::Antialiasing);

    const QPointF centre = dialCentre();
    const double radius = m_knobRadius;
    const double angle = angleOfFraction(positionFraction());

    // The mark is a groove cut into the cap: a dark line with a light edge beside it.
    const double width = std::max(2.0, radius / 9.0);
    const QPointF inner = polar(centre, radius * 0.30, angle);
    const QPointF outer = polar(centre, radius * 0.78, angle);
    const QPointF edge(0.8, 0.8);
    p.setPen(QPen(palette().color(QPalette::Light), width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(inner + edge, outer + edge);
    p.setPen(QPen(palette().color(QPalette::ButtonText), width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(inner, outer);

    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.0, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, radius + 2.0, radius + 2.0);
    }
}
