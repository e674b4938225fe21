#pragma once

#include "VerticalScale.h"

#include <QColor>

// Vertical linear gauge: a scale from PositionMin (bottom) to PositionMax (top) with five labelled
// major ticks (labels without decimals) and four minor ticks between each two, and a pointer at
// Position beside it. A change of either range end pulls the pointer back into the range.
class TiLinearGauge : public TiVerticalScaleBase
{
    Q_OBJECT
    Q_PROPERTY(QColor PointerColor READ PointerColor WRITE setPointerColor)

public:
    explicit TiLinearGauge(QWidget *parent = nullptr);

    QColor PointerColor() const { return m_pointerColor; }
    void setPointerColor(const QColor &color);

    double pointerY() const { return scaleY(Position()); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_pointerColor{0, 0, 255};
};
