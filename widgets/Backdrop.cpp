#include "Backdrop.h"

#include <QEvent>
#include <QFrame>
#include <QPainter>

namespace {

// A panel that draws nothing inside its contents but the fill of its background role.
bool isPlainPanel(const QWidget &w)
{
    const QMetaObject *kind = w.metaObject();
    return kind == &QFrame::staticMetaObject || kind == &QWidget::staticMetaObject;
}

// True when one of `panel`'s children overlaps `area` (panel coordinates).
bool childOverlaps(const QWidget &panel, const QRect &area)
{
    for (const QObject *child : panel.children()) {
        if (!child->isWidgetType())
            continue;
        if (static_cast<const QWidget *>(child)->geometry().intersects(area))
            return true;
    }
    return false;
}

} // namespace

Backdrop::Backdrop(QWidget *widget) : QObject(widget), m_widget(widget)
{
    widget->installEventFilter(this);
}

std::optional<QColor> Backdrop::flatFill(const QWidget &panel)
{
    if (!isPlainPanel(panel) || !panel.autoFillBackground())
        return std::nullopt;
    const QBrush &brush = panel.palette().brush(panel.backgroundRole());
    if (brush.style() != Qt::SolidPattern || !brush.isOpaque())
        return std::nullopt;
    return brush.color();
}

void Backdrop::refresh()
{
    m_source = nullptr;
    QWidget *parent = m_widget->parentWidget();
    if (parent && !m_widget->isWindow()) {
        const QRect area = m_widget->geometry();
        // The siblings beneath, nearest first: the first that overlaps must hold the whole area.
        const QObjectList &siblings = parent->children();
        QWidget *beneath = parent;
        for (qsizetype i = siblings.indexOf(m_widget) - 1; i >= 0; --i) {
            auto *sibling = qobject_cast<QWidget *>(siblings.at(i));
            if (sibling && !sibling->isWindow() && sibling->geometry().intersects(area)) {
                beneath = sibling;
                break;
            }
        }
        const QRect local =
            beneath == parent ? area : area.translated(-beneath->geometry().topLeft());
        const bool clear = beneath == parent || !childOverlaps(*beneath, local);
        if (clear && beneath->contentsRect().contains(local) && flatFill(*beneath))
            m_source = beneath;
    }
    m_widget->setAttribute(Qt::WA_OpaquePaintEvent, m_source != nullptr);
}

void Backdrop::paint(QPainter &painter) const
{
    if (!m_source)
        return;
    // Read now, so a new palette on the panel shows at the next paint.
    if (const std::optional<QColor> fill = flatFill(*m_source))
        painter.fillRect(m_widget->rect(), *fill);
}

bool Backdrop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget) {
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
        case QEvent::PaletteChange:
        case QEvent::Show:
            refresh();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
