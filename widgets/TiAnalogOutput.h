#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QAction;
class QLineEdit;

// Numeric entry box. It shows Value as fixed-point text with Precision decimals and UnitsText;
// the operator types over it and the text becomes Value only when accepted (Enter, focus loss or
// the context menu's "Apply"). Escape or text that is not a number brings the shown value back.
class TiAnalogOutput : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double Value READ Value WRITE setValue)
    Q_PROPERTY(int Precision READ Precision WRITE setPrecision)
    Q_PROPERTY(QString UnitsText READ UnitsText WRITE setUnitsText)
    Q_PROPERTY(double ValueMin READ ValueMin WRITE setValueMin)
    Q_PROPERTY(double ValueMax READ ValueMax WRITE setValueMax)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE setFontColor)
    Q_PROPERTY(QColor BackGroundColor READ BackGroundColor WRITE setBackGroundColor)

public:
    explicit TiAnalogOutput(QWidget *parent = nullptr);

    double Value() const { return m_value; }
    // Assigning the value already held stores nothing but throws away what the operator typed.
    void setValue(double value);
    int Precision() const { return m_precision; }
    void setPrecision(int precision);
    QString UnitsText() const { return m_unitsText; }
    void setUnitsText(const QString &unitsText);
    double ValueMin() const { return m_valueMin; }
    void setValueMin(double valueMin);
    double ValueMax() const { return m_valueMax; }
    void setValueMax(double valueMax);
    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor &fontColor);
    QColor BackGroundColor() const { return m_backGroundColor; }
    void setBackGroundColor(const QColor &backGroundColor);

    // The text shown now, including anything the operator is typing.
    QString text() const;

    // No value known (the panel switched to a controller whose block is not read yet): the
    // box shows UnknownText instead of its value, until cleared.
    bool Unknown() const { return m_unknown; }
    void setUnknown(bool unknown);
    // Shows other text without touching Value, as an attached up-down control does.
    void setText(const QString &text);

    QSize sizeHint() const override;

signals:
    void OnMouseDown(Qt::MouseButton button);
    void OnMouseUp(Qt::MouseButton button);
    void OnChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void acceptTyped();
    void revertTyped();
    void showValue();
    bool keyPassesFilter(const QString &typed) const;
    double clamped(double value) const;
    void showContextMenu(const QPoint &globalPos);
    void applyLook();

    double m_value = 0.0;
    int m_precision = 1;
    QString m_unitsText;
    double m_valueMin = 0.0;
    double m_valueMax = 0.0;
    QColor m_fontColor = QColor(0, 0, 0);
    QColor m_backGroundColor;

    QLineEdit *m_editor = nullptr;
    QAction *m_applyAction = nullptr;
    bool m_unknown = false;
    bool m_typed = false; // the operator has edited the text since it last showed Value
    bool m_rightButtonDown = false;
    bool m_menuOnRelease = false;
};
