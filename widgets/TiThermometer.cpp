#include "TiThermometer.h"

#include "VerticalScale.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// Laid out in a 100 x 150 box, centred in the widget and scaled uniformly to fit it.
constexpr double DesignWidth = 100.0;
constexpr double DesignHeight = 150.0;
constexpr double TubeX = 38.0; // centre line of tube and bulb
constexpr double TubeHalfWidth = 6.0;
constexpr double ColumnHalfWidth = 3.0;
constexpr double TubeTop = 4.0;
constexpr double BulbCentreY = 134.0;
constexpr double BulbRadius = 12.0;
constexpr double BulbInnerRadius = 8.5;
constexpr double ScaleTop = 12.0;
constexpr double ScaleBottom = 112.0;
constexpr double TickX = TubeX + TubeHalfWidth + 3.0;
constexpr double MajorTickLength = 8.0;
constexpr double MinorTickLength = 4.0;
constexpr double LabelX = TickX + MajorTickLength + 3.0;
constexpr int LabelPixelSize = 10;

DesignFit fitOf(const QSize &size)
{
    return DesignFit::of(size, DesignWidth, DesignHeight);
}
} // namespace

TiThermometer::TiThermometer(QWidget *parent)
    : TiPositionBase(parent), m_backdrop(new Backdrop(this))
{
}

void TiThermometer::setIndicatorColor(const QColor &color)
{
    if (color == m_indicatorColor)
        return;
    m_indicatorColor = color;
    m_static.invalidate();
    update();
}

void TiThermometer::setTubeColor(const QColor &color)
{
    if (color == m_tubeColor)
        return;
    m_tubeColor = color;
    m_static.invalidate();
    update();
}

double TiThermometer::scaleTop() const
{
    const DesignFit fit = fitOf(size());
    return fit.y(ScaleTop);
}

double TiThermometer::scaleBottom() const
{
    const DesignFit fit = fitOf(size());
    return fit.y(ScaleBottom);
}

double TiThermometer::scaleY(double value) const
{
    return VerticalScaleY(*this, scaleTop(), scaleBottom(), value);
}

QRectF TiThermometer::tubeRect() const
{
    const DesignFit fit = fitOf(size());
    return {fit.x(TubeX - TubeHalfWidth), fit.y(TubeTop),
            2 * TubeHalfWidth * fit.scale, (BulbCentreY - TubeTop) * fit.scale};
}

QRectF TiThermometer::bulbRect() const
{
    const DesignFit fit = fitOf(size());
    const QPointF centre = fit.origin + QPointF(TubeX, BulbCentreY) * fit.scale;
    const double r = BulbRadius * fit.scale;
    return {centre.x() - r, centre.y() - r, 2 * r, 2 * r};
}

QSize TiThermometer::sizeHint() const
{
    return {100, 150};
}

void TiThermometer::drawStatic(QPainter &p) const
{
    const DesignFit fit = fitOf(size());
    p.translate(fit.origin);
    p.scale(fit.scale, fit.scale);

    const QPalette &pal = palette();
    QPen outline(pal.color(QPalette::Shadow));
    outline.setWidthF(1.0);

    // Tube and bulb as one outline, so the tube runs into the bulb without a seam.
    QPainterPath glass;
    glass.setFillRule(Qt::WindingFill);
    glass.addRoundedRect(QRectF(TubeX - TubeHalfWidth, TubeTop, 2 * TubeHalfWidth,
                                BulbCentreY - TubeTop),
                         TubeHalfWidth, TubeHalfWidth);
    glass.addEllipse(QPointF(TubeX, BulbCentreY), BulbRadius, BulbRadius);
    glass = glass.simplified();
    p.setPen(outline);
    p.setBrush(m_tubeColor);
    p.drawPath(glass);

    // The bulb is always full.
    p.setPen(Qt::NoPen);
    p.setBrush(m_indicatorColor);
    p.drawEllipse(QPointF(TubeX, BulbCentreY), BulbInnerRadius, BulbInnerRadius);
    p.drawRect(QRectF(TubeX - ColumnHalfWidth, ScaleBottom,
                      2 * ColumnHalfWidth, BulbCentreY - ScaleBottom));

    // Glass highlight along the left of the tube and on the bulb.
    QColor shine = pal.color(QPalette::Light);
    shine.setAlpha(150);
    QPen shinePen(shine);
    shinePen.setWidthF(1.5);
    shinePen.setCapStyle(Qt::RoundCap);
    p.setPen(shinePen);
    p.drawLine(QPointF(TubeX - TubeHalfWidth + 2.2, TubeTop + 5),
               QPointF(TubeX - TubeHalfWidth + 2.2, ScaleBottom));
    p.drawArc(QRectF(TubeX - BulbInnerRadius + 2, BulbCentreY - BulbInnerRadius + 2,
                     2 * BulbInnerRadius - 4, 2 * BulbInnerRadius - 4),
              110 * 16, 60 * 16);

    p.resetTransform();
    VerticalScaleLayout scale;
    scale.lineX = fit.x(TickX);
    scale.top = scaleTop();
    scale.bottom = scaleBottom();
    scale.majorLength = MajorTickLength * fit.scale;
    scale.minorLength = MinorTickLength * fit.scale;
    scale.labelX = fit.x(LabelX);
    scale.labelWidth = (DesignWidth - LabelX) * fit.scale;
    scale.labelFont = font();
    scale.labelFont.setPixelSize(qMax(1, qRound(LabelPixelSize * fit.scale)));
    scale.color = pal.color(QPalette::WindowText);
    DrawVerticalScale(p, *this, scale);
}

void TiThermometer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_backdrop->paint(painter);
    painter.drawPixmap(0, 0, m_static.get(*this, [this](QPainter &p) { drawStatic(p); }));

    const DesignFit fit = fitOf(size());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(fit.origin);
    painter.scale(fit.scale, fit.scale);
    const double top = ScaleBottom - positionFraction() * (ScaleBottom - ScaleTop);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_indicatorColor);
    painter.drawRect(QRectF(TubeX - ColumnHalfWidth, top, 2 * ColumnHalfWidth, ScaleBottom - top));
}
