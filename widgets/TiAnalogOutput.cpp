/*
 * Wraps a line editor in a bevel and keeps the held value apart from the text being typed. Typing
 * only sets m_typed; Return, Enter, the Apply action or losing the focus runs acceptTyped, which
 * parses, limits and stores the number and emits OnChange if it differs. Escape, setValue and
 * other calls that end in showValue discard the typed text. The editor's mouse, key, menu and
 * focus events are seen first by eventFilter, which decides what the editor still receives.
 */
#include "TiAnalogOutput.h"

#include "EntryText.h"
#include "ValueText.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

namespace {

// Matches the two-pixel frame qDrawWinPanel draws; a smaller inset would let the editor cover part
// of the bevel.
constexpr int kBevel = 2;

} // namespace

TiAnalogOutput::TiAnalogOutput(QWidget *parent)
    : QWidget(parent), m_backGroundColor(palette().color(QPalette::Base)),
      m_editor(new QLineEdit(this)), m_applyAction(new QAction(tr("Apply"), this))
{
    // The bevel and the editor's own fill cover every pixel, so a new value repaints the editor
    // alone, not this box and the panel behind it as well.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_editor->setAutoFillBackground(true);
    m_editor->setFrame(false);
    m_editor->setAlignment(Qt::AlignCenter);
    m_editor->setTextMargins(0, 0, 0, 0);
    m_editor->installEventFilter(this);
    setFocusProxy(m_editor);
    setFocusPolicy(Qt::StrongFocus);

    m_applyAction->setObjectName(QStringLiteral("Apply"));

    // textEdited reports edits by the user but not setText, so showValue can rewrite the editor
    // without marking it as typed.
    connect(m_editor, &QLineEdit::textEdited, this, [this] { m_typed = true; });
    connect(m_applyAction, &QAction::triggered, this, &TiAnalogOutput::acceptTyped);

    applyLook();
    showValue();
}

double TiAnalogOutput::clamped(double value) const
{
    // A single limit of 0 still counts: with 0 and 100, -5 becomes 0 and 120 becomes 100. The
    // minimum is applied last, so it wins if the limits are crossed: with minimum 50 and maximum
    // 10, 30 goes to 10 and then to 50.
    if (m_valueMin == 0.0 && m_valueMax == 0.0)
        return value; // both limits 0: no range at all
    if (value > m_valueMax)
        value = m_valueMax;
    if (value < m_valueMin)
        value = m_valueMin;
    return value;
}

void TiAnalogOutput::setValue(double value)
{
    // Emits no OnChange, so a value set by the program is not reported as an operator's entry.
    value = clamped(value);
    // Only the editor repaints: the bevel drawn here does not depend on the value.
    if (value != m_value)
        m_value = value;
    // Also for an unchanged value: whatever the operator typed gives way to the value.
    showValue();
}

void TiAnalogOutput::setPrecision(int precision)
{
    if (precision == m_precision)
        return;
    m_precision = precision;
    showValue();
    update();
}

void TiAnalogOutput::setUnitsText(const QString &unitsText)
{
    if (unitsText == m_unitsText)
        return;
    m_unitsText = unitsText;
    showValue();
    update();
}

void TiAnalogOutput::setValueMin(double valueMin)
{
    if (valueMin == m_valueMin)
        return;
    // The held value is not limited again here; the new limit applies from the next setValue or
    // accepted entry.
    m_valueMin = valueMin;
    update();
}

void TiAnalogOutput::setValueMax(double valueMax)
{
    if (valueMax == m_valueMax)
        return;
    m_valueMax = valueMax;
    update();
}

void TiAnalogOutput::setFontColor(const QColor &fontColor)
{
    if (fontColor == m_fontColor)
        return;
    m_fontColor = fontColor;
    applyLook();
    update();
}

void TiAnalogOutput::setBackGroundColor(const QColor &backGroundColor)
{
    if (backGroundColor == m_backGroundColor)
        return;
    m_backGroundColor = backGroundColor;
    applyLook();
    update();
}

QString TiAnalogOutput::text() const { return m_editor->text(); }

void TiAnalogOutput::setText(const QString &text)
{
    if (text != m_editor->text())
        m_editor->setText(text);
}

QSize TiAnalogOutput::sizeHint() const { return {57, 21}; }

void TiAnalogOutput::setUnknown(bool unknown)
{
    if (unknown == m_unknown)
        return;
    m_unknown = unknown;
    showValue();
}

void TiAnalogOutput::showValue()
{
    // Cleared even when the text already matches, since the editor then holds nothing left to
    // accept.
    m_typed = false;
    const QString shown = m_unknown ? QString::fromLatin1(UnknownValueText)
                                    : FormatValueText(m_value, m_precision, m_unitsText);
    if (shown != m_editor->text())
        m_editor->setText(shown);
}

