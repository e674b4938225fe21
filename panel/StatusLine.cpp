#include "StatusLine.h"

#include "MonitorWording.h"

#include <QTime>

StatusLine::StatusLine(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("StatusLine"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setIndent(4);
    setTextFormat(Qt::PlainText);
    // Others attach their menus (monitor, trend) to it.
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void StatusLine::ShowMessage(const QString &text)
{
    setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") +
            text);
}

namespace StatusText {

QString WriteOutcome(const kv9::WriteOutcome &outcome)
{
    return QString::fromStdString(kv9::WriteOutcomeText(outcome));
}

QString Link(kv9::LinkEvent event, bool wasLostBefore)
{
    return QString::fromStdString(kv9::LinkStatusText(event, wasLostBefore));
}

} // namespace StatusText
