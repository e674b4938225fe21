#pragma once

#include "TiInteractiveClick.h"

#include <QColor>
#include <QString>
#include <QWidget>

// Push switch with a caption and a small indicator bar below it. Each completed left click, and
// each press and release of Space while focused, flips Active. A click raises OnClick and then,
// with the flip, OnChange; Space raises only OnChange. Code setting a property raises nothing.
class TiSwitchLed : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QColor ActiveColor READ ActiveColor WRITE setActiveColor)
    Q_PROPERTY(bool Active READ Active WRITE setActive)

public:
    explicit TiSwitchLed(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    QColor ActiveColor() const { return m_activeColor; }
    void setActiveColor(const QColor &activeColor);
    bool Active() const { return m_active; }
    void setActive(bool active);
    // No state known: the indicator in the window's neutral colour, until cleared.
    bool Unknown() const { return m_unknown; }
    void setUnknown(bool unknown);

    // The colour the indicator bar is painted in now.
    QColor indicatorColor() const;

    QSize sizeHint() const override;

signals:
    void OnClick();
    void OnChange();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void toggleByOperator();
    void setPressedLook(bool down);

    QString m_caption;
    QColor m_activeColor = QColor(0, 255, 0);
    bool m_active = false;
    bool m_unknown = false;

    TiInteractiveClick m_click;
    bool m_spaceDown = false;
    bool m_pressedLook = false;
};
