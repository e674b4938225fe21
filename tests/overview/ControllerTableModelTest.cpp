// The overview's table model without a window: what each role gives, and that a new set of rows
// updates the table in place, telling only the cells that changed.

#include "ControllerTableModel.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <utility>

// Stays outside the unnamed namespace so that gtest finds it by argument-dependent lookup, QString
// being a global class in a default Qt build. Without it a failed comparison would not show
// readable text.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using kv9::ControllerLink;
using kv9::OverviewColumn;
using kv9::OverviewRow;
using Cells = std::set<std::pair<int, int>>;

// A row with nearly every value known. PV is 100 plus the address, so rows differ and a mixed-up
// row shows: Row(1) reads 101.0. Errors and the worst reply time keep their defaults.
OverviewRow Row(std::uint8_t address, ControllerLink link = ControllerLink::Online)
{
    OverviewRow row;
    row.Address = address;
    row.Name = "控制器 " + std::to_string(address);
    row.Online = link;
    row.Pv = 100.0 + address;
    row.Sv = 150.0;
    row.Output = 40.0;
    row.Running = true;
    row.AlarmBits = 0;
    row.AgeMs = 800;
    row.ReplyMedianMs = 30;
    return row;
}

// Two calls with the same addresses give equal rows, so a test can alter one field and know that
// nothing else differs.
std::vector<OverviewRow> Rows(std::initializer_list<std::uint8_t> addresses)
{
    std::vector<OverviewRow> rows;
    for (const std::uint8_t a : addresses)
        rows.push_back(Row(a));
    return rows;
}

int Col(OverviewColumn c)
{
    return int(c);
}

// Every cell that a dataChanged signal covered.
class ChangeRecorder
{
public:
    explicit ChangeRecorder(ControllerTableModel &model)
    {
        // The context object is a member, so the connection ends with the recorder and the lambda
        // cannot run on a destroyed one. Both corners of the signal's range are inclusive. Cells
        // land in a set, so one wide signal and several narrow ones over the same cells compare
        // equal.
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &m_context,
                         [this](const QModelIndex &from, const QModelIndex &to) {
                             for (int r = from.row(); r <= to.row(); ++r) {
                                 for (int c = from.column(); c <= to.column(); ++c)
                                     m_cells.insert({r, c});
                             }
                         });
    }
    // Hands over the cells and empties the record, so the next call reports what changed since
    // this one.
    Cells Take() { return std::exchange(m_cells, {}); }

private:
    QObject m_context;
    Cells m_cells;
};

Cells WholeRow(int row)
{
    Cells cells;
    for (int c = 0; c < int(kv9::OverviewColumnCount); ++c)
        cells.insert({row, c});
    return cells;
}

// Reads through data() as a view would, so it checks what is displayed and not the rows the model
// was given.
std::vector<int> Addresses(const ControllerTableModel &model)
{
    std::vector<int> out;
    for (int r = 0; r < model.rowCount(); ++r)
        out.push_back(model.index(r, Col(OverviewColumn::Address)).data().toInt());
    return out;
}

class TableModel : public testing::Test
{
protected:
    // Declared first because the tester and the recorder below attach to it; members are destroyed
    // in reverse, so both go before the model.
    ControllerTableModel model;
    // Checks the model's structure after every change; a fault stops the run with its reason.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    ChangeRecorder changes{model};
};

