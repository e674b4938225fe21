/*
 * Turns the line engine's signals into one timestamped line of text, each message replacing the
 * one before. Watch makes the connections, and two flags kept between signals decide whether a
 * link loss is shown and how a link event is worded.
 */
#include "StatusLine.h"

#include "LineEngine.h"
#include "MonitorWording.h"
#include "PortTexts.h"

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

void StatusLine::Watch(LineEngine *line)
{
    connect(line, &LineEngine::WriteFinished, this,
            [this](const kv9::WriteOutcome &outcome, kv9::Millis) {
                ShowMessage(StatusText::WriteOutcome(outcome));
            });
    connect(line, &LineEngine::LinkChanged, this, [this](kv9::LinkEvent event, kv9::Millis) {
        // After PortLost, a Lost event would overwrite the port's name and reason, so it is
        // dropped.
        if (!(event == kv9::LinkEvent::Lost && PortLossShown))
            ShowMessage(StatusText::Link(event, LinkWasLost));
        if (event == kv9::LinkEvent::Back)
            PortLossShown = false;
        // Set after the wording above, so the first loss still passes false; a loss that was not
        // shown counts too.
        if (event == kv9::LinkEvent::Lost)
            LinkWasLost = true;
    });
    connect(line, &LineEngine::PortLost, this, [this](const QString &name, const QString &reason) {
        ShowMessage(PortText::Lost(name, reason));
        PortLossShown = true;
    });
    // PortLossShown stays set here: a reopened port proves nothing about the link, so only
    // LinkEvent::Back clears it.
    connect(line, &LineEngine::PortBack, this,
            [this](const QString &name) { ShowMessage(PortText::Back(name)); });
    connect(line, &LineEngine::WaitingStopped, this,
            [this](const QString &name) { ShowMessage(PortText::WaitingStopped(name)); });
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