void TiAnalogOutput::acceptTyped()
{
    // For example, 12.34 shown with one decimal reads 12.3, and merely leaving the box would
    // otherwise change the value.
    if (!m_typed)
        return; // nothing typed: keep Value's full precision rather than re-reading the text
    const std::optional<double> value = ParseEntryText(m_editor->text(), QLocale(), m_unitsText);
    if (!value) {
        showValue(); // not a number: back to the value held, silently
        return;
    }
    const double accepted = clamped(*value);
    // Compared after limiting: with a maximum of 100 already held, typing 150 restores the text
    // 100 and emits nothing.
    const bool changed = accepted != m_value;
    m_value = accepted;
    showValue();
    // Emitted last, so a handler reads the new value and may call setValue itself. As m_typed is
    // already cleared, the focus loss that follows a Return does not report the entry again.
    if (changed)
        emit OnChange();
}

void TiAnalogOutput::revertTyped() { showValue(); }

bool TiAnalogOutput::keyPassesFilter(const QString &typed) const
{
    // One refused character rejects the whole key text, while empty text, as from arrow keys,
    // passes. Only single characters are judged, not their place, so "1-2" can be typed and is
    // left for ParseEntryText to refuse.
    const QLocale locale;
    for (const QChar c : typed) {
        if (!c.isPrint())
            continue; // editing and shortcut keys carry control characters
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            continue;
        if (c == QLatin1Char('-') || QString(c) == locale.negativeSign())
            continue;
        if (m_precision != 0 && QString(c) == locale.decimalPoint())
            continue;
        return false;
    }
    return true;
}

void TiAnalogOutput::showContextMenu(const QPoint &globalPos)
{
    QMenu *menu = m_editor->createStandardContextMenu();
    // Each request creates a new menu, which has to delete itself because popup returns at once.
    // The Apply action belongs to this widget and so outlives it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    menu->addAction(m_applyAction);
    menu->popup(globalPos);
}

void TiAnalogOutput::applyLook()
{
    QPalette pal = m_editor->palette();
    // The disabled group is left alone, so a disabled box keeps the palette's own colours.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, m_backGroundColor);
        pal.setColor(group, QPalette::Window, m_backGroundColor);
        pal.setColor(group, QPalette::Text, m_fontColor);
    }
    m_editor->setPalette(pal);

    // Starts from this widget's font, not the editor's, which is why a font change here has to run
    // applyLook again.
    QFont bold = font();
    bold.setBold(true);
    m_editor->setFont(bold);
}

bool TiAnalogOutput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_editor)
        return QWidget::eventFilter(watched, event);

    // Returning true keeps the event from the editor; false lets it act as usual after the signal
    // has been emitted.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton)
            m_rightButtonDown = true;
        emit OnMouseDown(mouse->button());
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Emitted before a postponed menu opens, so listeners get the release first.
        emit OnMouseUp(mouse->button());
        if (mouse->button() == Qt::RightButton) {
            m_rightButtonDown = false;
            if (m_menuOnRelease) {
                m_menuOnRelease = false;
                showContextMenu(mouse->globalPosition().toPoint());
            }
        }
        break;
    }
    case QEvent::ContextMenu: {
        // Where the platform asks for the menu on the press, it opens on the release instead,
        // so the menu does not swallow the release that OnMouseUp reports.
        const auto *request = static_cast<QContextMenuEvent *>(event);
        // A request from the keyboard, or one arriving after the release, has no release to wait
        // for and opens the menu at once.
        if (request->reason() == QContextMenuEvent::Mouse && m_rightButtonDown)
            m_menuOnRelease = true;
        else
            showContextMenu(request->globalPos());
        return true;
    }
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Accepted here and withheld from the editor, so its own handling of Return does not
            // run as well.
            acceptTyped();
            return true;
        case Qt::Key_Escape:
            revertTyped();
            return true;
        default:
            // Shortcuts (select all, copy, paste) are not typing and pass unfiltered.
            if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
                !keyPassesFilter(key->text()))
                return true;
            break;
        }
        break;
    }
    case QEvent::FocusOut:
        // Opening the context menu takes the focus for a moment; its "Apply" decides then.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            acceptTyped();
        break;
    default:
        break;
    }
    return false;
}

void TiAnalogOutput::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QBrush fill(m_backGroundColor);
    qDrawWinPanel(&p, rect(), palette(), true, &fill);
}

void TiAnalogOutput::resizeEvent(QResizeEvent *event)
{
    // At the suggested size of 57 by 21 this leaves the editor 53 by 17.
    m_editor->setGeometry(rect().adjusted(kBevel, kBevel, -kBevel, -kBevel));
    QWidget::resizeEvent(event);
}

void TiAnalogOutput::changeEvent(QEvent *event)
{
    // The editor's own font change is not delivered here, so applyLook does not trigger itself.
    if (event->type() == QEvent::FontChange)
        applyLook();
    QWidget::changeEvent(event);
}

void TiAnalogOutput::mousePressEvent(QMouseEvent *event)
{
    // Handles presses on the bevel, outside the editor; those on the editor are signalled from
    // eventFilter. Accepting the event stops it from travelling on to the parent.
    emit OnMouseDown(event->button());
    event->accept();
}

void TiAnalogOutput::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit OnMouseDown(event->button());
    event->accept();
}

void TiAnalogOutput::mouseReleaseEvent(QMouseEvent *event)
{
    emit OnMouseUp(event->button());
    event->accept();
}
