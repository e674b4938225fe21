#include "MonitorLineView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>

namespace {

constexpr int Margin = 4;

// What is shown cannot be selected, so it can be copied whole.
void OfferCopy(QWidget *owner, const QPoint &at, const QString &text)
{
    QMenu menu(owner);
    QAction *copy = menu.addAction(QStringLiteral("复制全部"));
    copy->setEnabled(!text.isEmpty());
    if (menu.exec(at) == copy)
        QApplication::clipboard()->setText(text);
}

} // namespace

MonitorLineView::MonitorLineView(int maxLines, QWidget *parent)
    : QAbstractScrollArea(parent), m_maxLines(std::max(1, maxLines))
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Fusion paints a scroll bar through a thread pool: with the range growing every second that
    // cost the open monitor more than its text. The plain style's bars are cheap.
    if (style()->name() == QLatin1String("fusion")) {
        if (QStyle *plain = QStyleFactory::create(QStringLiteral("Windows"))) {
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

    const QFontMetrics metrics = fontMetrics();
    for (const QString &line : lines) {
        m_lines.push_back(line);
        m_widths.push_back(metrics.horizontalAdvance(line));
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

    m_adjusting = true;
    UpdateScrollBars();
    // Top line in indices of the list as it is now.
    const int newTop = following ? bar->maximum() : std::max(0, oldTop - dropped);
    bar->setValue(newTop);
    m_adjusting = false;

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

void MonitorLineView::UpdateScrollBars()
{
    QScrollBar *v = verticalScrollBar();
    v->setRange(0, std::max(0, LineCount() - LinesShown()));
    v->setPageStep(LinesShown());
    v->setSingleStep(1);
    QScrollBar *h = horizontalScrollBar();
    h->setRange(0, std::max(0, m_widest + 2 * Margin - viewport()->width()));
    h->setPageStep(viewport()->width());
    h->setSingleStep(m_lineHeight);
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
    for (int i = from; i <= to; ++i)
        painter.drawText(x, (i - top) * m_lineHeight + m_ascent, m_lines[std::size_t(i)]);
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
        const QFontMetrics metrics = fontMetrics();
        m_widest = 0;
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            m_widths[i] = metrics.horizontalAdvance(m_lines[i]);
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
    // Only the lines that changed are drawn again: text is the dear part of a repaint.
    const int spacing = fontMetrics().lineSpacing();
    for (int i = 0; i < std::max(lines.size(), m_lines.size()); ++i) {
        if (lines.value(i) != m_lines.value(i))
            update(0, 2 + i * spacing, width(), spacing);
    }
    m_lines = std::move(lines);
}

QSize CounterLines::sizeHint() const
{
    return {0, fontMetrics().lineSpacing() * m_lineCount + 4};
}

QSize CounterLines::minimumSizeHint() const
{
    return sizeHint();
}

void CounterLines::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics = fontMetrics();
    int baseline = 2 + metrics.ascent();
    for (const QString &line : m_lines) {
        painter.drawText(0, baseline, line);
        baseline += metrics.lineSpacing();
    }
}

void CounterLines::contextMenuEvent(QContextMenuEvent *event)
{
    OfferCopy(this, event->globalPos(), Text());
}

void CounterLines::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        setFixedHeight(sizeHint().height());
}
