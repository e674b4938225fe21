#pragma once

// The monitor's lines: Qt's plain text view, read-only, one block a line, at most a bound of
// lines. Each line is laid out once, when it comes in; Qt scrolls, follows the end, selects and
// copies (its context menu, Ctrl+A, Ctrl+C).

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTextBlock>

class MonitorLineView : public QPlainTextEdit
{
    Q_OBJECT
    // For those who see the view through QObject only (the plugin is loaded at run time).
    Q_PROPERTY(QString text READ Text)

public:
    explicit MonitorLineView(int maxLines, QWidget *parent = nullptr);

    // Adds the lines at the end; beyond the bound the oldest go. Follows the end when the view
    // shows the end; otherwise the lines shown stay where they are (unless they are among the
    // ones that go).
    void Append(const QStringList &lines);

    int MaxLines() const { return maximumBlockCount(); }
    int LineCount() const;
    QString Line(int index) const;
    // All lines, joined by line ends.
    QString Text() const { return toPlainText(); }
    // Index of the top line shown.
    int FirstShown() const { return firstVisibleBlock().blockNumber(); }
    // Whether the last line is shown.
    bool EndShown() const;
};
