#pragma once

#include <QWidget>

class QToolButton;

// A pair of arrow buttons, one above the other, stepping an integer position within [Min, Max].
// The arrows repeat while held. Only the operator's clicks emit PositionChanged; a position set
// from code is stored silently, like every other control of the panel.
class UpDown : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int Min READ Min WRITE setMin)
    Q_PROPERTY(int Max READ Max WRITE setMax)
    Q_PROPERTY(int Position READ Position WRITE setPosition)
    Q_PROPERTY(int Increment READ Increment WRITE setIncrement)

public:
    explicit UpDown(QWidget *parent = nullptr);

    int Min() const { return m_min; }
    void setMin(int min);
    int Max() const { return m_max; }
    void setMax(int max);
    int Position() const { return m_position; }
    void setPosition(int position);
    int Increment() const { return m_increment; }
    void setIncrement(int increment);

    QSize sizeHint() const override;

signals:
    void PositionChanged(int position);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void step(int direction);
    int clamped(int position) const;

    QToolButton *m_up;
    QToolButton *m_down;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    int m_increment = 1;
};
