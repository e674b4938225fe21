/*
 * Keeps a position inside a range and asks for a repaint when the position, a range end or the
 * unknown state really changes. Both range setters go through one shared step that clamps again
 * and drops the cached static drawing; a new position alone leaves that cache valid.
 */
#include "TiPositionBase.h"

#include <QEvent>

TiPositionBase::TiPositionBase(QWidget *parent) : QWidget(parent) {}

double TiPositionBase::clamped(double position) const
{
    // Max first, then min: with an inverted range the minimum wins, as the refresh expects.
    if (position > m_positionMax)
        position = m_positionMax;
    // With a minimum of 80 and a maximum of 20, a position of 50 becomes 20, then 80.
    if (position < m_positionMin)
        position = m_positionMin;
    return position;
}

void TiPositionBase::setPosition(double position)
{
    const double next = clamped(position);
    if (next == m_position)
        return;
    m_position = next;
    update();
}

void TiPositionBase::setPositionMin(double positionMin)
{
    if (positionMin == m_positionMin)
        return;
    m_positionMin = positionMin;
    applyRangeChange();
}

void TiPositionBase::setPositionMax(double positionMax)
{
    if (positionMax == m_positionMax)
        return;
    m_positionMax = positionMax;
    applyRangeChange();
}

void TiPositionBase::applyRangeChange()
{
    // Assigned directly, since setPosition would return early for an unchanged position, yet the
    // scale still needs redrawing.
    m_position = clamped(m_position);
    m_static.invalidate();
    update();
}

void TiPositionBase::setUnknown(bool unknown)
{
    if (unknown == m_unknown)
        return;
    m_unknown = unknown;
    update();
}

double TiPositionBase::fractionOf(double value) const
{
    const double span = m_positionMax - m_positionMin;
    if (span == 0)
        return 0.5;
    return (value - m_positionMin) / span;
}

void TiPositionBase::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::LocaleChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
        m_static.invalidate();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}
