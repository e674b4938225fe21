#pragma once

// "控制器总览": every controller kept for the line in one table (ControllerTableModel), with the
// operator's edits of the list (add by address, remove, rename in place) and a search of the line
// for controllers that answer. The window decides nothing about the line: it asks (ScanRequested,
// ShowRequested), tells the list as edited (ControllersEdited), and shows what it is given
// (SetRows, ScanProgress, ScanFinished).

#include "ControllerEntries.h"
#include "OverviewRow.h"

#include <QList>
#include <QWidget>

#include <vector>

class ControllerTableModel;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableView;

class OverviewWindow : public QWidget
{
    Q_OBJECT

public:
    explicit OverviewWindow(QWidget *parent = nullptr);

    ControllerTableModel *Model() const { return m_model; }
    QTableView *Table() const { return m_table; }
    // The controllers as the table lists them, in its order.
    QList<kv9::ControllerEntry> Entries() const;
    bool Scanning() const { return m_scanning; }

    // Adds the controller under its default name, as 添加 does once an address is chosen, and
    // emits ControllersEdited; a refused address is told in a message box and changes nothing.
    bool AddController(int address);

public slots:
    void SetRows(std::vector<kv9::OverviewRow> rows);
    // A search under way: `done` of `total` addresses asked, `found` those that answered so far.
    void ScanProgress(int done, int total, QList<quint8> found);
    void ScanFinished(QList<quint8> found, bool cancelled);

signals:
    // The list after each edit of the operator's, in address order.
    void ControllersEdited(QList<kv9::ControllerEntry> controllers);
    // Double-click or Enter on a row: show that controller on the panel.
    void ShowRequested(quint8 address);
    void ScanRequested();
    void ScanCancelled();

private:
    void AskAddress();
    void RemoveCurrent();
    void RenameCurrent();
    void StartScan();
    void CancelScan();
    void AddFound();
    // The table takes the edited list at once (a new controller as a row with nothing known yet),
    // and the list goes out.
    void Publish(const std::vector<kv9::ControllerEntry> &list);
    void ShowFound(const QList<quint8> &found);
    // Found addresses already in the list cannot be checked again.
    void MarkFoundInList();
    void ShowScanState(bool scanning);
    void Refuse(const QString &title, const QString &reason);
    int CurrentRow() const;

    ControllerTableModel *m_model;
    QTableView *m_table;
    QPushButton *m_add;
    QPushButton *m_remove;
    QPushButton *m_rename;
    QPushButton *m_scan;
    QPushButton *m_cancel;
    QProgressBar *m_progress;
    QLabel *m_scanStatus;
    QListWidget *m_found;
    QPushButton *m_addFound;
    bool m_scanning = false;
};
