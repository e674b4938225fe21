#include "TiAnalogOutput.h"

#include "ValueText.h"

#include <QLineEdit>

TiAnalogOutput::TiAnalogOutput(QWidget *parent)
    : QWidget(parent), m_backGroundColor(palette().color(QPalette::Base)),
      m_editor(new QLineEdit(this))
{
    m_editor->setText(FormatValueText(m_value, m_precision, m_unitsText));
}

void TiAnalogOutput::setValue(double value)
{
    m_value = value;
    m_editor->setText(FormatValueText(m_value, m_precision, m_unitsText));
}

void TiAnalogOutput::setPrecision(int precision) { m_precision = precision; }
void TiAnalogOutput::setUnitsText(const QString &unitsText) { m_unitsText = unitsText; }
void TiAnalogOutput::setValueMin(double valueMin) { m_valueMin = valueMin; }
void TiAnalogOutput::setValueMax(double valueMax) { m_valueMax = valueMax; }
void TiAnalogOutput::setFontColor(const QColor &fontColor) { m_fontColor = fontColor; }
void TiAnalogOutput::setBackGroundColor(const QColor &c) { m_backGroundColor = c; }
QString TiAnalogOutput::text() const { return m_editor->text(); }
void TiAnalogOutput::setText(const QString &text) { m_editor->setText(text); }
QSize TiAnalogOutput::sizeHint() const { return {57, 21}; }
bool TiAnalogOutput::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}
void TiAnalogOutput::paintEvent(QPaintEvent *) {}
void TiAnalogOutput::resizeEvent(QResizeEvent *) {}
void TiAnalogOutput::changeEvent(QEvent *event) { QWidget::changeEvent(event); }
void TiAnalogOutput::mousePressEvent(QMouseEvent *) {}
void TiAnalogOutput::mouseDoubleClickEvent(QMouseEvent *) {}
void TiAnalogOutput::mouseReleaseEvent(QMouseEvent *) {}
void TiAnalogOutput::acceptTyped() {}
void TiAnalogOutput::revertTyped() {}
void TiAnalogOutput::showValue() {}
bool TiAnalogOutput::keyPassesFilter(const QString &) const { return true; }
double TiAnalogOutput::clamped(double value) const { return value; }
void TiAnalogOutput::showContextMenu(const QPoint &) {}
void TiAnalogOutput::applyLook() {}
