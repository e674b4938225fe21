#pragma once

#include "VerticalScale.h"

#include <QColor>
#include <QRectF>

// Vertical thermometer: a tube ending in a bulb, a column filled from PositionMin up to Position,
// and a scale beside it of five labelled major ticks with four minor ticks between each two.
class TiThermometer : public TiVerticalScaleBase
{
    Q_OBJECT
    Q_PROPERTY(QColor IndicatorColor READ IndicatorColor WRITE setIndicatorColor)
    Q_PROPERTY(QColor TubeColor READ TubeColor WRITE setTubeColor)

public:
    explicit TiThermometer(QWidget *parent = nullptr);

    QColor IndicatorColor() const { return m_indicatorColor; }
    void setIndicatorColor(const QColor &color);

    QColor TubeColor() const { return m_tubeColor; }
    void setTubeColor(const QColor &color);

    // The column's top edge as painted now.
    double columnTopY() const { return scaleY(Position()); }
    QRectF tubeRect() const;
    QRectF bulbRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawStatic(QPainter &painter) const override;

    QColor m_indicatorColor{255, 0, 0};
    QColor m_tubeColor{128, 0, 0};
};
