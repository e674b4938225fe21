#pragma once

// The monitor's lines: a bounded list drawn a line at a time, only where it shows. A text
// document re-lays out and repaints its whole view for each batch, which cost more CPU than the
// panel's polling itself; here a batch that follows the end scrolls the shown pixels by copying
// and draws only the lines that came in.

#include <QAbstractScrollArea>
#include <QString>
#include <QStringList>

#include <deque>

class MonitorLineView : public QAbstractScrollArea
{
    Q_OBJECT
    // For those who see the view through QObject only (the plugin is loaded at run time).
    Q_PROPERTY(QString text READ Text)

public:
    MonitorLineView(int maxLines, QWidget *parent = nullptr);

    // Keeps the newest maxLines. Follows the end when the view is at the end; otherwise the
    // lines shown stay where they are (unless they are among the ones dropped).
    void Append(const QStringList &lines);
    void Clear();

    int LineCount() const { return int(m_lines.size()); }
    const QString &Line(int index) const { return m_lines[std::size_t(index)]; }
    // Index of the top line shown.
    int FirstShown() const;
    int LinesShown() const;
    // All lines, joined by line ends.
    QString Text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void UpdateScrollBars();
    int LineHeight() const;

    int m_maxLines;
    std::deque<QString> m_lines;
    std::deque<int> m_widths;
    int m_widest = 0;
    int m_lineHeight = 1;
    int m_ascent = 0;
    // Set while Append moves the scroll bar itself, which scrolls the pixels on its own terms.
    bool m_adjusting = false;
};

// The counters beneath the lines: a few lines of plain text drawn as they are. A label that can
// be selected keeps a text document, and each new text re-ran its layout and the window's: that
// cost more than the monitor's lines.
class CounterLines : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ Text)

public:
    CounterLines(int lines, QWidget *parent = nullptr);

    void SetText(const QString &text);
    QString Text() const { return m_lines.join(QLatin1Char('\n')); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int m_lineCount;
    QStringList m_lines;
};
