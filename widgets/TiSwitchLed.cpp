#include "TiSwitchLed.h"

TiSwitchLed::TiSwitchLed(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void TiSwitchLed::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void TiSwitchLed::setActiveColor(const QColor &activeColor)
{
    if (activeColor == m_activeColor)
        return;
    m_activeColor = activeColor;
    update();
}

void TiSwitchLed::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

QColor TiSwitchLed::indicatorColor() const
{
    if (m_active)
        return m_activeColor;
    return QColor(m_activeColor.red() / 3, m_activeColor.green() / 3, m_activeColor.blue() / 3);
}

QSize TiSwitchLed::sizeHint() const { return {60, 30}; }
void TiSwitchLed::paintEvent(QPaintEvent *) {}
void TiSwitchLed::mousePressEvent(QMouseEvent *) {}
void TiSwitchLed::mouseDoubleClickEvent(QMouseEvent *) {}
void TiSwitchLed::mouseMoveEvent(QMouseEvent *) {}
void TiSwitchLed::mouseReleaseEvent(QMouseEvent *) {}
void TiSwitchLed::keyPressEvent(QKeyEvent *event) { QWidget::keyPressEvent(event); }
void TiSwitchLed::keyReleaseEvent(QKeyEvent *event) { QWidget::keyReleaseEvent(event); }
void TiSwitchLed::focusInEvent(QFocusEvent *event) { QWidget::focusInEvent(event); }
void TiSwitchLed::focusOutEvent(QFocusEvent *event) { QWidget::focusOutEvent(event); }
void TiSwitchLed::toggleByOperator() {}
void TiSwitchLed::setPressedLook(bool) {}
