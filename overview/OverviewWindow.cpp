/*
 * Builds the controller table with its buttons and search area, and turns clicks into edits of the
 * list or requests to whoever listens. The table model holds the only copy of the list: an edit
 * takes it out through Entries(), changes that copy and hands it to Publish, which puts the rows
 * back and then emits ControllersEdited. Renaming is the exception, since the model takes the new
 * text itself and reports it with NameEdited. A search runs from StartScan through ScanProgress
 * calls to ScanFinished, with m_scanning and the Cancel button's enabled state as its state. The
 * list of found addresses is marked again whenever the rows or the findings change.
 */
#include "OverviewWindow.h"

#include "ControllerSettings.h"
#include "ControllerTableModel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Each found item carries its address as data, because its text is rewritten by MarkFoundInList
// and is never parsed back.
constexpr int kAddressRole = Qt::UserRole;

QString Qs(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

OverviewWindow::OverviewWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool), m_model(new ControllerTableModel(this)), m_table(new QTableView),
      m_add(new QPushButton(QStringLiteral("添加"))),
      m_remove(new QPushButton(QStringLiteral("删除"))),
      m_rename(new QPushButton(QStringLiteral("重命名"))),
      m_scan(new QPushButton(QStringLiteral("搜索"))),
      m_cancel(new QPushButton(QStringLiteral("取消"))), m_progress(new QProgressBar),
      m_scanStatus(new QLabel), m_found(new QListWidget),
      m_addFound(new QPushButton(QStringLiteral("添加找到的")))
{
    setObjectName(QStringLiteral("OverviewWindow"));
    setWindowTitle(QStringLiteral("控制器总览"));
    resize(900, 420);

    m_table->setObjectName(QStringLiteral("ControllerTable"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double-click shows the controller on the panel; the name is edited with F2 or 重命名.
    m_table->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_table->verticalHeader()->hide();
    // Widths set once, for the title or the widest value a column shows, so that columns do not
    // shift as values change; the name takes what is left.
    QHeaderView *header = m_table->horizontalHeader();
    const QFontMetrics metrics(m_table->font());
    const int lamp = m_table->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_table) + 8;
    const int padding = 16;
    // Name is left out because it stretches. "6553.5" is 65535 / 10, and "119 min" is the longest
    // minutes text, as AgeText changes to hours at 2 h.
    const struct
    {
        kv9::OverviewColumn Column;
        const char *Widest;
        bool Lamp;
    } widths[] = {
        {kv9::OverviewColumn::Address, "247", false},
        {kv9::OverviewColumn::Link, "在线", true},
        {kv9::OverviewColumn::Pv, "6553.5", false},
        {kv9::OverviewColumn::Sv, "6553.5", false},
        {kv9::OverviewColumn::Output, "6553.5", false},
        {kv9::OverviewColumn::Running, "运行", false},
        {kv9::OverviewColumn::Alarm, "报警", true},
        {kv9::OverviewColumn::Age, "119 min", false},
        {kv9::OverviewColumn::Requests, "9999999", false},
        {kv9::OverviewColumn::Replies, "9999999", false},
        {kv9::OverviewColumn::ReplyTime, "2000 ms", false},
        {kv9::OverviewColumn::ReplyWorst, "2000 ms", false},
        {kv9::OverviewColumn::Errors, "999999", false},
    };
    for (const auto &w : widths) {
        const int column = int(w.Column);
        const int value =
            metrics.horizontalAdvance(QString::fromUtf8(w.Widest)) + padding + (w.Lamp ? lamp : 0);
        // The title's own size hint is the lower bound, so a short value such as "247" cannot cut
        // off its heading.
        header->resizeSection(column, std::max(header->sectionSizeHint(column), value));
    }
    header->setSectionResizeMode(int(kv9::OverviewColumn::Name), QHeaderView::Stretch);

    m_add->setObjectName(QStringLiteral("AddController"));
    m_remove->setObjectName(QStringLiteral("RemoveController"));
    m_rename->setObjectName(QStringLiteral("RenameController"));
    m_scan->setObjectName(QStringLiteral("Scan"));
    m_cancel->setObjectName(QStringLiteral("CancelScan"));
    m_progress->setObjectName(QStringLiteral("ScanProgress"));
    m_progress->setFormat(QStringLiteral("%v / %m"));
    m_scanStatus->setObjectName(QStringLiteral("ScanStatus"));
    m_found->setObjectName(QStringLiteral("FoundAddresses"));
    m_found->setMaximumHeight(110);
    m_addFound->setObjectName(QStringLiteral("AddFound"));

    // Activated is the platform's "open": a double-click, or Enter on the current row.
    connect(m_table, &QTableView::activated, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit ShowRequested(m_model->Rows()[std::size_t(index.row())].Address);
    });
    // The model already holds the edited name here, so the list only has to go out; Publish is not
    // needed.
    connect(m_model, &ControllerTableModel::NameEdited, this,
            [this] { emit ControllersEdited(Entries()); });
    connect(m_add, &QPushButton::clicked, this, &OverviewWindow::AskAddress);
    connect(m_remove, &QPushButton::clicked, this, &OverviewWindow::RemoveCurrent);
    connect(m_rename, &QPushButton::clicked, this, &OverviewWindow::RenameCurrent);
    connect(m_scan, &QPushButton::clicked, this, &OverviewWindow::StartScan);
    connect(m_cancel, &QPushButton::clicked, this, &OverviewWindow::CancelScan);
    connect(m_addFound, &QPushButton::clicked, this, &OverviewWindow::AddFound);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addWidget(m_rename);
    buttons->addStretch(1);
    buttons->addWidget(m_scan);
    auto *scanLine = new QHBoxLayout;
    scanLine->addWidget(m_progress, 1);
    scanLine->addWidget(m_cancel);
    auto *foundLine = new QHBoxLayout;
    foundLine->addWidget(m_found, 1);
    foundLine->addWidget(m_addFound, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    layout->addLayout(scanLine);
    layout->addWidget(m_scanStatus);
    layout->addLayout(foundLine);

    // This hides the bar and Cancel but leaves the status text and the found list alone, so those
    // are hidden separately until a search has something to show.
    ShowScanState(false);
    m_scanStatus->hide();
    m_found->hide();
    m_addFound->hide();
}

QList<kv9::ControllerEntry> OverviewWindow::Entries() const
{
    QList<kv9::ControllerEntry> entries;
    for (const kv9::OverviewRow &row : m_model->Rows())
        entries.append({row.Address, row.Name});
    return entries;
}

void OverviewWindow::SetRows(std::vector<kv9::OverviewRow> rows)
{
    m_model->SetRows(std::move(rows));
    // The new rows may add or drop controllers, so the found addresses are compared with the list
    // again, after the model has taken the rows.
    MarkFoundInList();
}

bool OverviewWindow::AddController(int address)
{
    std::vector<kv9::ControllerEntry> list = ToControllerVector(Entries());
    // A returned text is the reason for refusal; an empty optional means the entry is now in the
    // local copy. Nothing reaches the table before Publish.
    if (const std::optional<std::string> refusal = kv9::AddController(list, address)) {
        Refuse(QStringLiteral("添加控制器"), Qs(*refusal));
        return false;
    }
    Publish(list);
    // The row is looked up only after Publish, since the new address has no row before it and its
    // position follows the order of the list.
    const int row = m_model->RowOf(std::uint8_t(address));
    m_table->setCurrentIndex(m_model->index(row, int(kv9::OverviewColumn::Name)));
    return true;
}

void OverviewWindow::AskAddress()
{
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("AddControllerDialog"));
    dialog.setWindowTitle(QStringLiteral("添加控制器"));
    dialog.setLabelText(QStringLiteral("从站地址（%1 到 %2）：")
                            .arg(kv9::FirstControllerAddress)
                            .arg(kv9::LastControllerAddress));
    dialog.setInputMode(QInputDialog::IntInput);
    dialog.setIntRange(kv9::FirstControllerAddress, kv9::LastControllerAddress);
    // With no free address left the first one is offered, and AddController still decides whether
    // it is accepted.
    dialog.setIntValue(
        kv9::FirstFreeAddress(ToControllerVector(Entries())).value_or(kv9::FirstControllerAddress));
    if (dialog.exec() == QDialog::Accepted)
        AddController(dialog.intValue());
}

