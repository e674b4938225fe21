#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class QPainter;

// What shows through the corners of a round or open instrument. A widget that does not cover its
// rectangle makes every change of its own repaint the widget behind it too. Where the rectangle
// lies wholly on one plain panel filled with one solid colour (a QFrame or QWidget drawing
// nothing there but its fill), the instrument paints that colour under itself and is marked
// opaque, so a change repaints it alone. The look does not change: the same colour is under the
// antialiased edges either way. Anywhere else (a frame line, a label or any sibling widget
// beneath, hidden ones included) it stays see-through.
//
// Installed as an event filter on the widget; it decides again whenever the widget is polished,
// moved, resized, restacked, reparented or given a new palette.
class Backdrop : public QObject
{
public:
    explicit Backdrop(QWidget *widget);

    // Fills the widget's rectangle with the colour beneath it, when there is one.
    void paint(QPainter &painter) const;
    // The plain panel under the widget, if any.
    const QWidget *source() const { return m_source; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    static std::optional<QColor> flatFill(const QWidget &panel);

    QWidget *m_widget;
    QPointer<QWidget> m_source;
};
