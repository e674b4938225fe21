#pragma once

#include <QPainter>
#include <QPixmap>
#include <QWidget>

// A pixmap holding what a widget draws identically on every paint (bevels, scales, tick labels).
// It is rebuilt only after invalidate() or when the widget's size or device pixel ratio has
// changed, so a value change repaints just the moving parts. The pixmap carries the device pixel
// ratio, so drawing into it in logical coordinates stays crisp on high-DPI screens.
class StaticLayer
{
public:
    void invalidate() { m_valid = false; }

    // Returns the layer for `widget`, calling draw(QPainter &) to rebuild it when stale.
    template <typename Draw>
    const QPixmap &get(const QWidget &widget, Draw &&draw)
    {
        const qreal ratio = widget.devicePixelRatioF();
        if (!m_valid || m_size != widget.size() || m_ratio != ratio)
            rebuild(widget.size(), ratio, [&](QPainter &painter) { draw(painter); });
        return m_pixmap;
    }

private:
    template <typename Draw>
    void rebuild(const QSize &size, qreal ratio, Draw &&draw)
    {
        m_size = size;
        m_ratio = ratio;
        m_pixmap = QPixmap((QSizeF(size) * ratio).toSize());
        m_pixmap.setDevicePixelRatio(ratio);
        m_pixmap.fill(Qt::transparent);
        if (!size.isEmpty()) {
            QPainter painter(&m_pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            draw(painter);
        }
        m_valid = true;
    }

    QPixmap m_pixmap;
    QSize m_size;
    qreal m_ratio = 0;
    bool m_valid = false;
};
