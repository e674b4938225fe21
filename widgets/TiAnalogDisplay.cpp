/*
 * Turns a value, or the unknown state, into one cached text and paints it over a cached frame.
 * Setters that can alter the text go through refreshText, which schedules a repaint only when the
 * resulting string differs; the colour setters call update themselves. Background and bevel live
 * in m_frame, which is invalidated when a colour drawn into it changes, while the text is drawn
 * afresh at each paint.
 */
#include "TiAnalogDisplay.h"

#include "ValueText.h"

#include <QEvent>
#include <QPainter>

TiAnalogDisplay::TiAnalogDisplay(QWidget *parent) : QWidget(parent)
{
    // Holds because the frame pixmap first fills the whole rectangle with the background colour,
    // which therefore has to be opaque.
    setAttribute(Qt::WA_OpaquePaintEvent);
    refreshText();
}

void TiAnalogDisplay::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    refreshText();
}

void TiAnalogDisplay::setPrecision(int precision)
{
    if (precision == m_precision)
        return;
    m_precision = precision;
    refreshText();
}

void TiAnalogDisplay::setUnitsText(const QString &unitsText)
{
    if (unitsText == m_unitsText)
        return;
    m_unitsText = unitsText;
    refreshText();
}

void TiAnalogDisplay::setFontColor(const QColor &color)
{
    if (color == m_fontColor)
        return;
    m_fontColor = color;
    update();
}

void TiAnalogDisplay::setBackGroundColor(const QColor &color)
{
    if (color == m_backGroundColor)
        return;
    m_backGroundColor = color;
    m_frame.invalidate();
    update();
}

void TiAnalogDisplay::setUnknown(bool unknown)
{
    if (unknown == m_unknown)
        return;
    m_unknown = unknown;
    refreshText();
}

void TiAnalogDisplay::refreshText()
{
    const QString text = m_unknown ? QString::fromLatin1(UnknownValueText)
                                   : FormatValueText(m_value, m_precision, m_unitsText);
    // With one decimal, 20.01 and 20.04 both read 20.0, so going from one to the other costs no
    // repaint.
    if (text == m_text)
        return;
    m_text = text;
    update();
}

QSize TiAnalogDisplay::sizeHint() const
{
    return {57, 21};
}

void TiAnalogDisplay::changeEvent(QEvent *event)
{
    // A desktop switching its decimal separator sends LocaleChange.
    if (event->type() == QEvent::LocaleChange)
        refreshText();
    // The bevel colours are baked into the pixmap, so a new palette shows only once it is redrawn.
    if (event->type() == QEvent::PaletteChange)
        m_frame.invalidate();
    QWidget::changeEvent(event);
}

void TiAnalogDisplay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_frame.get(*this, [this](QPainter &p) {
        // StaticLayer switches antialiasing on; the one-pixel bevel lines need it off to stay
        // sharp.
        p.setRenderHint(QPainter::Antialiasing, false);
        const QRect r = rect();
        p.fillRect(r, m_backGroundColor);
        // Lowered bevel two pixels deep: dark edges top-left, light edges bottom-right.
        const QPalette &pal = palette();
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(r.topLeft(), r.topRight() - QPoint(1, 0));
        p.drawLine(r.topLeft(), r.bottomLeft() - QPoint(0, 1));
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        p.setPen(pal.color(QPalette::Shadow));
        p.drawLine(r.topLeft() + QPoint(1, 1), r.topRight() + QPoint(-2, 1));
        p.drawLine(r.topLeft() + QPoint(1, 1), r.bottomLeft() + QPoint(1, -2));
        p.setPen(pal.color(QPalette::Midlight));
        p.drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1));
        p.drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() + QPoint(-1, -1));
    }));
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(m_fontColor);
    painter.drawText(rect().adjusted(2, 2, -2, -2), Qt::AlignCenter, m_text);
}
