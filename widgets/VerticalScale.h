#pragma once

#include "TiPositionBase.h"

#include <QPointF>
#include <QSize>
#include <QString>

class Backdrop;
class QPainter;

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

// Where a kind puts its vertical scale, in the units of its design box: a spine at LineX from Top
// (PositionMax) down to Bottom (PositionMin), ticks pointing right, labels from just beyond the
// major ticks to the right edge of the box.
struct VerticalScaleDesign
{
    double Width;
    double Height;
    double Top;
    double Bottom;
    double LineX;
    double MajorLength;
    double MinorLength;
    int LabelPixelSize;
};

// The positional kinds drawn in a fixed design box beside a vertical scale (thermometer, linear
// gauge). The scale has five labelled major ticks (labels without decimals) and four minor ticks
// between each two. This base fits the box to the widget, paints the colour beneath and keeps
// the scale, with whatever else the kind draws the same every time, in the static layer; the
// kind draws the moving part.
class TiVerticalScaleBase : public TiPositionBase
{
    Q_OBJECT

public:
    static constexpr int MajorTickCount = 5;
    static constexpr int MinorTicksBetween = 4;

    // Vertical pixel coordinate of `value` on the scale; mid-length for every value when the
    // range is empty.
    double scaleY(double value) const;
    // The pixel column of the scale's spine; ticks point right from it.
    int scaleX() const;
    // The value and label of major tick `index` (0 = PositionMin .. 4 = PositionMax).
    double majorTickValue(int index) const;
    QString majorTickLabel(int index) const;

    // The design box.
    QSize sizeHint() const override;

protected:
    TiVerticalScaleBase(const VerticalScaleDesign &design, QWidget *parent);

    DesignFit fit() const;
    // Where the position lies on the scale, in design units.
    double positionDesignY() const;

    // Paints the colour beneath and the static layer, then leaves the painter antialiased and in
    // design units, for the moving part.
    void paintFixedParts(QPainter &painter);

private:
    // What the kind draws under the scale in the static layer, in design units.
    virtual void drawStatic(QPainter &) const {}
    void drawScale(QPainter &painter) const;

    const VerticalScaleDesign m_design;
    Backdrop *m_backdrop;
};
