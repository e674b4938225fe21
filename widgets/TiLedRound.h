#pragma once

#include "Backdrop.h"
#include "StaticLayer.h"

#include <QColor>
#include <QWidget>
#include <optional>

// Round lamp with a lowered bevel and a white reflection arc. Unlit, it shows its lit colour
// dimmed (each channel divided by 3) unless AutoInactiveColor is off, when InactiveColor is used.
class TiLedRound : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor ActiveColor READ ActiveColor WRITE setActiveColor)
    Q_PROPERTY(bool Active READ Active WRITE setActive)
    Q_PROPERTY(bool AutoInactiveColor READ AutoInactiveColor WRITE setAutoInactiveColor)
    Q_PROPERTY(QColor InactiveColor READ InactiveColor WRITE setInactiveColor)

public:
    explicit TiLedRound(QWidget *parent = nullptr);

    QColor ActiveColor() const { return m_activeColor; }
    void setActiveColor(const QColor &color);

    bool Active() const { return m_active; }
    void setActive(bool active);
    // No state known (the panel switched to a controller whose block is not read yet): drawn in
    // the window's neutral colour rather than its active or inactive colour, until cleared.
    bool Unknown() const { return m_unknown; }
    void setUnknown(bool unknown);

    bool AutoInactiveColor() const { return m_autoInactiveColor; }
    void setAutoInactiveColor(bool autoInactiveColor);

    // Until set, the dimmed ActiveColor.
    QColor InactiveColor() const;
    void setInactiveColor(const QColor &color);

    // The colour the lamp body is painted in now.
    QColor paintedColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QColor m_activeColor{0, 255, 0};
    bool m_active = false;
    bool m_unknown = false;
    bool m_autoInactiveColor = true;
    std::optional<QColor> m_inactiveColor;
    StaticLayer m_bevel;
    Backdrop *m_backdrop;
};
