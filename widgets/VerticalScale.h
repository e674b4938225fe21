#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSize>

class QPainter;
class TiPositionBase;

// A drawing laid out in a fixed design box, centred in the widget and scaled uniformly to fit.
struct DesignFit
{
    double scale;
    QPointF origin;

    static DesignFit of(const QSize &widget, double designWidth, double designHeight)
    {
        const double scale = qMin(widget.width() / designWidth, widget.height() / designHeight);
        return {scale, QPointF((widget.width() - designWidth * scale) / 2.0,
                               (widget.height() - designHeight * scale) / 2.0)};
    }
    double x(double designX) const { return origin.x() + designX * scale; }
    double y(double designY) const { return origin.y() + designY * scale; }
};

// Where a vertical scale goes, in widget pixels: a spine at lineX from top (PositionMax) to bottom
// (PositionMin), ticks pointing right, labels left-aligned from labelX.
struct VerticalScaleLayout
{
    double lineX = 0;
    double top = 0;
    double bottom = 0;
    double majorLength = 0;
    double minorLength = 0;
    double labelX = 0;
    double labelWidth = 0;
    QFont labelFont;
    QColor color;
};

constexpr int ScaleMajorTicks = 5;
constexpr int ScaleMinorTicksBetween = 4;

// Vertical pixel coordinate of `value` on a scale from layout.top to layout.bottom; mid-length for
// every value when the widget's range is empty.
double VerticalScaleY(const TiPositionBase &widget, double top, double bottom, double value);

// Draws the spine, five labelled major ticks (labels without decimals) and four minor ticks
// between each two. Lines sit on pixel centres so they stay one sharp pixel wide.
void DrawVerticalScale(QPainter &painter, const TiPositionBase &widget,
                       const VerticalScaleLayout &layout);
