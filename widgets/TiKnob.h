#pragma once

#include "TiInteractiveClick.h"
#include "TiPositionBase.h"

// Rotary knob on a 270-degree scale: minimum at the lower left, maximum at the lower right, the
// gap at the bottom. The operator turns it by dragging from the cap, by keys or by the wheel;
// only a completed click raises OnClick, so the window sends a position the operator chose.
class TiKnob : public TiPositionBase
{
    Q_OBJECT
    Q_PROPERTY(int KnobRadius READ KnobRadius WRITE setKnobRadius)

public:
    explicit TiKnob(QWidget *parent = nullptr);

    int KnobRadius() const { return m_knobRadius; }
    void setKnobRadius(int knobRadius);

    QSize sizeHint() const override;

signals:
    void OnClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void beginPress(QMouseEvent *event, bool secondOfDouble);
    void stepBy(double step);
    void turnTowards(QPointF pointer);
    QPointF dialCentre() const;
    void drawStatic(QPainter &painter) const;

    int m_knobRadius = 25;

    TiInteractiveClick m_click;
    bool m_turning = false;
    int m_wheelRemainder = 0;
};
