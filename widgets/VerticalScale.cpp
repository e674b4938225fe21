/*
 * Places values on a vertical scale and paints what stays the same between repaints. A derived
 * paintEvent calls paintFixedParts first, then draws its moving part in the coordinates that call
 * leaves behind. scaleY answers in widget pixels and positionDesignY in design units; both run
 * linearly between the same Top and Bottom, which keeps the moving part level with the ticks.
 */
#include "VerticalScale.h"

#include "Backdrop.h"
#include "ValueText.h"

#include <QPainter>
#include <cmath>

namespace {
// Labels start this far (in design units) beyond the end of a major tick.
constexpr double LabelGap = 3.0;
} // namespace

TiVerticalScaleBase::TiVerticalScaleBase(const VerticalScaleDesign &design, QWidget *parent)
    : TiPositionBase(parent), m_design(design), m_backdrop(new Backdrop(this))
{
}

DesignFit TiVerticalScaleBase::fit() const
{
    return DesignFit::of(size(), m_design.Width, m_design.Height);
}

double TiVerticalScaleBase::scaleY(double value) const
{
    const DesignFit f = fit();
    const double top = f.y(m_design.Top);
    const double bottom = f.y(m_design.Bottom);
    // Pixel y grows downward, so a larger fraction is subtracted from the bottom.
    return bottom - fractionOf(value) * (bottom - top);
}

int TiVerticalScaleBase::scaleX() const
{
    return qRound(fit().x(m_design.LineX));
}

double TiVerticalScaleBase::majorTickValue(int index) const
{
    return PositionMin() + (PositionMax() - PositionMin()) * index / (MajorTickCount - 1);
}

QString TiVerticalScaleBase::majorTickLabel(int index) const
{
    // Zero decimals round the label, not the tick: over a range of 0 to 1, the tick at 0.25 reads
    // 0.
    return FormatValueText(majorTickValue(index), 0, QString());
}

QSize TiVerticalScaleBase::sizeHint() const
{
    return {qRound(m_design.Width), qRound(m_design.Height)};
}

double TiVerticalScaleBase::positionDesignY() const
{
    return m_design.Bottom - positionFraction() * (m_design.Bottom - m_design.Top);
}

void TiVerticalScaleBase::paintFixedParts(QPainter &painter)
{
    m_backdrop->paint(painter);
    painter.drawPixmap(0, 0, m_static.get(*this, [this](QPainter &p) {
        const DesignFit f = fit();
        p.save();
        p.translate(f.origin);
        p.scale(f.scale, f.scale);
        drawStatic(p);
        // Back to widget pixels before drawScale, which applies the fit itself and would otherwise
        // be scaled twice.
        p.restore();
        drawScale(p);
    }));

    const DesignFit f = fit();
    painter.setRenderHint(QPainter::Antialiasing);
    // Deliberately left without save and restore, since the caller draws in this transform. A
    // second call on the same painter would start from the wrong coordinates.
    painter.translate(f.origin);
    painter.scale(f.scale, f.scale);
}

// Drawn in widget pixels rather than design units, with lines on pixel centres, so that they
// stay one sharp pixel wide at any size.
void TiVerticalScaleBase::drawScale(QPainter &painter) const
{
    const DesignFit f = fit();
    // For example, 40.7 becomes 40.5, the centre of pixel 40, so a one-pixel line fills that pixel
    // alone.
    const auto pixelCentre = [](double v) { return std::floor(v) + 0.5; };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(palette().color(QPalette::WindowText));
    pen.setWidth(1);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);

    const double x = pixelCentre(f.x(m_design.LineX));
    const double min = PositionMin();
    const double span = PositionMax() - min;
    painter.drawLine(QPointF(x, pixelCentre(scaleY(PositionMax()))),
                     QPointF(x, pixelCentre(scaleY(min))));
    // Four gaps of five steps make 20, so the loop draws 21 ticks, with the major ones at
    // multiples of 5.
    const int steps = (MajorTickCount - 1) * (MinorTicksBetween + 1);
    for (int i = 0; i <= steps; ++i) {
        const double y = pixelCentre(scaleY(min + span * i / steps));
        const bool major = i % (MinorTicksBetween + 1) == 0;
        const double length = (major ? m_design.MajorLength : m_design.MinorLength) * f.scale;
        painter.drawLine(QPointF(x, y), QPointF(x + length, y));
    }

    const double labelX = m_design.LineX + m_design.MajorLength + LabelGap;
    const double labelWidth = (m_design.Width - labelX) * f.scale;
    QFont labelFont = font();
    // In a very small widget the size can round to 0, which QFont does not accept as a pixel size.
    labelFont.setPixelSize(qMax(1, qRound(m_design.LabelPixelSize * f.scale)));
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(labelFont);
    const double lineHeight = QFontMetricsF(labelFont).height();
    for (int i = 0; i < MajorTickCount; ++i) {
        // Unlike the ticks, labels are centred on the unrounded position, so the two can differ by
        // up to half a pixel.
        const double y = scaleY(majorTickValue(i));
        painter.drawText(QRectF(f.x(labelX), y - lineHeight / 2, labelWidth, lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, majorTickLabel(i));
    }
    painter.restore();
}
