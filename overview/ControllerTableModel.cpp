/*
 * Presents overview rows as a flat Qt table and updates it in place where it can, so that a view
 * need not lose its selection at each refresh. SetRows matches new rows to the held ones by
 * address, then removes, updates and inserts, or resets the whole model when matching is
 * impossible. For a kept row, ChangedColumns finds the cells that look different and EmitChanged
 * reports them. Cells are formatted from m_rows whenever the view asks through data(). An edit
 * goes the other way, through setData to the NameEdited signal.
 */
#include "ControllerTableModel.h"

#include "ControllerEntries.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>

#include <algorithm>
#include <set>

namespace {

using kv9::OverviewColumn;

QString Qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// Taken from the default QLocale and handed to the formatting functions, which know nothing of Qt.
std::string DecimalPoint()
{
    return QLocale().decimalPoint().toStdString();
}

QColor ToQColor(kv9::Rgb rgb)
{
    return QColor(rgb.R, rgb.G, rgb.B);
}

// These columns are aligned right in data().
bool IsNumberColumn(OverviewColumn column)
{
    switch (column) {
    case OverviewColumn::Address:
    case OverviewColumn::Pv:
    case OverviewColumn::Sv:
    case OverviewColumn::Output:
    case OverviewColumn::Age:
    case OverviewColumn::Requests:
    case OverviewColumn::Replies:
    case OverviewColumn::ReplyTime:
    case OverviewColumn::ReplyWorst:
    case OverviewColumn::Errors:
        return true;
    default:
        return false;
    }
}

} // namespace

ControllerTableModel::ControllerTableModel(QObject *parent) : QAbstractTableModel(parent) {}

int ControllerTableModel::RowOf(std::uint8_t address) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].Address == address)
            return int(i);
    }
    return -1;
}

void ControllerTableModel::SetRows(std::vector<kv9::OverviewRow> rows)
{
    // A set drops repeated addresses, which is how the size comparison below notices duplicates.
    std::set<std::uint8_t> incoming;
    for (const kv9::OverviewRow &row : rows)
        incoming.insert(row.Address);
    std::set<std::uint8_t> present;
    for (const kv9::OverviewRow &row : m_rows)
        present.insert(row.Address);

    // Rows that stay must keep their order, and addresses must be unique, for rows to be matched
    // in place; anything else (a list sorted anew) is shown afresh.
    std::vector<std::uint8_t> keptOld;
    for (const kv9::OverviewRow &row : m_rows) {
        if (incoming.count(row.Address))
            keptOld.push_back(row.Address);
    }
    std::vector<std::uint8_t> keptNew;
    for (const kv9::OverviewRow &row : rows) {
        if (present.count(row.Address))
            keptNew.push_back(row.Address);
    }
    // Held 1, 2, 3 and new 1, 3, 4 both keep 1, 3 and are matched in place. New 3, 1 keeps 3, 1
    // against 1, 3 and resets, as does a new list with 5 in it twice.
    if (incoming.size() != rows.size() || present.size() != m_rows.size() || keptOld != keptNew) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }

    // Removed from the bottom up, a run of neighbours at a time.
    for (int end = int(m_rows.size()); end > 0;) {
        // Going upwards, a removal does not shift the rows still to be looked at. With 1, 2, 3, 4
        // held and 1, 4 incoming, `end` falls from 4 to 3, rows 1 and 2 go in one step, and the
        // search continues from `end` = 1.
        if (incoming.count(m_rows[std::size_t(end - 1)].Address)) {
            --end;
            continue;
        }
        int first = end - 1;
        while (first > 0 && !incoming.count(m_rows[std::size_t(first - 1)].Address))
            --first;
        // Qt counts the last row in, while erase stops before its end, hence `end - 1` here and
        // `end` below.
        beginRemoveRows({}, first, end - 1);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + end);
        endRemoveRows();
        end = first;
    }

    // The rows kept now stand in the new list's order; new ones go in between, a run at a time.
    for (std::size_t i = 0; i < rows.size();) {
        // Rows before i already equal the new list and the kept ones share its order, so m_rows[i]
        // has the same address as rows[i].
        if (present.count(rows[i].Address)) {
            // Compared before the move overwrites the old row, and announced after it, since a
            // view may read the new cells as soon as it gets the signal.
            const std::vector<int> changed = ChangedColumns(m_rows[i], rows[i]);
            m_rows[i] = std::move(rows[i]);
            EmitChanged(int(i), changed);
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < rows.size() && !present.count(rows[end].Address))
            ++end;
        // With 1, 4 held and 1, 2, 3, 4 incoming, i = 1 finds `end` = 3: 2 and 3 are inserted as
        // rows 1 to 2, and i = 3 then meets the kept 4.
        beginInsertRows({}, int(i), int(end - 1));
        m_rows.insert(m_rows.begin() + std::ptrdiff_t(i),
                      std::make_move_iterator(rows.begin() + std::ptrdiff_t(i)),
                      std::make_move_iterator(rows.begin() + std::ptrdiff_t(end)));
        endInsertRows();
        i = end;
    }
}

