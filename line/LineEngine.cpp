#include "LineEngine.h"

#include "Frames.h"
#include "Writes.h"

#include <QThread>
#include <QTimer>

namespace {

// The fixed pauses after sending hold up the engine's thread on purpose: a reply cannot be
// handled before its request has left, and the controller needs the gap after a write.
constexpr unsigned long kPauseAfterReadMs = 5;
constexpr unsigned long kPauseAfterWriteMs = 40;

} // namespace

LineEngine::LineEngine(QObject *parent)
    : QObject(parent), Comm1(new TComm(this)), Timer1(new QTimer(this)),
      PortRetry(new QTimer(this)), TypedName(Comm1->CommName())
{
    Uptime.start();
    Clock = [this] { return kv9::Millis(Uptime.elapsed()); };
    Pause = [](unsigned long ms) { QThread::msleep(ms); };

    Comm1->setObjectName(QStringLiteral("Comm1"));
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(PollIntervalMs);
    PortRetry->setObjectName(QStringLiteral("PortRetry"));
    PortRetry->setInterval(PortRetryMs);

    connect(Timer1, &QTimer::timeout, this, &LineEngine::PollTick);
    connect(PortRetry, &QTimer::timeout, this, &LineEngine::RetryTick);
    connect(Comm1, &TComm::OnReceiveData, this,
            [this](QObject *, const char *buffer, quint16 length) { Receive(buffer, length); });
    connect(Comm1, &TComm::OnLineFailed, this, &LineEngine::LineFailed);
    // The poll clock runs from the start whether or not the port is open: a tick with nothing to
    // send still counts towards a lost link and darkens the lamp.
    Timer1->start();
}

LineEngine::~LineEngine() = default;

void LineEngine::ApplyLamp(kv9::LinkLamp lamp)
{
    if (lamp != kv9::LinkLamp::Unchanged)
        emit LinkLampSet(lamp == kv9::LinkLamp::Lit);
}

void LineEngine::ReportLink(kv9::LinkEvent event, kv9::Millis at)
{
    if (event != kv9::LinkEvent::None)
        emit LinkChanged(event, at);
}

void LineEngine::ReportWrite(const kv9::WriteOutcome &outcome)
{
    emit WriteFinished(outcome, Now());
}

void LineEngine::EnablePolling()
{
    // Starting a running QTimer would restart its period.
    if (!Timer1->isActive())
        Timer1->start();
}

void LineEngine::PollTick()
{
    // A clock of its own would wake the thread a second time every period for nothing.
    if (ExpiryOnPollClock)
        ExpiryTick();
    const kv9::Millis now = Now();
    const kv9::PollDecision decision = kv9::Timer1Tick(Panel, CommunicationOn, Address, now);
    ApplyLamp(decision.Lamp);
    ReportLink(decision.Link, now);
    emit PollTickDone(decision, now);
    if (decision.Send)
        SendRead(decision);
}

void LineEngine::SendReadRequest(std::uint8_t start, std::uint8_t count)
{
    const auto phase = kv9::BlockOfStart(start);
    if (!phase || !Address)
        return;
    kv9::PollDecision decision;
    decision.Send = true;
    decision.Phase = *phase;
    decision.Start = start;
    decision.Count = count;
    decision.Address = *Address;
    SendRead(decision);
}

void LineEngine::SendRead(const kv9::PollDecision &decision)
{
    const kv9::Frame frame = kv9::BuildReadRequest(decision.Address, decision.Start, decision.Count);
    const kv9::Millis now = Now();
    // Only a read the port took can be answered; one it refused is owed nothing.
    if (Comm1->WriteCommData(reinterpret_cast<const char *>(frame.data()),
                             static_cast<quint16>(frame.size()))) {
        kv9::ReadSent(Panel, decision.Phase, decision.Address, now);
        emit ReadRequestSent(frame, decision.Phase, now);
    }
    Pause(kPauseAfterReadMs);
}