TEST_F(TableModel, ShowsEachColumnAsTheRulesWriteIt)
{
    OverviewRow row = Row(7);
    row.Pv = 150.2;
    // 0x0011 has bits 0 and 4 set, which the tooltip names as PWER and TEMP MAX, while the cell
    // itself just says that there is an alarm.
    row.AlarmBits = 0x0011;
    model.SetRows({row});
    ASSERT_EQ(model.rowCount(), 1);
    ASSERT_EQ(model.columnCount(), 14);
    const auto text = [&](OverviewColumn c) { return model.index(0, Col(c)).data().toString(); };
    EXPECT_EQ(text(OverviewColumn::Address), "7");
    EXPECT_EQ(text(OverviewColumn::Name), "控制器 7");
    EXPECT_EQ(text(OverviewColumn::Link), "在线");
    EXPECT_EQ(text(OverviewColumn::Pv), "150.2");
    EXPECT_EQ(text(OverviewColumn::Running), "运行");
    EXPECT_EQ(text(OverviewColumn::Alarm), "报警");
    EXPECT_EQ(model.index(0, Col(OverviewColumn::Alarm)).data(Qt::ToolTipRole).toString(),
              "PWER, TEMP MAX");
    EXPECT_EQ(text(OverviewColumn::Age), "0.8 s");
    EXPECT_EQ(text(OverviewColumn::ReplyTime), "30 ms");
    EXPECT_EQ(text(OverviewColumn::Errors), "0");
    EXPECT_EQ(model.headerData(Col(OverviewColumn::Name), Qt::Horizontal).toString(), "名称");
    EXPECT_EQ(model.headerData(Col(OverviewColumn::Output), Qt::Horizontal).toString(), "输出(%)");
}

TEST_F(TableModel, UnknownValuesShowADash)
{
    // Apart from the address the row keeps its defaults: the optional values are empty and the
    // link is Unknown, and both must read as a dash, not as zero.
    OverviewRow row;
    row.Address = 3;
    model.SetRows({row});
    for (const OverviewColumn c :
         {OverviewColumn::Link, OverviewColumn::Pv, OverviewColumn::Sv, OverviewColumn::Output,
          OverviewColumn::Running, OverviewColumn::Alarm, OverviewColumn::Age,
          OverviewColumn::ReplyTime, OverviewColumn::ReplyWorst})
        EXPECT_EQ(model.index(0, Col(c)).data().toString(), "—") << Col(c);
}

TEST_F(TableModel, NumbersTakeTheRegionalDecimalSeparator)
{
    // A default-constructed QLocale copies the current default. It is put back at the end since
    // the default is shared by the whole process, and the EXPECTs in between do not leave the test
    // early.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    model.SetRows({Row(1)});
    EXPECT_EQ(model.index(0, Col(OverviewColumn::Pv)).data().toString(), "101,0");
    EXPECT_EQ(model.index(0, Col(OverviewColumn::Age)).data().toString(), "0,8 s");
    QLocale::setDefault(saved);
}

TEST_F(TableModel, LampsAreDecorationColours)
{
    std::vector<OverviewRow> rows{Row(1, ControllerLink::Online), Row(2, ControllerLink::Offline),
                                  Row(3, ControllerLink::Unknown)};
    // 0x0100 lights the ninth lamp, the highest one. The other rows keep a known alarm word of 0,
    // so row 1 must have no mark at all.
    rows[0].AlarmBits = 0x0100;
    model.SetRows(rows);
    const auto lamp = [&](int r) {
        return model.index(r, Col(OverviewColumn::Link)).data(Qt::DecorationRole).value<QColor>();
    };
    EXPECT_EQ(lamp(0), QColor(0, 255, 0));
    EXPECT_EQ(lamp(1), QColor(255, 0, 0));
    EXPECT_EQ(lamp(2), QColor(128, 128, 128));
    EXPECT_EQ(model.index(0, Col(OverviewColumn::Alarm)).data(Qt::DecorationRole).value<QColor>(),
              QColor(255, 0, 0));
    // An invalid QVariant tells the view that there is no decoration to draw.
    EXPECT_FALSE(model.index(1, Col(OverviewColumn::Alarm)).data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.index(0, Col(OverviewColumn::Pv)).data(Qt::DecorationRole).isValid());
}

