/*
 * Paints a vertical bar in two passes: a cached layer holding background, bevel and dimmed
 * segments, then the lit segments straight over it. Each setter here changes something baked into
 * that layer, so it stores the value, drops the layer and then asks for a repaint; an unchanged
 * value costs nothing. Both passes take rectangles and colours from the same helpers, so a lit
 * segment covers its unlit image exactly.
 */
#include "TiLedBar.h"

#include "WidgetColors.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

TiLedBar::TiLedBar(QWidget *parent) : TiPositionBase(parent)
{
    // Qt no longer clears the widget before painting, so paintEvent() must cover every pixel
    // itself; the layer's full-size background fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TiLedBar::setSectionCount(int count)
{
    if (count == m_sectionCount)
        return;
    m_sectionCount = count;
    m_static.invalidate();
    update();
}

void TiLedBar::setColor(QColor &slot, const QColor &color)
{
    if (color == slot)
        return;
    slot = color;
    m_static.invalidate();
    update();
}

void TiLedBar::setSectionColor1(const QColor &color)
{
    setColor(m_sectionColors[0], color);
}

void TiLedBar::setSectionColor2(const QColor &color)
{
    setColor(m_sectionColors[1], color);
}

void TiLedBar::setSectionColor3(const QColor &color)
{
    setColor(m_sectionColors[2], color);
}

void TiLedBar::setBackGroundColor(const QColor &color)
{
    setColor(m_backGroundColor, color);
}

void TiLedBar::setSectionEnd1(double end)
{
    if (end == m_sectionEnds[0])
        return;
    m_sectionEnds[0] = end;
    m_static.invalidate();
    update();
}

void TiLedBar::setSectionEnd2(double end)
{
    if (end == m_sectionEnds[1])
        return;
    m_sectionEnds[1] = end;
    m_static.invalidate();
    update();
}

void TiLedBar::setGeometryValue(int &slot, int value)
{
    if (value == slot)
        return;
    slot = value;
    m_static.invalidate();
    update();
}

void TiLedBar::setSegmentSize(int size)
{
    setGeometryValue(m_segmentSize, size);
}

void TiLedBar::setSegmentSpacing(int spacing)
{
    setGeometryValue(m_segmentSpacing, spacing);
}

void TiLedBar::setSegmentMargin(int margin)
{
    setGeometryValue(m_segmentMargin, margin);
}

void TiLedBar::setShowOffSegments(bool show)
{
    if (show == m_showOffSegments)
        return;
    m_showOffSegments = show;
    m_static.invalidate();
    update();
}

int TiLedBar::segmentCount() const
{
    // Negative spacing counts as zero. With height 153, size 5, spacing 2 and margin 2, the pitch
    // is 7 and the room 153 - 4 + 2 = 151, which gives 21 segments.
    const int pitch = m_segmentSize + qMax(0, m_segmentSpacing);
    if (m_segmentSize <= 0 || pitch <= 0)
        return 0;
    // The last segment needs no spacing above it.
    const int room = height() - 2 * m_segmentMargin + qMax(0, m_segmentSpacing);
    return qMax(0, room / pitch);
}

int TiLedBar::litSegmentCount() const
{
    const int count = segmentCount();
    // Adding 0.5 before floor rounds halves up: 21 segments at mid-scale give 10.5, so 11 light.
    const double lit = std::floor(positionFraction() * count + 0.5);
    return static_cast<int>(qBound(0.0, lit, static_cast<double>(count)));
}

QRect TiLedBar::segmentRect(int index) const
{
    const int pitch = m_segmentSize + qMax(0, m_segmentSpacing);
    // Index 0 is the bottom segment. At height 153 with the default sizes its top is 146, and
    // index 20 has its top at 6.
    const int top = height() - m_segmentMargin - m_segmentSize - index * pitch;
    return {m_segmentMargin, top, width() - 2 * m_segmentMargin, m_segmentSize};
}

QColor TiLedBar::segmentColor(int index) const
{
    const int count = segmentCount();
    if (count == 0)
        return m_sectionColors[0];
    // A segment belongs to the section in which its share of the scale starts.
    const double start = PositionMin() + (PositionMax() - PositionMin()) * index / count;
    // The later test overrides the earlier one, and a count above 3 acts as 3. On a 0 to 100 scale
    // with 21 segments, three sections and ends 50 and 75, segment 11 starts at 52.4 and takes the
    // second colour, segment 16 at 76.2 the third.
    int section = 0;
    if (m_sectionCount >= 2 && start >= m_sectionEnds[0])
        section = 1;
    if (m_sectionCount >= 3 && start >= m_sectionEnds[1])
        section = 2;
    return m_sectionColors[section];
}

QSize TiLedBar::sizeHint() const
{
    return {25, 153};
}

void TiLedBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Background, bevel and every segment unlit; lit segments are drawn over them.
    painter.drawPixmap(0, 0, m_static.get(*this, [this](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        const QRect r = rect();
        p.fillRect(r, m_backGroundColor);
        const QPalette &pal = palette();
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(pal.color(QPalette::Light));
        // The light lines start one pixel in, which leaves the two shared corners dark.
        p.drawLine(r.bottomLeft() + QPoint(1, 0), r.bottomRight());
        p.drawLine(r.topRight() + QPoint(0, 1), r.bottomRight());
        if (!m_showOffSegments)
            return;
        const int count = segmentCount();
        for (int i = 0; i < count; ++i)
            p.fillRect(segmentRect(i), DimmedColor(segmentColor(i)));
    }));
    // An unknown position lights nothing, whatever value is still held.
    const int lit = Unknown() ? 0 : litSegmentCount();
    for (int i = 0; i < lit; ++i)
        painter.fillRect(segmentRect(i), segmentColor(i));
}
