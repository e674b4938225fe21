#include "MonitorLineView.h"

#include <algorithm>

MonitorLineView::MonitorLineView(int maxLines, QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(std::max(1, maxLines));
}

void MonitorLineView::Append(const QStringList &lines)
{
    // A line at a time: each line over the bound takes the oldest away, and the view keeps the
    // lines shown in place for one line taken per addition. It follows the end by itself.
    for (const QString &line : lines)
        appendPlainText(line);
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
