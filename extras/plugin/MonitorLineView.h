#pragma once

// The monitor's lines: a bounded list model and Qt's list view over it. Every line is one item of
// the same height, so the view lays out and draws only what it shows; Qt gives the scroll bars,
// the selection and the copy.

#include <QAbstractListModel>
#include <QFont>
#include <QListView>
#include <QString>
#include <QStringList>

#include <deque>

class MonitorLineModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit MonitorLineModel(int maxLines, QObject *parent = nullptr);

    // Adds the lines at the end and drops the oldest beyond the bound; returns how many went.
    int Append(const QStringList &lines);
    void Clear();

    int MaxLines() const { return m_maxLines; }
    int LineCount() const { return int(m_lines.size()); }
    const QString &Line(int row) const { return m_lines[std::size_t(row)]; }
    // All lines, joined by line ends.
    QString Text() const;

    // The font the view draws with and the room it leaves beside a line's text: every line is
    // given the widest line's width, since a view of items of one size takes that size from a
    // single item.
    void SetMetrics(const QFont &font, int padding);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    int Measure(const QString &line) const;

    int m_maxLines;
    std::deque<QString> m_lines;
    std::deque<int> m_widths;
    int m_widest = 0;
    QFont m_font;
    int m_padding = 0;
    int m_lineHeight = 1;
};

class MonitorLineView : public QListView
{
    Q_OBJECT
    // For those who see the view through QObject only (the plugin is loaded at run time).
    Q_PROPERTY(QString text READ Text)

public:
    explicit MonitorLineView(int maxLines, QWidget *parent = nullptr);

    // Follows the end when the view shows the end; otherwise the lines shown stay where they are
    // (unless they are among the ones dropped).
    void Append(const QStringList &lines);
    void Clear();

    MonitorLineModel *Lines() const { return m_model; }
    QString Text() const { return m_model->Text(); }
    // The selected lines in their order, joined by line ends.
    QString SelectedText() const;
    // Row of the top line shown; -1 when there is none.
    int FirstShown() const;
    // Whether the last line is shown whole.
    bool EndShown() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void UpdateMetrics();

    MonitorLineModel *m_model;
};
