#include "MonitorLineView.h"

#include <QScrollBar>

#include <algorithm>

MonitorLineView::MonitorLineView(int maxLines, QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(std::max(1, maxLines));
}

bool MonitorLineView::AtEnd() const
{
    const QScrollBar *bar = verticalScrollBar();
    return bar->value() == bar->maximum();
}

void MonitorLineView::Append(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    m_following = AtEnd();
    // A line at a time: each line over the bound takes the oldest away and moves the lines shown
    // up by one, which the view makes good for one line per addition only.
    for (const QString &line : lines)
        appendPlainText(line);
    if (m_following)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

int MonitorLineView::LineCount() const
{
    // An empty document is one empty block.
    return document()->isEmpty() ? 0 : blockCount();
}

QString MonitorLineView::Line(int index) const
{
    return document()->findBlockByNumber(index).text();
}

bool MonitorLineView::EndShown() const
{
    if (LineCount() == 0)
        return true;
    const QRectF last = blockBoundingGeometry(document()->lastBlock()).translated(contentOffset());
    return last.top() >= 0 && last.bottom() <= viewport()->height();
}

void MonitorLineView::showEvent(QShowEvent *event)
{
    QPlainTextEdit::showEvent(event);
    if (m_following)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
