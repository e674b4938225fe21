#pragma once

#include <QColor>

// How an unlit lamp, switch indicator or bar segment shows its colour: each of red, green and
// blue divided by 3 with integer division, so lime becomes (0, 85, 0). Alpha is kept.
inline QColor DimmedColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return QColor(rgb.red() / 3, rgb.green() / 3, rgb.blue() / 3, rgb.alpha());
}
