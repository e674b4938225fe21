/*
 * Draws a thermometer in two layers: glass, filled bulb, highlights and scale are cached, and each
 * paint with a known position adds the column above them. The bulb and the column share one
 * colour, so changing it must drop the cache as well as request a repaint. Both layers use the
 * same design units, which keeps them joined at any widget size.
 */
#include "TiThermometer.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr double TubeX = 38.0; // centre line of tube and bulb
constexpr double TubeHalfWidth = 6.0;
constexpr double ColumnHalfWidth = 3.0;
// Lies above the scale's top at 12, so glass stays visible over a column at PositionMax.
constexpr double TubeTop = 4.0;
constexpr double BulbCentreY = 134.0;
constexpr double BulbRadius = 12.0;
constexpr double BulbInnerRadius = 8.5;
// Laid out in a 100 x 150 box, centred in the widget and scaled uniformly to fit it.
constexpr VerticalScaleDesign Design{.Width = 100.0,
                                     .Height = 150.0,
                                     .Top = 12.0,
                                     .Bottom = 112.0,
                                     .LineX = TubeX + TubeHalfWidth + 3.0,
                                     .MajorLength = 8.0,
                                     .MinorLength = 4.0,
                                     .LabelPixelSize = 10};
} // namespace

TiThermometer::TiThermometer(QWidget *parent) : TiVerticalScaleBase(Design, parent) {}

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

QRectF TiThermometer::tubeRect() const
{
    // In a 300 x 300 widget the scale is 2 and the origin (50, 0), giving a tube at (114, 8), 24
    // wide and 260 high.
    const DesignFit f = fit();
    return {f.x(TubeX - TubeHalfWidth), f.y(TubeTop), 2 * TubeHalfWidth * f.scale,
            (BulbCentreY - TubeTop) * f.scale};
}

QRectF TiThermometer::bulbRect() const
{
    const DesignFit f = fit();
    const QPointF centre = f.origin + QPointF(TubeX, BulbCentreY) * f.scale;
    const double r = BulbRadius * f.scale;
    return {centre.x() - r, centre.y() - r, 2 * r, 2 * r};
}

void TiThermometer::drawStatic(QPainter &p) const
{
    const QPalette &pal = palette();
    QPen outline(pal.color(QPalette::Shadow));
    outline.setWidthF(1.0);

    // Tube and bulb as one outline, so the tube runs into the bulb without a seam.
    QPainterPath glass;
    // With the default odd-even rule, the part where tube and bulb overlap would become a hole.
    glass.setFillRule(Qt::WindingFill);
    glass.addRoundedRect(
        QRectF(TubeX - TubeHalfWidth, TubeTop, 2 * TubeHalfWidth, BulbCentreY - TubeTop),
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
    // Fills the tube from the scale's bottom to the bulb's centre, so the bulb reaches the scale
    // even when the column has no height.
    p.drawRect(QRectF(TubeX - ColumnHalfWidth, Design.Bottom, 2 * ColumnHalfWidth,
                      BulbCentreY - Design.Bottom));

    // Glass highlight along the left of the tube and on the bulb.
    QColor shine = pal.color(QPalette::Light);
    shine.setAlpha(150);
    QPen shinePen(shine);
    shinePen.setWidthF(1.5);
    shinePen.setCapStyle(Qt::RoundCap);
    p.setPen(shinePen);
    p.drawLine(QPointF(TubeX - TubeHalfWidth + 2.2, TubeTop + 5),
               QPointF(TubeX - TubeHalfWidth + 2.2, Design.Bottom));
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: this arc runs
    // from 110 to 170 degrees, the upper left.
    p.drawArc(QRectF(TubeX - BulbInnerRadius + 2, BulbCentreY - BulbInnerRadius + 2,
                     2 * BulbInnerRadius - 4, 2 * BulbInnerRadius - 4),
              110 * 16, 60 * 16);
}

void TiThermometer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFixedParts(painter);
    if (Unknown())
        return;

    // At mid-scale the top is 62, so the column is 50 units high and ends at 112, where the static
    // part begins.
    const double top = positionDesignY();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_indicatorColor);
    painter.drawRect(
        QRectF(TubeX - ColumnHalfWidth, top, 2 * ColumnHalfWidth, Design.Bottom - top));
}