void OverviewWindow::RemoveCurrent()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    std::vector<kv9::ControllerEntry> list = ToControllerVector(Entries());
    kv9::RemoveController(list, m_model->Rows()[std::size_t(row)].Address);
    Publish(list);
}

void OverviewWindow::RenameCurrent()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    const QModelIndex name = m_model->index(row, int(kv9::OverviewColumn::Name));
    m_table->setCurrentIndex(name);
    // Only opens the editor. The changed name comes back through the model's NameEdited signal,
    // which sends the list out.
    m_table->edit(name);
}

// Rows follow the order of the given list. A controller already in the table keeps its values,
// counts and link state, and only its name is replaced; a new one starts from a default row, so
// its link is Unknown and its readings are empty. The old rows are read from the model, so they
// must be copied before SetRows replaces them. The signal comes last, so that a slot calling
// Entries() sees the new list.
void OverviewWindow::Publish(const std::vector<kv9::ControllerEntry> &list)
{
    std::vector<kv9::OverviewRow> rows;
    rows.reserve(list.size());
    for (const kv9::ControllerEntry &entry : list) {
        const int at = m_model->RowOf(entry.Address);
        if (at >= 0) {
            rows.push_back(m_model->Rows()[std::size_t(at)]);
        } else {
            rows.emplace_back();
            rows.back().Address = entry.Address;
        }
        rows.back().Name = entry.Name;
    }
    SetRows(std::move(rows));
    emit ControllersEdited(ToControllerList(list));
}

