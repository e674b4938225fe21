#include "StatusLine.h"

#include "LineEngine.h"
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
        if (!(event == kv9::LinkEvent::Lost && PortLossShown))
            ShowMessage(StatusText::Link(event, LinkWasLost));
        if (event == kv9::LinkEvent::Back)
            PortLossShown = false;
        if (event == kv9::LinkEvent::Lost)
            LinkWasLost = true;
    });
    connect(line, &LineEngine::PortLost, this, [this](const QString &name, const QString &reason) {
        ShowMessage(PortText::Lost(name, reason));
        PortLossShown = true;
    });
    connect(line, &LineEngine::PortBack, this,
            [this](const QString &name) { ShowMessage(PortText::Back(name)); });
    connect(line, &LineEngine::WaitingStopped, this,
            [this](const QString &name) { ShowMessage(PortText::WaitingStopped(name)); });
}

namespace StatusText {

QString WriteOutcome(const kv9::WriteOutcome &outcome)
{
    const QString reg = QString::number(outcome.Register);
    switch (outcome.End) {
    case kv9::WriteEnd::Confirmed:
        return QStringLiteral("写入已确认：寄存器 %1 = %2").arg(reg).arg(outcome.Value);
    case kv9::WriteEnd::Refused:
        return QStringLiteral("写入被拒绝：寄存器 %1，异常码 %2")
            .arg(reg, QString::number(outcome.Code, 16).rightJustified(2, u'0').toUpper());
    case kv9::WriteEnd::NoAnswer:
        return QStringLiteral("写入无应答：寄存器 %1 = %2").arg(reg).arg(outcome.Value);
    case kv9::WriteEnd::NotSent:
        break;
    }
    QString why;
    switch (outcome.Reason) {
    case kv9::NotSentReason::CommunicationOff:
        why = QStringLiteral("未勾选“通讯”");
        break;
    case kv9::NotSentReason::PortClosed:
        why = QStringLiteral("串口未打开");
        break;
    case kv9::NotSentReason::InvalidAddress:
        why = QStringLiteral("从站地址无效");
        break;
    case kv9::NotSentReason::OutOfRange:
        why = QStringLiteral("数值超出寄存器范围");
        break;
    case kv9::NotSentReason::None:
        break;
    }
    return QStringLiteral("写入未发送：寄存器 %1，%2").arg(reg, why);
}

QString Link(kv9::LinkEvent event, bool wasLostBefore)
{
    switch (event) {
    case kv9::LinkEvent::Lost:
        return QStringLiteral("通讯中断：连续 %1 个周期无有效应答，显示的数值不再更新")
            .arg(kv9::TicksToLinkLost);
    case kv9::LinkEvent::Back:
        return wasLostBefore ? QStringLiteral("通讯恢复") : QStringLiteral("通讯已建立");
    case kv9::LinkEvent::None:
        break;
    }
    return {};
}

} // namespace StatusText
