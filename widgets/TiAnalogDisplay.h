#pragma once

#include "StaticLayer.h"

#include <QColor>
#include <QString>
#include <QWidget>

// Read-only value box: the value as fixed-point text with `Precision` decimals and the units text,
// centred in bold on a dark background inside a lowered bevel.
class TiAnalogDisplay : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double Value READ Value WRITE setValue)
    Q_PROPERTY(int Precision READ Precision WRITE setPrecision)
    Q_PROPERTY(QString UnitsText READ UnitsText WRITE setUnitsText)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE setFontColor)
    Q_PROPERTY(QColor BackGroundColor READ BackGroundColor WRITE setBackGroundColor)

public:
    explicit TiAnalogDisplay(QWidget *parent = nullptr);

    double Value() const { return m_value; }
    void setValue(double value);

    int Precision() const { return m_precision; }
    void setPrecision(int precision);

    QString UnitsText() const { return m_unitsText; }
    void setUnitsText(const QString &unitsText);

    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor &color);

    QColor BackGroundColor() const { return m_backGroundColor; }
    void setBackGroundColor(const QColor &color);

    // No value known (the panel switched to a controller whose block is not read yet): the
    // display shows UnknownText instead of its value, until cleared.
    bool Unknown() const { return m_unknown; }
    void setUnknown(bool unknown);

    // The text shown now.
    QString text() const { return m_text; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshText();

    double m_value = 0;
    int m_precision = 1;
    QString m_unitsText;
    QColor m_fontColor{0, 255, 255};
    QColor m_backGroundColor{0, 0, 0};
    QString m_text;
    bool m_unknown = false;
    StaticLayer m_frame;
};
