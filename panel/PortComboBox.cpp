#include "PortComboBox.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>

namespace {

// QLineEdit keeps this much space between its contents rectangle and the text.
constexpr int kLineEditTextMargin = 2;

QStringList NamesOf(const QList<PortOffer> &offers)
{
    QStringList names;
    for (const PortOffer &offer : offers)
        names.append(offer.name);
    return names;
}

} // namespace

QString PortToolTip(const PortOffer &offer)
{
    const QString summary = PortSummary(offer);
    return summary.isEmpty() ? offer.name : offer.name + QLatin1Char('\n') + summary;
}

PortComboBox::PortComboBox(QWidget *parent) : QComboBox(parent)
{
    // The plain item delegate honours the view's elide mode; the menu-like default does not.
    setItemDelegate(new QStyledItemDelegate(this));
    view()->setTextElideMode(Qt::ElideMiddle);
    connect(this, &QComboBox::currentTextChanged, this, &PortComboBox::UpdateToolTip);
}

void PortComboBox::SetPortSource(std::function<QList<PortOffer>()> source)
{
    m_source = std::move(source);
}

void PortComboBox::RefreshList()
{
    if (m_source)
        SetOffers(m_source());
}

void PortComboBox::SetOffers(const QList<PortOffer> &offers)
{
    // Blocked, because clear() and addItem() move the current text through other values on the
    // way, and each would reach the change handler.
    const QSignalBlocker quiet(this);
    const QString text = currentText();
    QLineEdit *edit = lineEdit();
    const int cursor = edit ? edit->cursorPosition() : 0;

    if (NamesOf(offers) != NamesOf(m_offers) || count() != offers.size()) {
        clear();
        for (const PortOffer &offer : offers)
            addItem(offer.name);
        setCurrentIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
        if (currentText() != text)
            setEditText(text);
        if (edit)
            edit->setCursorPosition(cursor);
    }
    for (int i = 0; i < offers.size(); ++i)
        setItemData(i, PortToolTip(offers[i]), Qt::ToolTipRole);
    m_offers = offers;
    UpdateToolTip();
}

void PortComboBox::showPopup()
{
    RefreshList();
    QComboBox::showPopup();
    QWidget *popup = view()->window();
    const int widest = qMax(width(), PopupMaxWidth);
    if (popup != window() && popup->width() > widest)
        popup->resize(widest, popup->height());
}

void PortComboBox::UpdateToolTip()
{
    const QString text = currentText();
    for (const PortOffer &offer : std::as_const(m_offers)) {
        if (offer.name == text) {
            setToolTip(PortToolTip(offer));
            return;
        }
    }
    setToolTip(text);
}

void PortComboBox::showEvent(QShowEvent *event)
{
    // The line edit exists once the box is editable; it is watched for its painting only.
    if (!m_editWatched && lineEdit()) {
        lineEdit()->installEventFilter(this);
        m_editWatched = true;
    }
    QComboBox::showEvent(event);
}

bool PortComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit() && event->type() == QEvent::Paint && !hasFocus() && PaintElided())
        return true;
    return QComboBox::eventFilter(watched, event);
}

// Draws the line edit's text elided in the middle when it does not fit; returns false when it
// fits, and the line edit then paints itself as ever.
bool PortComboBox::PaintElided()
{
    QLineEdit *edit = lineEdit();
    QStyleOptionFrame panel;
    panel.initFrom(edit);
    panel.rect = edit->rect();
    panel.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, edit)
                         : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    panel.features = QStyleOptionFrame::None;

    const QRect contents = edit->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &panel, edit)
                               .marginsRemoved(edit->textMargins());
    const QFontMetrics metrics = edit->fontMetrics();
    // Where QLineEdit puts a line of text that fits, so that the name's head stays in place.
    const QRect line(contents.x() + kLineEditTextMargin,
                     contents.y() + (contents.height() - metrics.height() + 1) / 2,
                     contents.width() - 2 * kLineEditTextMargin, metrics.height());
    const QString text = edit->text();
    if (metrics.horizontalAdvance(text) <= line.width())
        return false;

    QPainter painter(edit);
    edit->style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, edit);
    painter.setClipRect(contents);
    painter.setPen(edit->palette().color(QPalette::Text));
    painter.drawText(line, Qt::AlignLeft | Qt::AlignTop,
                     metrics.elidedText(text, Qt::ElideMiddle, line.width()));
    return true;
}