void OverviewWindow::StartScan()
{
    // Emptying the list also drops the old ticks, which ShowFound would otherwise carry over to
    // the same addresses in this search.
    m_found->clear();
    // Both end addresses are asked, hence the + 1; ScanProgress later replaces this maximum with
    // the total it is given.
    m_progress->setRange(0, kv9::LastControllerAddress - kv9::FirstControllerAddress + 1);
    m_progress->setValue(0);
    ShowScanState(true);
    // Emitted last, so that progress reported from within the signal finds the window already in
    // its scanning state.
    emit ScanRequested();
}

void OverviewWindow::CancelScan()
{
    // The search ends when the line says so (ScanFinished); until then the bar stays.
    m_cancel->setEnabled(false);
    m_scanStatus->setText(QStringLiteral("正在取消…"));
    emit ScanCancelled();
}

void OverviewWindow::ScanProgress(int done, int total, QList<quint8> found)
{
    // Covers progress that arrives without StartScan having run; the bar and Cancel then appear
    // with the first report.
    if (!m_scanning)
        ShowScanState(true);
    m_progress->setRange(0, total);
    m_progress->setValue(done);
    ShowFound(found);
    // A disabled Cancel means a cancel is pending: the bar and the findings still advance, but the
    // cancelling text must not be overwritten.
    if (m_cancel->isEnabled()) {
        m_scanStatus->setText(Qs(
            kv9::ScanStatusText(kv9::ScanState::Running, done, total, std::size_t(found.size()))));
    }
}

void OverviewWindow::ScanFinished(QList<quint8> found, bool cancelled)
{
    ShowScanState(false);
    ShowFound(found);
    // The hidden bar still holds its last value and maximum, so a search cancelled at 40 of 100 is
    // reported with those two numbers.
    m_scanStatus->setText(Qs(kv9::ScanStatusText(
        cancelled ? kv9::ScanState::Cancelled : kv9::ScanState::Finished, m_progress->value(),
        m_progress->maximum(), std::size_t(found.size()))));
    m_scanStatus->show();
}

