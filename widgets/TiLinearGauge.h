#pragma once

#include "Backdrop.h"
#include "TiPositionBase.h"
#include "VerticalScale.h"

#include <QColor>
#include <QString>

// Vertical linear gauge: a scale from PositionMin (bottom) to PositionMax (top) with five labelled
// major ticks (labels without decimals) and four minor ticks between each two, and a pointer at
// Position beside it. A change of either range end pulls the pointer back into the range.
class TiLinearGauge : public TiPositionBase
{
    Q_OBJECT
    Q_PROPERTY(QColor PointerColor READ PointerColor WRITE setPointerColor)

public:
    static constexpr int MajorTickCount = ScaleMajorTicks;
    static constexpr int MinorTicksBetween = ScaleMinorTicksBetween;

    explicit TiLinearGauge(QWidget *parent = nullptr);

    QColor PointerColor() const { return m_pointerColor; }
    void setPointerColor(const QColor &color);

    // Vertical pixel coordinate of `value` on the scale; mid-length when the range is empty.
    double scaleY(double value) const;
    double pointerY() const { return scaleY(Position()); }
    // The value and label of major tick `index` (0 = PositionMin .. 4 = PositionMax).
    double majorTickValue(int index) const;
    QString majorTickLabel(int index) const;
    // Horizontal extent of the scale line and ticks, and where the pointer's tip touches them.
    int scaleX() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawStatic(QPainter &painter) const;
    double scaleTop() const;
    double scaleBottom() const;

    QColor m_pointerColor{0, 0, 255};
    Backdrop *m_backdrop;
};
