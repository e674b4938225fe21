#include "MonitorLineView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGlyphRun>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTextLayout>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int Margin = 4;
// Pixels a glyph may reach beyond its advance (anti-aliased edges, overhanging strokes).
constexpr int Overhang = 2;

// What is shown cannot be selected, so it can be copied whole.
void OfferCopy(QWidget *owner, const QPoint &at, const QString &text)
{
    QMenu menu(owner);
    QAction *copy = menu.addAction(QStringLiteral("复制全部"));
    copy->setEnabled(!text.isEmpty());
    if (menu.exec(at) == copy)
        QApplication::clipboard()->setText(text);
}

// Where text spanning from..to on a line drawn at top may leave pixels.
QRect Reach(qreal from, qreal to, int top, int height)
{
    const int left = int(std::floor(from)) - Overhang;
    return {left, top, int(std::ceil(to)) + Overhang - left, height};
}

// Numbers apart from the words between them.
QStringList NumberPieces(const QString &line)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 1; i <= line.size(); ++i) {
        if (i == line.size() || line[i].isDigit() != line[i - 1].isDigit()) {
            pieces.append(line.mid(start, i - start));
            start = i;
        }
    }
    return pieces;
}

// The plain style fills a scroll bar's groove with a pattern. The raster engine splits a
// patterned fill of 96 rows or more across Qt's thread pool and waits for it: two threads woken
// and waited for each time a bar is drawn, which cost the open monitor more than drawing it.
// Filled in bands of fewer rows it stays on this thread, pixel for pixel the same (the pattern
// is aligned to the painter, not to the rectangle).
constexpr int GrooveBand = 64;

class BandedGrooveStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if ((element != CE_ScrollBarAddPage && element != CE_ScrollBarSubPage) || !slider) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionSlider band = *slider;
        const QRect whole = option->rect;
        for (int top = whole.top(); top <= whole.bottom(); top += GrooveBand) {
            band.rect = QRect(whole.left(), top, whole.width(), std::min(GrooveBand, whole.bottom() + 1 - top));
            QProxyStyle::drawControl(element, &band, painter, widget);
        }
    }
};

} // namespace

QuietScrollBar::QuietScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
}

QuietScrollBar::Look QuietScrollBar::CurrentLook() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look look;
    look.Slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // The arrows are drawn dimmed at the ends and when there is nowhere to go.
    look.AtMinimum = value() == minimum();
    look.AtMaximum = value() == maximum();
    look.Empty = minimum() == maximum();
    return look;
}

void QuietScrollBar::Hold()
{
    m_holding = true;
}

void QuietScrollBar::Release()
{
    m_holding = false;
    if (!m_everDrawn || CurrentLook() != m_drawn)
        update();
}

void QuietScrollBar::sliderChange(SliderChange change)
{
    if (m_holding && change != SliderOrientationChange)
        return; // Release() looks at the end state
    if (m_everDrawn && change != SliderOrientationChange && CurrentLook() == m_drawn)
        return;
    QScrollBar::sliderChange(change);
}

void QuietScrollBar::paintEvent(QPaintEvent *event)
{
    m_drawn = CurrentLook();
    m_everDrawn = true;
    QScrollBar::paintEvent(event);
}

MonitorLineView::MonitorLineView(int maxLines, QWidget *parent)
    : QAbstractScrollArea(parent), m_maxLines(std::max(1, maxLines)),
      m_vertical(new QuietScrollBar(Qt::Vertical)), m_horizontal(new QuietScrollBar(Qt::Horizontal))
{
    setVerticalScrollBar(m_vertical);
    setHorizontalScrollBar(m_horizontal);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Fusion's bars are gradients, which the raster engine fills through its thread pool when they
    // are tall: with the range growing every second that cost the open monitor more than its
    // text. The plain style's bars are cheap, their groove filled in bands.
    if (style()->name() == QLatin1String("fusion")) {
        if (QStyle *windows = QStyleFactory::create(QStringLiteral("Windows"))) {
            auto *plain = new BandedGrooveStyle(windows); // takes the Windows style
            plain->setParent(this);
            verticalScrollBar()->setStyle(plain);
            horizontalScrollBar()->setStyle(plain);
        }
    }
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    m_lineHeight = LineHeight();
    m_ascent = fontMetrics().ascent();
}

int MonitorLineView::LineHeight() const
{
    return std::max(1, fontMetrics().lineSpacing());
}

void MonitorLineView::ForgetGlyphs()
{
    m_faces.clear();
    m_glyphs.clear();
}

