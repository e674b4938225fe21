// The overview window offscreen, driven as the operator drives it: buttons, the address dialog,
// double-click and Enter on a row, the in-place name editor, and a search told by the line.

#include "OverviewWindow.h"
#include "ControllerTableModel.h"
#include "EntryPrinting.h"
#include "MessageBoxAnswerer.h"
#include "Waiting.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Each test gets a fresh window holding addresses 3, 7 and 12, with a spy on its ControllersEdited
// signal. The tests press buttons found by object name, then compare the list carried by the last
// signal with the rows of the window's model, so what the window tells and what it shows are
// checked side by side. Dialogs are answered from inside the click that opens them, so an answerer
// has to exist before that click. A search involves no line here: the tests call ScanProgress and
// ScanFinished themselves and read the widgets afterwards.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using kv9::ControllerEntry;
using kv9::OverviewColumn;
using Entries = QList<ControllerEntry>;

// Answers the next input dialogs as the operator would, from the dialog's own event loop once it
// shows.
class InputDialogAnswerer : public QObject
{
public:
    explicit InputDialogAnswerer(std::function<void(QInputDialog &)> answer)
        : m_answer(std::move(answer))
    {
        // A filter on the application sees the events of the other objects too, so the dialog is
        // caught although the test never holds a pointer to it.
        qApp->installEventFilter(this);
    }
    // Once the answerer goes out of scope no later dialog reaches its callback, which may hold
    // references to locals of the test.
    ~InputDialogAnswerer() override { qApp->removeEventFilter(this); }
    int Answered() const { return m_answered; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The event is only observed: the base class's answer is returned below, so the dialog
        // still receives its own Show.
        if (event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<QInputDialog *>(watched)) {
                QPointer<InputDialogAnswerer> self(this);
                // A zero timer puts the answer off until an event loop runs. Accepting right here
                // would come while the dialog is still being shown, before its own loop has
                // started. With the dialog as context, the timer is dropped if the dialog is
                // destroyed first; the QPointer covers the answerer going first.
                QTimer::singleShot(0, dialog, [self, dialog] {
                    if (self && dialog->isVisible()) {
                        // Counted before the callback runs, since the callback closes the dialog
                        // and so lets the waiting click return.
                        ++self->m_answered;
                        self->m_answer(*dialog);
                    }
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QInputDialog &)> m_answer;
    int m_answered = 0;
};

// An empty name becomes the default one for the address, so Row(12) is listed as "控制器 12". The
// expected lists below rely on this.
kv9::OverviewRow Row(std::uint8_t address, std::string name = {})
{
    kv9::OverviewRow row;
    row.Address = address;
    row.Name = name.empty() ? kv9::DefaultControllerName(address) : std::move(name);
    row.Online = kv9::ControllerLink::Online;
    return row;
}

// The signal carries the whole list after the edit, not just the change. Without any signal the
// result is an empty list, so the tests also check the spy's count.
Entries LastEdit(const QSignalSpy &spy)
{
    return spy.isEmpty() ? Entries{} : spy.last().at(0).value<Entries>();
}

template <typename T> T *Child(const QWidget &window, const char *name)
{
    T *child = window.findChild<T *>(QString::fromLatin1(name));
    // ASSERT_NE works only in functions returning void, so a missing child is reported by name and
    // the caller still receives null.
    EXPECT_NE(child, nullptr) << name;
    return child;
}

class Overview : public testing::Test
{
protected:
    void SetUp() override
    {
        window.SetRows({Row(3, "炉 1"), Row(7, "炉 2"), Row(12)});
        window.show();
        // Cell positions and isVisible() mean something only once the window is shown and laid
        // out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QPushButton *Button(const char *name) { return Child<QPushButton>(window, name); }
    // As the system delivers one: a click, then the second press as a double-click (which is
    // all that QTest::mouseDClick sends) and its release.
    void DoubleClick(QPoint at)
    {
        QTest::mouseClick(window.Table()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(window.Table()->viewport(), Qt::LeftButton, {}, at);
    }
    QRect Cell(int row, OverviewColumn column)
    {
        // The rectangle is in viewport coordinates, which is why DoubleClick sends its events to
        // the viewport and not to the table.
        return window.Table()->visualRect(window.Model()->index(row, int(column)));
    }

    OverviewWindow window;
    // Declared after the window because members are built in order and the spy connects to it.
    // Filling the rows in SetUp adds nothing to its count.
    QSignalSpy edited{&window, &OverviewWindow::ControllersEdited};
};

TEST_F(Overview, IsAToolWindowUnderItsTitle)
{
    EXPECT_EQ(window.windowTitle(), "控制器总览");
    EXPECT_TRUE(window.isWindow());
    EXPECT_EQ(window.windowType(), Qt::Tool);
    EXPECT_EQ(window.Table()->model(), window.Model());
    EXPECT_EQ(window.Model()->rowCount(), 3);
}

TEST_F(Overview, DoubleClickOrEnterOnARowAsksToShowItsController)
{
    QSignalSpy show(&window, &OverviewWindow::ShowRequested);
    DoubleClick(Cell(1, OverviewColumn::Pv).center());
    ASSERT_EQ(show.count(), 1);
    EXPECT_EQ(show[0][0].value<quint8>(), 7);

    // On the name too: a double-click does not open the editor.
    DoubleClick(Cell(2, OverviewColumn::Name).center());
    ASSERT_EQ(show.count(), 2);
    EXPECT_EQ(show[1][0].value<quint8>(), 12);
    // An open editor would be a child of the viewport, which is where the rename tests find it.
    EXPECT_EQ(window.Table()->viewport()->findChild<QLineEdit *>(), nullptr);

    window.Table()->setCurrentIndex(window.Model()->index(0, int(OverviewColumn::Address)));
    QTest::keyClick(window.Table(), Qt::Key_Return);
    ASSERT_EQ(show.count(), 3);
    EXPECT_EQ(show[2][0].value<quint8>(), 3);
    EXPECT_TRUE(edited.isEmpty());
}

TEST_F(Overview, AddAsksForAnAddressFrom1To247AndAddsIt)
{
    int minimum = 0, maximum = 0, offered = 0;
    InputDialogAnswerer answer([&](QInputDialog &dialog) {
        minimum = dialog.intMinimum();
        maximum = dialog.intMaximum();
        offered = dialog.intValue();
        dialog.setIntValue(5);
        dialog.accept();
    });
    Button("AddController")->click();
    // Checked first: had no dialog come up, the three captured numbers would still be 0.
    ASSERT_EQ(answer.Answered(), 1);
    EXPECT_EQ(minimum, 1);
    EXPECT_EQ(maximum, 247);
    EXPECT_EQ(offered, 1);

    ASSERT_EQ(edited.count(), 1);
    // The new entry takes its place by address, not at the end: 5 falls between 3 and 7, hence row
    // 1 below.
    EXPECT_EQ(LastEdit(edited),
              (Entries{{3, "炉 1"}, {5, "控制器 5"}, {7, "炉 2"}, {12, "控制器 12"}}));
    // Shown at once, nothing known of it yet.
    const int row = window.Model()->RowOf(5);
    ASSERT_EQ(row, 1);
    EXPECT_EQ(window.Model()->index(row, int(OverviewColumn::Link)).data().toString(), "—");
    EXPECT_EQ(window.Model()->index(row, int(OverviewColumn::Name)).data().toString(), "控制器 5");
}

TEST_F(Overview, ACancelledAddressDialogAddsNothing)
{
    InputDialogAnswerer answer([](QInputDialog &dialog) { dialog.reject(); });
    Button("AddController")->click();
    // Proves that the dialog did appear, so that the empty spy is due to the cancel.
    EXPECT_EQ(answer.Answered(), 1);
    EXPECT_TRUE(edited.isEmpty());
    EXPECT_EQ(window.Model()->rowCount(), 3);
}

TEST_F(Overview, AnAddressListedAlreadyIsRefusedWithTheReason)
{
    // Two answerers are needed: the input dialog accepts 7, which is within its range, and the
    // refusal then comes in a message box.
    MessageBoxAnswerer boxes;
    InputDialogAnswerer answer([](QInputDialog &dialog) {
        dialog.setIntValue(7);
        dialog.accept();
    });
    Button("AddController")->click();
    ASSERT_EQ(boxes.Answered(), 1);
    EXPECT_EQ(boxes.Text(), "地址 7 已在列表中（炉 2）");
    EXPECT_TRUE(edited.isEmpty());
    EXPECT_EQ(window.Model()->rowCount(), 3);
}

TEST_F(Overview, AddressesOutside1To247AreRefused)
{
    MessageBoxAnswerer boxes;
    for (const int address : {0, 248, 255}) {
        // Called directly because the dialog's range of 1 to 247 would not let these values
        // through. 0 and 248 lie just outside the two limits.
        EXPECT_FALSE(window.AddController(address)) << address;
        EXPECT_TRUE(boxes.Text().contains(QStringLiteral("从站地址必须在 1 到 247 之间")))
            << boxes.Text().toStdString();
    }
    EXPECT_EQ(boxes.Answered(), 3);
    EXPECT_TRUE(edited.isEmpty());
    EXPECT_EQ(window.Model()->rowCount(), 3);

    EXPECT_TRUE(window.AddController(247));
    // Still 3: the highest valid address is added without a message.
    EXPECT_EQ(boxes.Answered(), 3);
    EXPECT_EQ(LastEdit(edited).last(), (ControllerEntry{247, "控制器 247"}));
}

TEST_F(Overview, RemoveTakesTheCurrentRowOut)
{
    window.Table()->setCurrentIndex(window.Model()->index(1, 0));
    Button("RemoveController")->click();
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(LastEdit(edited), (Entries{{3, "炉 1"}, {12, "控制器 12"}}));
    EXPECT_EQ(window.Model()->RowOf(7), -1);

    window.Table()->clearSelection();
    // Clearing the selection leaves the current index as it was, and removal goes by the current
    // row, so both are reset before the second click.
    window.Table()->setCurrentIndex({});
    Button("RemoveController")->click();
    EXPECT_EQ(edited.count(), 1);
}

TEST_F(Overview, RenameEditsTheNameInPlace)
{
    // The current cell is in the Pv column, yet the editor must open on the name: only the row
    // counts.
    window.Table()->setCurrentIndex(window.Model()->index(2, int(OverviewColumn::Pv)));
    Button("RenameController")->click();
    QLineEdit *editor = window.Table()->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "控制器 12");
    // The spaces at both ends are expected to be gone from the stored name.
    editor->setText(QStringLiteral(" 三号炉 "));
    QTest::keyClick(editor, Qt::Key_Return);

    // The view commits an edit from its own event loop.
    KV9_ASSERT_WITHIN(5000, edited.count() == 1);
    EXPECT_EQ(LastEdit(edited), (Entries{{3, "炉 1"}, {7, "炉 2"}, {12, "三号炉"}}));
    EXPECT_EQ(window.Model()->index(2, int(OverviewColumn::Name)).data().toString(), "三号炉");
    EXPECT_EQ(window.Entries(), LastEdit(edited));
}

TEST_F(Overview, ABlankNameLeavesTheOldOne)
{
    window.Table()->setCurrentIndex(window.Model()->index(0, 0));
    Button("RenameController")->click();
    QLineEdit *editor = window.Table()->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("  "));
    QTest::keyClick(editor, Qt::Key_Return);
    // No signal is expected, so the closing of the editor is what to wait for; an immediate check
    // could pass before the edit was handled. A closed editor may linger hidden until the view
    // deletes it, so hidden counts as closed.
    KV9_ASSERT_WITHIN(5000, window.Table()->viewport()->findChild<QLineEdit *>() == nullptr ||
                                !window.Table()->viewport()->findChild<QLineEdit *>()->isVisible());
    EXPECT_TRUE(edited.isEmpty());
    EXPECT_EQ(window.Model()->index(0, int(OverviewColumn::Name)).data().toString(), "炉 1");
}

TEST_F(Overview, RowsFromTheLineKeepTheOperatorsPlace)
{
    window.Table()->setCurrentIndex(window.Model()->index(1, int(OverviewColumn::Name)));
    kv9::OverviewRow updated = Row(7, "炉 2");
    updated.Pv = 88.8;
    // Fresh rows for the same addresses, as polling would bring them: the value changes, the
    // current row stays, and no edit is announced.
    window.SetRows({Row(3, "炉 1"), updated, Row(12)});
    EXPECT_EQ(window.Table()->currentIndex().row(), 1);
    EXPECT_EQ(window.Model()->index(1, int(OverviewColumn::Pv)).data().toString(), "88.8");
    EXPECT_TRUE(edited.isEmpty());
}

TEST_F(Overview, ASearchShowsItsProgressAndCanBeCancelled)
{
    QSignalSpy requested(&window, &OverviewWindow::ScanRequested);
    QSignalSpy cancelled(&window, &OverviewWindow::ScanCancelled);
    auto *scan = Button("Scan");
    auto *cancel = Button("CancelScan");
    auto *progress = Child<QProgressBar>(window, "ScanProgress");
    auto *status = Child<QLabel>(window, "ScanStatus");
    auto *found = Child<QListWidget>(window, "FoundAddresses");
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(cancel->isVisible());

    scan->click();
    EXPECT_EQ(requested.count(), 1);
    // The window counts as searching from the click on, before any report has come in.
    EXPECT_TRUE(window.Scanning());
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_FALSE(scan->isEnabled());

    window.ScanProgress(40, 247, {7, 20});
    EXPECT_EQ(progress->value(), 40);
    EXPECT_EQ(progress->maximum(), 247);
    EXPECT_EQ(status->text(), "搜索中：40 / 247，找到 2 个");
    ASSERT_EQ(found->count(), 2);
    EXPECT_TRUE(found->isVisible());

    cancel->click();
    EXPECT_EQ(cancelled.count(), 1);
    // Disabled after one click, so the same search cannot be cancelled twice.
    EXPECT_FALSE(cancel->isEnabled());
    // The bar stays until the line says the search ended.
    EXPECT_TRUE(progress->isVisible());
    // A report may still arrive after the cancel; it must not put the counting text back over
    // "正在取消…".
    window.ScanProgress(41, 247, {7, 20});
    EXPECT_EQ(status->text(), "正在取消…");

    // The second argument tells a cancelled search from a completed one and picks the closing
    // text. What was found up to then stays in the list.
    window.ScanFinished({7, 20}, true);
    EXPECT_FALSE(window.Scanning());
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_TRUE(scan->isEnabled());
    EXPECT_EQ(status->text(), "搜索已取消：找到 2 个控制器");
    EXPECT_EQ(found->count(), 2);
    EXPECT_EQ(requested.count(), 1);
    EXPECT_EQ(cancelled.count(), 1);

    // A new search starts with its own findings.
    scan->click();
    EXPECT_EQ(requested.count(), 2);
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_EQ(found->count(), 0);
    window.ScanFinished({}, false);
    EXPECT_EQ(status->text(), "搜索完成：找到 0 个控制器");
}

TEST_F(Overview, FoundControllersAreAddedAsTicked)
{
    auto *found = Child<QListWidget>(window, "FoundAddresses");
    Button("Scan")->click();
    // Of the four, 9, 30 and 200 are new and come up ticked. 30 is unticked below, so only 9 and
    // 200 are added.
    window.ScanFinished({3, 9, 30, 200}, false);
    ASSERT_EQ(found->count(), 4);
    // 3 is listed already: shown, but cannot be ticked.
    EXPECT_EQ(found->item(0)->text(), "地址 3（已在列表中）");
    EXPECT_FALSE(found->item(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(found->item(1)->text(), "地址 9");
    EXPECT_EQ(found->item(1)->checkState(), Qt::Checked);
    found->item(2)->setCheckState(Qt::Unchecked);

    Button("AddFound")->click();
    // One signal for both additions, not one for each.
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(
        LastEdit(edited),
        (Entries{
            {3, "炉 1"}, {7, "炉 2"}, {9, "控制器 9"}, {12, "控制器 12"}, {200, "控制器 200"}}));
    EXPECT_EQ(found->item(1)->text(), "地址 9（已在列表中）");
    // 30 was passed over, so it stays unticked but can still be ticked later.
    EXPECT_EQ(found->item(2)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(found->item(2)->flags() & Qt::ItemIsEnabled);

    // Nothing left ticked: nothing to tell.
    Button("AddFound")->click();
    EXPECT_EQ(edited.count(), 1);
}

TEST_F(Overview, TicksSurviveTheSearchsNextReport)
{
    auto *found = Child<QListWidget>(window, "FoundAddresses");
    Button("Scan")->click();
    window.ScanProgress(50, 247, {20});
    found->item(0)->setCheckState(Qt::Unchecked);
    // Each report repeats all findings so far. 20 keeps the operator's untick, while 60, new in
    // this report, starts ticked.
    window.ScanProgress(90, 247, {20, 60});
    ASSERT_EQ(found->count(), 2);
    EXPECT_EQ(found->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(found->item(1)->checkState(), Qt::Checked);
}

} // namespace