void OverviewWindow::ShowScanState(bool scanning)
{
    m_scanning = scanning;
    m_scan->setEnabled(!scanning);
    m_progress->setVisible(scanning);
    m_cancel->setVisible(scanning);
    // Enables Cancel again for a new search after CancelScan had disabled it.
    m_cancel->setEnabled(scanning);
    if (scanning) {
        m_scanStatus->setText(QStringLiteral("搜索中…"));
        m_scanStatus->show();
    }
}

// `found` is the whole list so far, not just the new addresses, so the items are rebuilt each
// time. An address not listed before starts ticked. For example, with 3 unticked and 7 ticked, a
// report of 3, 5, 7 leaves 3 unticked and ticks 5 and 7. MarkFoundInList has to follow, as it
// supplies the texts and clears the ticks of controllers already in the table.
void OverviewWindow::ShowFound(const QList<quint8> &found)
{
    // The operator's ticks stay on the addresses already listed.
    QMap<quint8, Qt::CheckState> ticks;
    for (int i = 0; i < m_found->count(); ++i) {
        const QListWidgetItem *item = m_found->item(i);
        ticks.insert(quint8(item->data(kAddressRole).toUInt()), item->checkState());
    }
    m_found->clear();
    for (const quint8 address : found) {
        auto *item = new QListWidgetItem(m_found);
        item->setData(kAddressRole, address);
        item->setCheckState(ticks.value(address, Qt::Checked));
    }
    MarkFoundInList();
    m_found->setVisible(m_found->count() > 0);
    m_addFound->setVisible(m_found->count() > 0);
}

void OverviewWindow::MarkFoundInList()
{
    for (int i = 0; i < m_found->count(); ++i) {
        QListWidgetItem *item = m_found->item(i);
        const auto address = quint8(item->data(kAddressRole).toUInt());
        const bool listed = m_model->RowOf(address) >= 0;
        item->setText(listed ? QStringLiteral("地址 %1（已在列表中）").arg(address)
                             : QStringLiteral("地址 %1").arg(address));
        // Without ItemIsEnabled the item is greyed and cannot be clicked. If the controller is
        // later removed from the table the item is enabled again, but stays unticked until the
        // operator ticks it.
        item->setFlags(listed ? Qt::ItemIsUserCheckable
                              : Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        if (listed)
            item->setCheckState(Qt::Unchecked);
    }
}

void OverviewWindow::AddFound()
{
    std::vector<kv9::ControllerEntry> list = ToControllerVector(Entries());
    bool added = false;
    for (int i = 0; i < m_found->count(); ++i) {
        const QListWidgetItem *item = m_found->item(i);
        // The call stands to the left of || so that it runs for every ticked item; the other way
        // round, the first success would skip the rest. A refused address is passed over without a
        // message.
        if (item->checkState() == Qt::Checked && (item->flags() & Qt::ItemIsEnabled))
            added = !kv9::AddController(list, int(item->data(kAddressRole).toUInt())) || added;
    }
    // Published once for all additions, so listeners get a single ControllersEdited, and none if
    // nothing was added. The marking done by SetRows then unticks and disables the added
    // addresses.
    if (added)
        Publish(list);
}

void OverviewWindow::Refuse(const QString &title, const QString &reason)
{
    QMessageBox box(QMessageBox::Warning, title, reason, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("OverviewRefusal"));
    box.exec();
}

// The table shows the model directly, with no sorting proxy between, so this row also indexes
// m_model->Rows(). Callers must check for -1 before using it.
int OverviewWindow::CurrentRow() const
{
    const QModelIndex current = m_table->currentIndex();
    return current.isValid() ? current.row() : -1;
}