const MonitorLineView::Glyph &MonitorLineView::GlyphFor(QChar c)
{
    auto known = m_glyphs.constFind(c);
    if (known != m_glyphs.cend())
        return *known;
    Glyph glyph;
    // Characters that need their neighbours (surrogates, marks, controls) go the text's way.
    const bool plain = !c.isSurrogate() && !c.isMark() && c.category() != QChar::Other_Control &&
                       c.category() != QChar::Other_Format;
    if (plain) {
        // Laid out as text once: the glyph and the face (with its fallback) are the ones text
        // drawing takes for this character in this font.
        QTextLayout layout(QString(c), font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() == 1 && runs[0].glyphIndexes().size() == 1 && runs[0].glyphIndexes()[0] != 0) {
            const QRawFont raw = runs[0].rawFont();
            auto face = std::find(m_faces.begin(), m_faces.end(), raw);
            if (face == m_faces.end())
                face = m_faces.insert(m_faces.end(), raw);
            glyph.Face = int(face - m_faces.begin());
            glyph.Index = runs[0].glyphIndexes()[0];
            glyph.Advance = raw.advancesForGlyphIndexes(runs[0].glyphIndexes()).value(0).x();
        }
    }
    return *m_glyphs.insert(c, glyph);
}

bool MonitorLineView::DrawGlyphs(QPainter &painter, const QPointF &baseline, const QString &line)
{
    // A line's glyphs by face; the monitor's text takes two (fixed and Chinese).
    constexpr std::size_t Faces = 4;
    QVarLengthArray<quint32, 128> indexes[Faces];
    QVarLengthArray<QPointF, 128> positions[Faces];
    qreal x = 0;
    for (const QChar c : line) {
        const Glyph &glyph = GlyphFor(c);
        if (glyph.Face < 0 || std::size_t(glyph.Face) >= Faces)
            return false;
        indexes[glyph.Face].append(glyph.Index);
        positions[glyph.Face].append(QPointF(x, 0));
        x += glyph.Advance;
    }
    for (std::size_t face = 0; face < Faces; ++face) {
        if (indexes[face].isEmpty())
            continue;
        QGlyphRun run;
        run.setRawFont(m_faces[face]);
        run.setRawData(indexes[face].constData(), positions[face].constData(), int(indexes[face].size()));
        painter.drawGlyphRun(baseline, run);
    }
    return true;
}

int MonitorLineView::Width(const QString &line)
{
    qreal width = 0;
    for (const QChar c : line) {
        const Glyph &glyph = GlyphFor(c);
        if (glyph.Face < 0)
            return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(line)));
        width += glyph.Advance;
    }
    return int(std::ceil(width));
}

int MonitorLineView::LinesShown() const
{
    return std::max(1, viewport()->height() / m_lineHeight);
}

int MonitorLineView::FirstShown() const
{
    return verticalScrollBar()->value();
}

void MonitorLineView::Append(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    QScrollBar *bar = verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    const int oldTop = bar->value();
    const int oldCount = LineCount();

    for (const QString &line : lines) {
        m_lines.push_back(line);
        m_widths.push_back(Width(line));
        m_widest = std::max(m_widest, m_widths.back());
    }
    int dropped = 0;
    while (LineCount() > m_maxLines) {
        m_lines.pop_front();
        m_widths.pop_front();
        ++dropped;
    }
    if (dropped > 0) // the widest may have gone
        m_widest = *std::max_element(m_widths.begin(), m_widths.end());

    // The bars are drawn for where they end up: a range set before its value passes through
    // states (not at the end any more) that would each cost a repaint.
    m_vertical->Hold();
    m_horizontal->Hold();
    m_adjusting = true;
    UpdateScrollBars(true);
    // Top line in indices of the list as it is now.
    const int newTop = following ? bar->maximum() : std::max(0, oldTop - dropped);
    bar->setValue(newTop);
    m_adjusting = false;
    m_vertical->Release();
    m_horizontal->Release();

    // How far the shown lines moved up, in lines: scroll by that and draw what came in.
    const int moved = newTop + dropped - oldTop;
    const int shown = LinesShown();
    if (moved == 0) {
        // Lines added below the top: draw them if they land inside the view.
        const int firstNew = oldCount - dropped;
        if (firstNew - newTop < shown + 1)
            viewport()->update();
    } else if (moved > 0 && moved < shown) {
        viewport()->scroll(0, -moved * m_lineHeight);
    } else {
        viewport()->update();
    }
}

void MonitorLineView::Clear()
{
    m_lines.clear();
    m_widths.clear();
    m_widest = 0;
    m_adjusting = true;
    UpdateScrollBars();
    m_adjusting = false;
    viewport()->update();
}

QString MonitorLineView::Text() const
{
    QString text;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += m_lines[i];
    }
    return text;
}

void MonitorLineView::UpdateScrollBars(bool growingOnly)
{
    // The scroll area answers every new range by laying out its bars again, which raises them and
    // so repaints both, whether they changed or not: once a second while lines come in. A range
    // that grows (or stays) while the bar stays shown needs no new layout, so it is set quietly;
    // a bar that must appear or go still lets the scroll area know.
    const auto set = [growingOnly](QScrollBar *bar, int maximum, int page, int step) {
        const bool quiet = growingOnly && maximum >= bar->maximum() && bar->maximum() > 0;
        const QSignalBlocker blocker(quiet ? bar : nullptr);
        bar->setRange(0, maximum);
        bar->setPageStep(page);
        bar->setSingleStep(step);
    };
    set(verticalScrollBar(), std::max(0, LineCount() - LinesShown()), LinesShown(), 1);
    set(horizontalScrollBar(), std::max(0, m_widest + 2 * Margin - viewport()->width()),
        viewport()->width(), m_lineHeight);
}

