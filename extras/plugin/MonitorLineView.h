#pragma once

// The monitor's lines: a bounded list drawn a line at a time, only where it shows. A text
// document re-lays out and repaints its whole view for each batch, which cost more CPU than the
// panel's polling itself; here a batch that follows the end scrolls the shown pixels by copying
// and draws only the lines that came in.

#include <QAbstractScrollArea>
#include <QHash>
#include <QRawFont>
#include <QRect>
#include <QScrollBar>
#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

// A scroll bar that is drawn again only when what it shows changes. A plain one repaints whole for
// every new range; the monitor's grows each second while its slider, at its shortest and at the
// end, stays where it is.
class QuietScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    QuietScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    // Changes between Hold() and Release() are drawn once, if at all, as they stand at the end.
    void Hold();
    void Release();

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Look
    {
        QRect Slider;
        bool AtMinimum = false;
        bool AtMaximum = false;
        bool Empty = false;
        bool operator==(const Look &) const = default;
    };
    Look CurrentLook() const;

    Look m_drawn;
    bool m_everDrawn = false;
    bool m_holding = false;
};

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
    // growingOnly: called as lines come in (the range only grows).
    void UpdateScrollBars(bool growingOnly = false);
    int LineHeight() const;
    // The monitor's lines are hex, digits, punctuation and Chinese: no character there changes
    // its neighbours' shapes, so each is looked up once (laid out as text, which picks the face)
    // and a line is drawn from those glyphs as they stand. Shaping a line, as drawing it as
    // text does, cost as much again as putting its glyphs on the screen.
    struct Glyph
    {
        int Face = -1; // none: the line is drawn and measured as text
        quint32 Index = 0;
        qreal Advance = 0;
    };
    const Glyph &GlyphFor(QChar c);
    bool DrawGlyphs(QPainter &painter, const QPointF &baseline, const QString &line);
    int Width(const QString &line);
    // The font changed: every glyph is looked up again.
    void ForgetGlyphs();

    int m_maxLines;
    QuietScrollBar *m_vertical;
    QuietScrollBar *m_horizontal;
    std::deque<QString> m_lines;
    std::deque<int> m_widths;
    int m_widest = 0;
    int m_lineHeight = 1;
    int m_ascent = 0;
    std::vector<QRawFont> m_faces;
    QHash<QChar, Glyph> m_glyphs;
    // Set while Append moves the scroll bar itself, which scrolls the pixels on its own terms.
    bool m_adjusting = false;
};

// The counters beneath the lines: a few lines of plain text. A label that can be selected keeps a
// text document, and each new text re-ran its layout and the window's: that cost more than the
// monitor's lines. Each line is kept in pieces, numbers apart from the words between them, so
// that a count that moves on draws only its own digits (and what it pushes aside).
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
    struct Piece
    {
        QString Text;
        qreal X = 0;
        qreal Width = 0;
    };
    // Lays out a line in pieces, taking the widths of unchanged pieces from the old layout, and
    // returns the span to draw again (empty when nothing changed).
    std::pair<qreal, qreal> Relayout(std::vector<Piece> &pieces, const QString &line) const;

    int m_lineCount;
    QStringList m_lines;
    std::vector<std::vector<Piece>> m_pieces;
};
