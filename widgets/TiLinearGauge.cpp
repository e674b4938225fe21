#include "TiLinearGauge.h"

#include "ValueText.h"
#include "VerticalScale.h"

#include <QEvent>
#include <QPainter>
#include <QPolygonF>

namespace {
// Laid out in a 60 x 96 box, centred in the widget and scaled uniformly to fit it.
constexpr double DesignWidth = 60.0;
constexpr double DesignHeight = 96.0;
constexpr double ScaleTop = 7.0;
constexpr double ScaleBottom = 89.0;
constexpr double ScaleX = 17.0;
constexpr double MajorTickLength = 7.0;
constexpr double MinorTickLength = 4.0;
constexpr double LabelX = ScaleX + MajorTickLength + 3.0;
constexpr int LabelPixelSize = 9;
constexpr double PointerLength = 12.0;
constexpr double PointerHalfHeight = 5.0;

DesignFit fitOf(const QSize &size)
{
    return DesignFit::of(size, DesignWidth, DesignHeight);
}
} // namespace

TiLinearGauge::TiLinearGauge(QWidget *parent)
    : TiPositionBase(parent), m_backdrop(new Backdrop(this))
{
}

void TiLinearGauge::setPointerColor(const QColor &color)
{
    if (color == m_pointerColor)
        return;
    m_pointerColor = color;
    update();
}

double TiLinearGauge::scaleTop() const
{
    const DesignFit fit = fitOf(size());
    return fit.y(ScaleTop);
}

double TiLinearGauge::scaleBottom() const
{
    const DesignFit fit = fitOf(size());
    return fit.y(ScaleBottom);
}

double TiLinearGauge::scaleY(double value) const
{
    return VerticalScaleY(*this, scaleTop(), scaleBottom(), value);
}

int TiLinearGauge::scaleX() const
{
    const DesignFit fit = fitOf(size());
    return qRound(fit.x(ScaleX));
}

double TiLinearGauge::majorTickValue(int index) const
{
    return PositionMin() + (PositionMax() - PositionMin()) * index / (MajorTickCount - 1);
}

QString TiLinearGauge::majorTickLabel(int index) const
{
    return FormatValueText(majorTickValue(index), 0, QString());
}

QSize TiLinearGauge::sizeHint() const
{
    return {60, 96};
}

void TiLinearGauge::drawStatic(QPainter &p) const
{
    const DesignFit fit = fitOf(size());
    VerticalScaleLayout scale;
    scale.lineX = fit.x(ScaleX);
    scale.top = scaleTop();
    scale.bottom = scaleBottom();
    scale.majorLength = MajorTickLength * fit.scale;
    scale.minorLength = MinorTickLength * fit.scale;
    scale.labelX = fit.x(LabelX);
    scale.labelWidth = (DesignWidth - LabelX) * fit.scale;
    scale.labelFont = font();
    scale.labelFont.setPixelSize(qMax(1, qRound(LabelPixelSize * fit.scale)));
    scale.color = palette().color(QPalette::WindowText);
    DrawVerticalScale(p, *this, scale);
}

void TiLinearGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_backdrop->paint(painter);
    painter.drawPixmap(0, 0, m_static.get(*this, [this](QPainter &p) { drawStatic(p); }));

    const DesignFit fit = fitOf(size());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(fit.origin);
    painter.scale(fit.scale, fit.scale);
    const double y = ScaleBottom - positionFraction() * (ScaleBottom - ScaleTop);
    // A wedge whose tip touches the scale line at the position.
    const QPolygonF pointer{QPointF(ScaleX - 1.0, y),
                            QPointF(ScaleX - 1.0 - PointerLength, y - PointerHalfHeight),
                            QPointF(ScaleX - 1.0 - PointerLength, y + PointerHalfHeight)};
    QPen edge(m_pointerColor.darker(150));
    edge.setWidthF(0.8);
    painter.setPen(edge);
    painter.setBrush(m_pointerColor);
    painter.drawPolygon(pointer);
}
