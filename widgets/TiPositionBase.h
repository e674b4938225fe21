#pragma once

#include "StaticLayer.h"

#include <QWidget>

// The value side of the positional instruments (knob, LED bar, thermometer, linear gauge):
// position, range, clamping, the repaint request on a change and the cache of what does not move.
// The kinds paint, and the knob adds the operator's input.
//
// A position is clamped in a fixed order: above PositionMax becomes PositionMax, then below
// PositionMin becomes PositionMin. The range ends are stored without comparing them with each
// other, so a full scale equal to the minimum is legal; every position then maps to mid-scale.
class TiPositionBase : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double Position READ Position WRITE setPosition)
    Q_PROPERTY(double PositionMin READ PositionMin WRITE setPositionMin)
    Q_PROPERTY(double PositionMax READ PositionMax WRITE setPositionMax)

public:
    double Position() const { return m_position; }
    void setPosition(double position);

    double PositionMin() const { return m_positionMin; }
    void setPositionMin(double positionMin);

    double PositionMax() const { return m_positionMax; }
    void setPositionMax(double positionMax);

    // Where `value` lies on the scale: 0 at PositionMin, 1 at PositionMax, 0.5 for every value
    // when the range is empty. Not clamped.
    double fractionOf(double value) const;
    double positionFraction() const { return fractionOf(m_position); }

    // No position known (the panel switched to a controller whose block is not read yet): the
    // instrument draws its scale without an indicator, until cleared.
    bool Unknown() const { return m_unknown; }
    void setUnknown(bool unknown);

protected:
    explicit TiPositionBase(QWidget *parent = nullptr);

    // What the kind draws the same on every paint (bevel, scale, labels). Dropped here whenever
    // the range, palette, font, locale, style or enabled state changes; the kind drops it for its
    // own settings.
    StaticLayer m_static;

    void changeEvent(QEvent *event) override;

private:
    double clamped(double position) const;
    void applyRangeChange();

    double m_position = 0;
    bool m_unknown = false;
    double m_positionMin = 0;
    double m_positionMax = 100;
};