void LineEngine::Receive(const char *buffer, quint16 length)
{
    const kv9::Millis now = Now();
    const kv9::ReceiveOutcome outcome = kv9::Comm1Receive(
        Panel, reinterpret_cast<const std::uint8_t *>(buffer), length, now);
    ApplyLamp(outcome.Lamp);
    emit DeliveryJudged(QByteArray(buffer, length), outcome, now);
    for (const kv9::Piece &piece : outcome.Pieces) {
        if (piece.Kind == kv9::PieceKind::Stored && piece.Phase)
            emit BlockStored(*piece.Phase, std::uint8_t(buffer[piece.Offset]), now);
    }
    ReportLink(outcome.Link, now);
    if (outcome.WriteEnded)
        ReportWrite(*outcome.WriteEnded);
}

void LineEngine::IssueWrite(std::uint8_t reg, double value)
{
    const kv9::WriteDecision decision =
        kv9::IssueWrite(Panel, reg, value, CommunicationOn, Address);
    if (decision.Send) {
        SendWrite(decision.Bytes);
        return;
    }
    kv9::WriteOutcome outcome{kv9::WriteEnd::NotSent, reg, 0, 0, decision.Reason};
    outcome.Value = static_cast<std::uint16_t>(Panel.WriteValue.Hi << 8 | Panel.WriteValue.Lo);
    ReportWrite(outcome);
}

void LineEngine::SendWriteRequest()
{
    if (!Address) {
        ReportWrite({kv9::WriteEnd::NotSent, Panel.WriteRegister,
                     static_cast<std::uint16_t>(Panel.WriteValue.Hi << 8 | Panel.WriteValue.Lo),
                     0, kv9::NotSentReason::InvalidAddress});
        return;
    }
    SendWrite(kv9::WriteRequestFrame(Panel, *Address));
}

void LineEngine::SendWrite(const kv9::Frame &frame)
{
    const kv9::Millis now = Now();
    if (Comm1->WriteCommData(reinterpret_cast<const char *>(frame.data()),
                             static_cast<quint16>(frame.size()))) {
        kv9::WriteSent(Panel, frame, now);
        emit WriteRequestSent(frame, now);
    } else {
        ReportWrite({kv9::WriteEnd::NotSent, frame[3],
                     static_cast<std::uint16_t>(frame[4] << 8 | frame[5]), 0,
                     kv9::NotSentReason::PortClosed});
    }
    Pause(kPauseAfterWriteMs);
}

void LineEngine::ExpiryTick()
{
    if (const auto expired = kv9::ExpirePendingWrite(Panel))
        ReportWrite(*expired);
}

void LineEngine::ExpireOnPollClock()
{
    ExpiryOnPollClock = true;
}

void LineEngine::Open()
{
    // An open asked for while a lost port is awaited ends the waiting; this open is the
    // caller's own, with its error.
    if (WaitingForPort()) {
        const QString name = LostName;
        StopWaiting();
        emit WaitingStopped(name);
    }
    Comm1->setCommName(TypedName);
    Comm1->StartComm();
    OpenedName = TypedName;
    emit PortOpened(OpenedName);
}

void LineEngine::Close()
{
    StopWaiting();
    if (!Comm1->isOpen())
        return;
    Comm1->StopComm();
    emit PortClosed();
}

void LineEngine::LineFailed(const QString &reason)
{
    if (!Comm1->isOpen())
        return;
    // A dead line is never shown as open: closed at once, and tried again every second.
    // Reads still owed stay owed, as at a close.
    Comm1->StopComm();
    emit LinkLampSet(false);
    LostName = OpenedName;
    emit PortLost(LostName, reason);
    PortRetry->start();
}

void LineEngine::RetryTick()
{
    if (!WaitingForPort() || Comm1->isOpen()) {
        StopWaiting();
        return;
    }
    // The lost name, whatever was typed meanwhile: a new name waits for an open of its own.
    Comm1->setCommName(LostName);
    try {
        Comm1->StartComm();
    } catch (const ECommsError &) {
        // Quietly: the device is not back yet.
        return;
    }
    const QString name = LostName;
    StopWaiting();
    OpenedName = name;
    emit PortBack(name);
}

void LineEngine::StopWaiting()
{
    PortRetry->stop();
    LostName.clear();
}
