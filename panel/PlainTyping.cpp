#include "PlainTyping.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Swallows Enter in the box and its line edit (keys reach the box, which hands them on): the box
// has no use for it, and QComboBox would act on it by matching the text against the list.
class EnterKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void MakeTypingPlain(QComboBox *box)
{
    box->setCompleter(nullptr);
    box->setInsertPolicy(QComboBox::NoInsert);
    auto *keeper = new EnterKeeper(box);
    box->installEventFilter(keeper);
    if (QLineEdit *edit = box->lineEdit())
        edit->installEventFilter(keeper);
}
