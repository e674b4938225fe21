#include "UpDown.h"

#include <QToolButton>

#include <algorithm>

UpDown::UpDown(QWidget *parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    for (QToolButton *arrow : {m_up, m_down}) {
        arrow->setAutoRepeat(true);
        // The arrows step the number; the focus stays with whatever the operator was typing in.
        arrow->setFocusPolicy(Qt::NoFocus);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_up->setObjectName(QStringLiteral("up"));
    m_down->setArrowType(Qt::DownArrow);
    m_down->setObjectName(QStringLiteral("down"));
    connect(m_up, &QToolButton::clicked, this, [this] { step(+1); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
    resize(sizeHint());
}

QSize UpDown::sizeHint() const
{
    return {15, 21};
}

void UpDown::resizeEvent(QResizeEvent *)
{
    // Upper arrow gets the odd pixel, as the rounding of a 21-pixel column would give it.
    const int upperHeight = (height() + 1) / 2;
    m_up->setGeometry(0, 0, width(), upperHeight);
    m_down->setGeometry(0, upperHeight, width(), height() - upperHeight);
}

int UpDown::clamped(int position) const
{
    // Max before Min, so a range set upside down settles on Min rather than failing.
    return std::max(m_min, std::min(position, m_max));
}

void UpDown::step(int direction)
{
    const int next = clamped(m_position + direction * m_increment);
    if (next == m_position)
        return;
    m_position = next;
    emit PositionChanged(m_position);
}

void UpDown::setMin(int min)
{
    if (min == m_min)
        return;
    m_min = min;
    m_position = clamped(m_position);
}

void UpDown::setMax(int max)
{
    if (max == m_max)
        return;
    m_max = max;
    m_position = clamped(m_position);
}

void UpDown::setPosition(int position)
{
    m_position = clamped(position);
}

void UpDown::setIncrement(int increment)
{
    m_increment = increment;
}
