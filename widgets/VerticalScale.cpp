#include "VerticalScale.h"

#include "TiPositionBase.h"
#include "ValueText.h"

#include <QPainter>
#include <cmath>

double VerticalScaleY(const TiPositionBase &widget, double top, double bottom, double value)
{
    return bottom - widget.fractionOf(value) * (bottom - top);
}

void DrawVerticalScale(QPainter &painter, const TiPositionBase &widget,
                       const VerticalScaleLayout &layout)
{
    const auto pixelCentre = [](double v) { return std::floor(v) + 0.5; };
    const auto yOf = [&](double value) {
        return VerticalScaleY(widget, layout.top, layout.bottom, value);
    };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(layout.color);
    pen.setWidth(1);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);

    const double x = pixelCentre(layout.lineX);
    const double min = widget.PositionMin();
    const double span = widget.PositionMax() - min;
    painter.drawLine(QPointF(x, pixelCentre(yOf(widget.PositionMax()))),
                     QPointF(x, pixelCentre(yOf(min))));
    const int steps = (ScaleMajorTicks - 1) * (ScaleMinorTicksBetween + 1);
    for (int i = 0; i <= steps; ++i) {
        const double y = pixelCentre(yOf(min + span * i / steps));
        const bool major = i % (ScaleMinorTicksBetween + 1) == 0;
        const double length = major ? layout.majorLength : layout.minorLength;
        painter.drawLine(QPointF(x, y), QPointF(x + length, y));
    }

    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(layout.labelFont);
    const double lineHeight = QFontMetricsF(layout.labelFont).height();
    for (int i = 0; i < ScaleMajorTicks; ++i) {
        const double value = min + span * i / (ScaleMajorTicks - 1);
        const double y = yOf(value);
        painter.drawText(QRectF(layout.labelX, y - lineHeight / 2, layout.labelWidth, lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, FormatValueText(value, 0, QString()));
    }
    painter.restore();
}
