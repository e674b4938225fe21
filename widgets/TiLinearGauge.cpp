#include "TiLinearGauge.h"

#include <QPainter>
#include <QPolygonF>

namespace {
// Laid out in a 60 x 96 box, centred in the widget and scaled uniformly to fit it.
constexpr VerticalScaleDesign Design{.Width = 60.0,
                                     .Height = 96.0,
                                     .Top = 7.0,
                                     .Bottom = 89.0,
                                     .LineX = 17.0,
                                     .MajorLength = 7.0,
                                     .MinorLength = 4.0,
                                     .LabelPixelSize = 9};
constexpr double PointerLength = 12.0;
constexpr double PointerHalfHeight = 5.0;
} // namespace

TiLinearGauge::TiLinearGauge(QWidget *parent) : TiVerticalScaleBase(Design, parent) {}

void TiLinearGauge::setPointerColor(const QColor &color)
{
    if (color == m_pointerColor)
        return;
    m_pointerColor = color;
    update();
}

void TiLinearGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFixedParts(painter);
    if (Unknown())
        return;

    const double y = positionDesignY();
    // A wedge whose tip touches the scale line at the position.
    const double tipX = Design.LineX - 1.0;
    const QPolygonF pointer{QPointF(tipX, y), QPointF(tipX - PointerLength, y - PointerHalfHeight),
                            QPointF(tipX - PointerLength, y + PointerHalfHeight)};
    QPen edge(m_pointerColor.darker(150));
    edge.setWidthF(0.8);
    painter.setPen(edge);
    painter.setBrush(m_pointerColor);
    painter.drawPolygon(pointer);
}