std::vector<int> ControllerTableModel::ChangedColumns(const kv9::OverviewRow &previous,
                                                      const kv9::OverviewRow &next)
{
    // Grey and bold are the whole row's.
    const bool wholeRow =
        kv9::RowGreyed(previous) != kv9::RowGreyed(next) || previous.Shown != next.Shown;
    const std::string point = DecimalPoint();
    std::vector<int> changed;
    for (std::size_t c = 0; c < kv9::OverviewColumnCount; ++c) {
        const auto column = OverviewColumn(c);
        if (wholeRow || kv9::OverviewCellOf(previous, column, point) !=
                            kv9::OverviewCellOf(next, column, point))
            changed.push_back(int(c));
    }
    return changed;
}

// Joins neighbouring columns into one signal: 3, 4, 5, 8 gives 3 to 5 and then 8. The columns must
// be in rising order, as ChangedColumns lists them.
void ControllerTableModel::EmitChanged(int row, const std::vector<int> &columns)
{
    for (std::size_t i = 0; i < columns.size();) {
        std::size_t last = i;
        while (last + 1 < columns.size() && columns[last + 1] == columns[last] + 1)
            ++last;
        emit dataChanged(index(row, columns[i]), index(row, columns[last]));
        i = last + 1;
    }
}

int ControllerTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children in a table.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ControllerTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(kv9::OverviewColumnCount);
}

QVariant ControllerTableModel::data(const QModelIndex &index, int role) const
{
    // Turns away indexes that are invalid, out of range or another model's, so the m_rows access
    // below stays within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const kv9::OverviewRow &row = m_rows[std::size_t(index.row())];
    const auto column = OverviewColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return Qs(kv9::OverviewCellOf(row, column, DecimalPoint()).Text);
    case Qt::EditRole:
        if (column == OverviewColumn::Name)
            return Qs(row.Name);
        return Qs(kv9::OverviewCellOf(row, column, DecimalPoint()).Text);
    case Qt::ToolTipRole: {
        const std::string tip = kv9::OverviewCellOf(row, column, DecimalPoint()).ToolTip;
        return tip.empty() ? QVariant() : QVariant(Qs(tip));
    }
    case Qt::DecorationRole:
        if (column == OverviewColumn::Link)
            return ToQColor(kv9::LinkLampColor(row.Online));
        if (column == OverviewColumn::Alarm) {
            if (const std::optional<kv9::Rgb> mark = kv9::AlarmMarkColor(row))
                return ToQColor(*mark);
        }
        return {};
    case Qt::ForegroundRole:
        if (kv9::RowGreyed(row))
            return QBrush(QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text));
        return {};
    case Qt::FontRole:
        if (row.Shown) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (IsNumberColumn(column))
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    default:
        return {};
    }
}

QVariant ControllerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= int(kv9::OverviewColumnCount))
        return QAbstractTableModel::headerData(section, orientation, role);
    // A string_view need not end in a null character, so the length is passed along.
    const std::string_view title = kv9::OverviewColumnTitles[std::size_t(section)];
    return QString::fromUtf8(title.data(), qsizetype(title.size()));
}

Qt::ItemFlags ControllerTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && OverviewColumn(index.column()) == OverviewColumn::Name)
        f |= Qt::ItemIsEditable;
    return f;
}

bool ControllerTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        OverviewColumn(index.column()) != OverviewColumn::Name)
        return false;
    const std::string typed = value.toString().toStdString();
    // Only whether there is a refusal matters here; its text is not shown, and the row keeps its
    // old name.
    if (kv9::RenameRefusal(typed))
        return false;
    kv9::OverviewRow &row = m_rows[std::size_t(index.row())];
    const std::string name = kv9::CleanControllerName(typed);
    // Compared after cleaning, so closing the editor unchanged, or with only blanks added at the
    // ends, succeeds without a signal.
    if (name == row.Name)
        return true;
    row.Name = name;
    emit dataChanged(index, index);
    // Emitted last: a directly connected slot may call SetRows, which can replace the storage that
    // `row` refers to.
    emit NameEdited(row.Address, Qs(name));
    return true;
}
