#include "TiKnob.h"

#include <QPainter>

TiKnob::TiKnob(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void TiKnob::setPosition(double position)
{
    position = qBound(m_positionMin, position, m_positionMax);
    if (position == m_position)
        return;
    m_position = position;
    update();
}

void TiKnob::setPositionMin(double positionMin)
{
    if (positionMin == m_positionMin)
        return;
    m_positionMin = positionMin;
    update();
}

void TiKnob::setPositionMax(double positionMax)
{
    if (positionMax == m_positionMax)
        return;
    m_positionMax = positionMax;
    update();
}

void TiKnob::setKnobRadius(int knobRadius)
{
    if (knobRadius == m_knobRadius)
        return;
    m_knobRadius = knobRadius;
    update();
}

QSize TiKnob::sizeHint() const { return {150, 150}; }
void TiKnob::paintEvent(QPaintEvent *) {}
void TiKnob::resizeEvent(QResizeEvent *) {}
void TiKnob::changeEvent(QEvent *event) { QWidget::changeEvent(event); }
void TiKnob::mousePressEvent(QMouseEvent *) {}
void TiKnob::mouseDoubleClickEvent(QMouseEvent *) {}
void TiKnob::mouseMoveEvent(QMouseEvent *) {}
void TiKnob::mouseReleaseEvent(QMouseEvent *) {}
void TiKnob::keyPressEvent(QKeyEvent *event) { QWidget::keyPressEvent(event); }
void TiKnob::wheelEvent(QWheelEvent *event) { QWidget::wheelEvent(event); }
void TiKnob::focusInEvent(QFocusEvent *event) { QWidget::focusInEvent(event); }
void TiKnob::focusOutEvent(QFocusEvent *event) { QWidget::focusOutEvent(event); }
