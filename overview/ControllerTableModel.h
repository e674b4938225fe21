#pragma once

// The controller overview as a table model: one row per controller, the columns of
// kv9::OverviewColumn, every text and tool tip from OverviewRow.h. The link lamp and the alarm
// mark are colours in the decoration role, drawn by the view's standard delegate; offline rows
// are grey, the controller the panel shows is bold. The name is edited in place.

#include "OverviewRow.h"

#include <QAbstractTableModel>

#include <vector>

class ControllerTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ControllerTableModel(QObject *parent = nullptr);

    // Takes the new rows, in the order given. Rows are matched by address: a row kept stays where
    // it is and tells only the cells whose text, tool tip or look changed; rows gone are removed
    // and new ones inserted where the list has them.
    void SetRows(std::vector<kv9::OverviewRow> rows);
    const std::vector<kv9::OverviewRow> &Rows() const { return m_rows; }
    // The row of `address`, or -1.
    int RowOf(std::uint8_t address) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The name column only: a name the rules refuse (blank) is not taken.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    // The operator renamed a controller in place; the row already shows the cleaned name.
    void NameEdited(quint8 address, const QString &name);

private:
    // Which columns of a kept row show something else with `next` than with `previous`.
    static std::vector<int> ChangedColumns(const kv9::OverviewRow &previous,
                                           const kv9::OverviewRow &next);
    void EmitChanged(int row, const std::vector<int> &columns);

    std::vector<kv9::OverviewRow> m_rows;
};
