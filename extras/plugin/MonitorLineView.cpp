#include "MonitorLineView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

MonitorLineModel::MonitorLineModel(int maxLines, QObject *parent)
    : QAbstractListModel(parent), m_maxLines(std::max(1, maxLines))
{
}

int MonitorLineModel::Append(const QStringList &lines)
{
    if (lines.isEmpty())
        return 0;
    // Of a batch longer than the bound only its newest lines come in.
    const qsizetype skipped = std::max<qsizetype>(0, lines.size() - m_maxLines);
    const int adding = int(lines.size() - skipped);
    const int dropped = std::max(0, LineCount() + adding - m_maxLines);
    if (dropped > 0) {
        beginRemoveRows(QModelIndex(), 0, dropped - 1);
        bool widestGone = false;
        for (int i = 0; i < dropped; ++i) {
            widestGone = widestGone || m_widths.front() == m_widest;
            m_lines.pop_front();
            m_widths.pop_front();
        }
        if (widestGone)
            m_widest = m_widths.empty() ? 0 : *std::max_element(m_widths.begin(), m_widths.end());
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), LineCount(), LineCount() + adding - 1);
    for (qsizetype i = skipped; i < lines.size(); ++i) {
        m_lines.push_back(lines[i]);
        m_widths.push_back(Measure(lines[i]));
        m_widest = std::max(m_widest, m_widths.back());
    }
    endInsertRows();
    return dropped;
}

void MonitorLineModel::Clear()
{
    beginResetModel();
    m_lines.clear();
    m_widths.clear();
    m_widest = 0;
    endResetModel();
}

QString MonitorLineModel::Text() const
{
    QString text;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += m_lines[i];
    }
    return text;
}

int MonitorLineModel::Measure(const QString &line) const
{
    return int(std::ceil(QFontMetricsF(m_font).horizontalAdvance(line)));
}

void MonitorLineModel::SetMetrics(const QFont &font, int padding)
{
    m_font = font;
    m_padding = padding;
    // A line as the view lays it out: the Chinese may come from a taller face than the digits.
    QTextLayout layout(QStringLiteral("0通"), font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    m_lineHeight = std::max(1, int(std::ceil(line.height())));
    m_widest = 0;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        m_widths[i] = Measure(m_lines[i]);
        m_widest = std::max(m_widest, m_widths[i]);
    }
    if (!m_lines.empty())
        emit dataChanged(index(0), index(LineCount() - 1), {Qt::SizeHintRole});
}

int MonitorLineModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : LineCount();
}

QVariant MonitorLineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= LineCount())
        return {};
    if (role == Qt::DisplayRole)
        return Line(index.row());
    if (role == Qt::SizeHintRole)
        return QSize(m_widest + m_padding, m_lineHeight);
    return {};
}

MonitorLineView::MonitorLineView(int maxLines, QWidget *parent)
    : QListView(parent), m_model(new MonitorLineModel(maxLines, this))
{
    setModel(m_model);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    UpdateMetrics();
}

void MonitorLineView::UpdateMetrics()
{
    // The room the style leaves on either side of an item's text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    m_model->SetMetrics(font(), 2 * margin);
    scheduleDelayedItemsLayout();
}

void MonitorLineView::Append(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    executeDelayedItemsLayout();
    const QScrollBar *bar = verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    const int top = FirstShown();
    const int dropped = m_model->Append(lines);
    if (following)
        scrollToBottom();
    else if (top >= 0)
        scrollTo(m_model->index(std::max(0, top - dropped)), QAbstractItemView::PositionAtTop);
}

void MonitorLineView::Clear()
{
    m_model->Clear();
}

QString MonitorLineView::SelectedText() const
{
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex &row : rows) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += m_model->Line(row.row());
    }
    return text;
}

int MonitorLineView::FirstShown() const
{
    return indexAt(QPoint(0, 0)).row();
}

bool MonitorLineView::EndShown() const
{
    if (m_model->LineCount() == 0)
        return true;
    const QRect last = visualRect(m_model->index(m_model->LineCount() - 1));
    return last.top() >= 0 && last.bottom() < viewport()->height();
}

void MonitorLineView::keyPressEvent(QKeyEvent *event)
{
    // The view alone would copy the current line only.
    if (event == QKeySequence::Copy) {
        const QString text = SelectedText();
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void MonitorLineView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("复制"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(selectionModel()->hasSelection());
    QAction *copyAll = menu.addAction(QStringLiteral("复制全部"));
    copyAll->setEnabled(m_model->LineCount() > 0);
    const QAction *chosen = menu.exec(event->globalPos());
    if (chosen == copy)
        QApplication::clipboard()->setText(SelectedText());
    else if (chosen == copyAll)
        QApplication::clipboard()->setText(Text());
}

void MonitorLineView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        UpdateMetrics();
}
