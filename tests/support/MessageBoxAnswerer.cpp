/*
 * Catches each message box of the application as it shows, through an event filter on qApp, and
 * answers it from a timer after the hold time, keeping its texts for the test.
 */
#include "MessageBoxAnswerer.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

MessageBoxAnswerer::MessageBoxAnswerer(std::chrono::milliseconds hold) : m_hold(hold)
{
    qApp->installEventFilter(this);
}

MessageBoxAnswerer::~MessageBoxAnswerer()
{
    qApp->removeEventFilter(this);
}

bool MessageBoxAnswerer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        if (auto *box = qobject_cast<QMessageBox *>(watched)) {
            // Answered from the box's own event loop, once show() has returned into it.
            QPointer<MessageBoxAnswerer> self(this);
            // The box is the timer's context: if it is destroyed during the hold, the call is
            // dropped.
            QTimer::singleShot(m_hold, box, [self, box] {
                if (self)
                    self->Answer(box);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void MessageBoxAnswerer::Answer(QMessageBox *box)
{
    if (!box->isVisible())
        return;
    ++m_answered;
    m_text = box->text();
    m_reason = box->informativeText();
    if (m_look)
        m_look(*box);
    // Without an OK button the box is rejected, so that it closes anyway.
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}
