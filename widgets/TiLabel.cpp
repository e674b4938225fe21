/*
 * Draws a single caption and keeps the widget's size hint in step with it. Caption, AutoSize and
 * font changes all end in fitToText, which resizes the widget when AutoSize is on.
 */
#include "TiLabel.h"

#include <QEvent>
#include <QPainter>

namespace {
constexpr int DefaultHeight = 13;
}

TiLabel::TiLabel(QWidget *parent) : QWidget(parent)
{
    resize(textWidth(), DefaultHeight);
}

void TiLabel::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    fitToText();
    update();
}

void TiLabel::setAutoSize(bool autoSize)
{
    if (autoSize == m_autoSize)
        return;
    m_autoSize = autoSize;
    fitToText();
}

int TiLabel::textWidth() const
{
    return fontMetrics().horizontalAdvance(m_caption);
}

void TiLabel::fitToText()
{
    if (m_autoSize)
        resize(textWidth(), height());
    // Needed with AutoSize off as well: the size hint follows the caption and font either way, and
    // a layout must be told to ask for it again.
    updateGeometry();
}

QSize TiLabel::sizeHint() const
{
    return {textWidth(), DefaultHeight};
}

void TiLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        fitToText();
    QWidget::changeEvent(event);
}

void TiLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_caption);
}