TEST_F(TableModel, OfflineRowsAreGreyAndTheShownOneIsBold)
{
    std::vector<OverviewRow> rows{Row(1, ControllerLink::Online), Row(2, ControllerLink::Offline),
                                  Row(3, ControllerLink::Unknown)};
    // The shown row has an Unknown link and row 1 is Offline but not shown, so the two looks are
    // tested apart: grey follows Offline and bold follows Shown.
    rows[2].Shown = true;
    model.SetRows(rows);
    for (int c = 0; c < model.columnCount(); ++c) {
        EXPECT_FALSE(model.index(0, c).data(Qt::ForegroundRole).isValid()) << c;
        EXPECT_TRUE(model.index(1, c).data(Qt::ForegroundRole).canConvert<QBrush>()) << c;
        EXPECT_FALSE(model.index(2, c).data(Qt::ForegroundRole).isValid()) << c;
        EXPECT_FALSE(model.index(0, c).data(Qt::FontRole).isValid()) << c;
        EXPECT_TRUE(model.index(2, c).data(Qt::FontRole).value<QFont>().bold()) << c;
    }
}

TEST_F(TableModel, AChangedValueTellsOnlyItsCell)
{
    model.SetRows(Rows({1, 2, 3}));
    // Drops whatever filling the table reported, so the next Take covers just the second SetRows.
    changes.Take();

    std::vector<OverviewRow> rows = Rows({1, 2, 3});
    rows[1].Pv = 77.7;
    rows[1].Output = 12.0;
    rows[2].Errors = 5;
    rows[2].ReplyMedianMs = 31;
    model.SetRows(rows);
    // SV between PV and the output did not change, nor did anything of row 0.
    EXPECT_EQ(changes.Take(), (Cells{{1, Col(OverviewColumn::Pv)},
                                     {1, Col(OverviewColumn::Output)},
                                     {2, Col(OverviewColumn::ReplyTime)},
                                     {2, Col(OverviewColumn::Errors)}}));
    EXPECT_EQ(model.index(1, Col(OverviewColumn::Pv)).data().toString(), "77.7");

    // Passing equal rows again must be silent, so refreshing with unchanged data gives views
    // nothing to repaint.
    model.SetRows(rows);
    EXPECT_EQ(changes.Take(), Cells{});
}

TEST_F(TableModel, AnAgeThatReadsTheSameTellsNothing)
{
    std::vector<OverviewRow> rows = Rows({1});
    // What counts is the text, not the number: 12'100 and 12'900 ms both read "12 s", so no cell
    // is reported, while 13'000 reads "13 s" and is.
    rows[0].AgeMs = 12'100;
    model.SetRows(rows);
    changes.Take();
    rows[0].AgeMs = 12'900;
    model.SetRows(rows);
    EXPECT_EQ(changes.Take(), Cells{});
    rows[0].AgeMs = 13'000;
    model.SetRows(rows);
    EXPECT_EQ(changes.Take(), (Cells{{0, Col(OverviewColumn::Age)}}));
}

TEST_F(TableModel, GoingOfflineOrBeingShownTellsTheWholeRow)
{
    model.SetRows(Rows({1, 2}));
    changes.Take();
    std::vector<OverviewRow> rows = Rows({1, 2});
    // Grey text and bold font apply to each cell of a row, so a change of link or of Shown has to
    // repaint all columns, even those whose text stays the same.
    rows[1].Online = ControllerLink::Offline;
    model.SetRows(rows);
    EXPECT_EQ(changes.Take(), WholeRow(1));
    // Row 1 is still Offline in this vector, as in the model, so row 0 alone is reported.
    rows[0].Shown = true;
    model.SetRows(rows);
    EXPECT_EQ(changes.Take(), WholeRow(0));
}

