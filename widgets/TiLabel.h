#pragma once

#include <QString>
#include <QWidget>

// One line of left-aligned text in the widget's font and window-text colour. With AutoSize on,
// the width follows the text whenever the caption or the font changes; the height is kept.
class TiLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE setAutoSize)

public:
    explicit TiLabel(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);

    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool autoSize);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int textWidth() const;
    void fitToText();

    QString m_caption;
    bool m_autoSize = true;
};
