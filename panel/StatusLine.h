#pragma once

#include "PollCycle.h"

#include <QLabel>
#include <QString>

class LineEngine;

// The line beneath the panel that says how the last write ended and when the link was lost or
// came back. It only ever shows the latest message, with the time it happened; it never asks
// anything, so the operator keeps working.
class StatusLine : public QLabel
{
    Q_OBJECT

public:
    static constexpr int LineHeight = 20;

    explicit StatusLine(QWidget *parent = nullptr);

    void ShowMessage(const QString &text);
    // Says what the line does: how writes end, the link lost and back, the port lost, back and
    // no longer awaited.
    void Watch(LineEngine *line);

private:
    // The link was lost once since start-up: its return is news of a return.
    bool LinkWasLost = false;
    // The line told of a lost port and no good reply has come since: a link that counts out
    // meanwhile is no news.
    bool PortLossShown = false;
};

// The status line's wording, as QString. The texts themselves are the monitor's
// (WriteOutcomeText and LinkStatusText in monitor/MonitorWording.h), one source for both.
namespace StatusText {
QString WriteOutcome(const kv9::WriteOutcome &outcome);
QString Link(kv9::LinkEvent event, bool wasLostBefore);
} // namespace StatusText