TEST_F(TableModel, RowsAreRemovedAndInsertedWhereTheListHasThem)
{
    model.SetRows(Rows({1, 3, 5, 7}));
    // A persistent index follows its row through insertions and removals, but a model reset would
    // invalidate it. It starts on address 5 at row 2.
    const QPersistentModelIndex five = model.index(2, Col(OverviewColumn::Name));
    // These signals carry the parent, the first row and the last row, so arguments 1 and 2 below
    // are an inclusive range.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.SetRows(Rows({2, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Addresses(model), (std::vector<int>{2, 5, 6, 7, 8, 9}));
    EXPECT_EQ(reset.count(), 0);
    // 1 and 3 as one run; then 2, 6, and 8 with 9 as one run.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(removed[0][2].toInt(), 1);
    // Removing 1 and 3 leaves 5, 7. Then 2 goes in at row 0, 6 at row 2 between 5 and 7, and 8
    // with 9 at rows 4 to 5; each number counts the rows inserted before it.
    ASSERT_EQ(inserted.count(), 3);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 0);
    EXPECT_EQ(inserted[1][1].toInt(), 2);
    EXPECT_EQ(inserted[1][2].toInt(), 2);
    EXPECT_EQ(inserted[2][1].toInt(), 4);
    EXPECT_EQ(inserted[2][2].toInt(), 5);
    // A row kept is the same row: selections and an open editor stay on it.
    ASSERT_TRUE(five.isValid());
    // Two rows above it went and one came, so address 5 moved from row 2 to row 1.
    EXPECT_EQ(five.row(), 1);
    EXPECT_EQ(five.data().toString(), "控制器 5");
    EXPECT_EQ(changes.Take(), Cells{});

    // Removed apart, from the bottom up, so that the row numbers stay right as they go.
    model.SetRows(Rows({5, 6, 8}));
    EXPECT_EQ(Addresses(model), (std::vector<int>{5, 6, 8}));
    // The spy still holds the first removal, so entries 1 to 3 are new: 9 at row 5, 7 at row 3 and
    // 2 at row 0.
    ASSERT_EQ(removed.count(), 4);
    EXPECT_EQ(removed[1][1].toInt(), 5);
    EXPECT_EQ(removed[1][2].toInt(), 5);
    EXPECT_EQ(removed[2][1].toInt(), 3);
    EXPECT_EQ(removed[2][2].toInt(), 3);
    EXPECT_EQ(removed[3][1].toInt(), 0);
    EXPECT_EQ(removed[3][2].toInt(), 0);
    EXPECT_EQ(changes.Take(), Cells{});

    // Emptying the table also goes through row removal and not through a reset.
    model.SetRows({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(TableModel, ARowOrderChangedIsShownAfresh)
{
    model.SetRows(Rows({1, 2, 3}));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // The same addresses in another order cannot be reached by dropping and adding rows around the
    // kept ones, so the model resets once. Selections and persistent indexes do not outlive that.
    model.SetRows(Rows({3, 1, 2}));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(Addresses(model), (std::vector<int>{3, 1, 2}));
}

TEST_F(TableModel, OnlyTheNameIsEditedInPlaceAndABlankOneIsRefused)
{
    model.SetRows(Rows({4, 9}));
    QSignalSpy edited(&model, &ControllerTableModel::NameEdited);
    const QModelIndex name = model.index(1, Col(OverviewColumn::Name));
    EXPECT_TRUE(model.flags(name) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(1, Col(OverviewColumn::Pv))) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(1, Col(OverviewColumn::Address))) & Qt::ItemIsEditable);
    EXPECT_EQ(name.data(Qt::EditRole).toString(), "控制器 9");

    EXPECT_FALSE(model.setData(name, QStringLiteral("   ")));
    // setData is called directly here, past the flags a view would look at, so the model itself
    // must refuse a column that is not editable.
    EXPECT_FALSE(model.setData(model.index(1, Col(OverviewColumn::Pv)), QStringLiteral("1")));
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(changes.Take(), Cells{});

    // The name is cleaned before it is stored, and the cell and the signal carry the same cleaned
    // text.
    EXPECT_TRUE(model.setData(name, QStringLiteral("  二号炉\n")));
    EXPECT_EQ(name.data().toString(), "二号炉");
    ASSERT_EQ(edited.count(), 1);
    // The signal names the controller by its address, 9, and not by its row, 1, so a receiver does
    // not depend on the table's order.
    EXPECT_EQ(edited[0][0].value<quint8>(), 9);
    EXPECT_EQ(edited[0][1].toString(), "二号炉");
    EXPECT_EQ(changes.Take(), (Cells{{1, Col(OverviewColumn::Name)}}));
}

} // namespace