void MonitorLineView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const QRect area = event->rect();
    const int top = FirstShown();
    const int from = top + area.top() / m_lineHeight;
    const int to = std::min(LineCount() - 1, top + area.bottom() / m_lineHeight);
    const int x = Margin - horizontalScrollBar()->value();
    for (int i = from; i <= to; ++i) {
        const QString &line = m_lines[std::size_t(i)];
        const int y = (i - top) * m_lineHeight + m_ascent;
        if (!DrawGlyphs(painter, QPointF(x, y), line))
            painter.drawText(x, y, line);
    }
}

void MonitorLineView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    QScrollBar *bar = verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    UpdateScrollBars();
    if (following)
        bar->setValue(bar->maximum());
}

void MonitorLineView::scrollContentsBy(int dx, int dy)
{
    if (m_adjusting)
        return;
    viewport()->scroll(dx, dy * m_lineHeight);
}

void MonitorLineView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_lineHeight = LineHeight();
        m_ascent = fontMetrics().ascent();
        ForgetGlyphs();
        m_widest = 0;
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            m_widths[i] = Width(m_lines[i]);
            m_widest = std::max(m_widest, m_widths[i]);
        }
        UpdateScrollBars();
        viewport()->update();
    }
}

void MonitorLineView::contextMenuEvent(QContextMenuEvent *event)
{
    OfferCopy(this, event->globalPos(), Text());
}

CounterLines::CounterLines(int lines, QWidget *parent) : QWidget(parent), m_lineCount(lines)
{
    // A new text never changes the size, so the window's layout is not run again for it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

void CounterLines::SetText(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    const int spacing = fontMetrics().lineSpacing();
    for (std::size_t i = lines.size(); i < m_pieces.size(); ++i)
        update(0, 2 + int(i) * spacing, width(), spacing);
    m_pieces.resize(std::size_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto [from, to] = Relayout(m_pieces[std::size_t(i)], lines[i]);
        if (to > from)
            update(Reach(from, to, 2 + int(i) * spacing, spacing));
    }
    m_lines = std::move(lines);
}

std::pair<qreal, qreal> CounterLines::Relayout(std::vector<Piece> &pieces, const QString &line) const
{
    const QFontMetricsF metrics(font());
    qreal from = std::numeric_limits<qreal>::max();
    qreal to = std::numeric_limits<qreal>::lowest();
    const auto touch = [&](const Piece &piece) {
        from = std::min(from, piece.X);
        to = std::max(to, piece.X + piece.Width);
    };
    std::vector<Piece> laid;
    qreal x = 0;
    const QStringList texts = NumberPieces(line);
    for (qsizetype j = 0; j < texts.size(); ++j) {
        const Piece *old = std::size_t(j) < pieces.size() ? &pieces[std::size_t(j)] : nullptr;
        Piece piece;
        piece.Text = texts[j];
        piece.X = x;
        const bool sameText = old && old->Text == piece.Text;
        piece.Width = sameText ? old->Width : metrics.horizontalAdvance(piece.Text);
        if (!sameText || old->X != x) {
            touch(piece);
            if (old)
                touch(*old);
        }
        x += piece.Width;
        laid.push_back(std::move(piece));
    }
    for (std::size_t j = laid.size(); j < pieces.size(); ++j)
        touch(pieces[j]);
    pieces = std::move(laid);
    if (from > to)
        return {0, 0};
    return {from, to};
}

QSize CounterLines::sizeHint() const
{
    return {0, fontMetrics().lineSpacing() * m_lineCount + 4};
}

QSize CounterLines::minimumSizeHint() const
{
    return sizeHint();
}

void CounterLines::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Only the pieces that reach into the region (two lines' changes are two rectangles, their
    // bounding rectangle nearly all the text): the rest would be shaped for nothing.
    const QRegion &area = event->region();
    const QFontMetrics metrics = fontMetrics();
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        const int top = 2 + int(i) * metrics.lineSpacing();
        for (const Piece &piece : m_pieces[i]) {
            if (area.intersects(Reach(piece.X, piece.X + piece.Width, top, metrics.lineSpacing())))
                painter.drawText(QPointF(piece.X, top + metrics.ascent()), piece.Text);
        }
    }
}

void CounterLines::contextMenuEvent(QContextMenuEvent *event)
{
    OfferCopy(this, event->globalPos(), Text());
}

void CounterLines::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        setFixedHeight(sizeHint().height());
        m_pieces.clear();
        SetText(Text());
        update();
    }
}
