#include "LineEngine.h"

#include "Frames.h"
#include "Writes.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The fixed pauses after sending hold up the engine's thread on purpose: a reply cannot be
// handled before its request has left, and the controller needs the gap after a write.
constexpr unsigned long kPauseAfterReadMs = 5;
constexpr unsigned long kPauseAfterWriteMs = 40;

} // namespace

LineEngine::LineEngine(QObject *parent)
    : QObject(parent), Comm1(new TComm(this)), Timer1(new QTimer(this)),
      PortRetry(new QTimer(this)), LineClock(new QTimer(this)), TypedName(Comm1->CommName())
{
    Uptime.start();
    Clock = [this] { return kv9::Millis(Uptime.elapsed()); };
    Pause = [](unsigned long ms) { QThread::msleep(ms); };

    Comm1->setObjectName(QStringLiteral("Comm1"));
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(PollIntervalMs);
    PortRetry->setObjectName(QStringLiteral("PortRetry"));
    PortRetry->setInterval(PortRetryMs);

    LineClock->setObjectName(QStringLiteral("LineClock"));
    LineClock->setSingleShot(true);
    LineClock->setTimerType(Qt::PreciseTimer);

    connect(Timer1, &QTimer::timeout, this, &LineEngine::PollTick);
    connect(LineClock, &QTimer::timeout, this, &LineEngine::DriveLine);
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
    if (event == kv9::LinkEvent::None)
        return;
    if (ValuesOf)
        Plan.ShownLink(*ValuesOf, event == kv9::LinkEvent::Back);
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
    // Never two requests on the line: the tick waits for the other controller's reply (or its
    // short window) and is taken as soon as the line is free.
    if (Plan.Outstanding()) {
        TickDeferred = true;
        return;
    }
    TickDeferred = false;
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
    DriveLine();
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
        if (Plan.Active())
            Plan.ShownReadSent(now, kv9::ReplyWindow(Timing(), frame.size(), kv9::ReadReplyLength));
        emit ReadRequestSent(frame, decision.Phase, now);
    }
    Pause(kPauseAfterReadMs);
}

void LineEngine::Receive(const char *buffer, quint16 length)
{
    const kv9::Millis now = Now();
    if (!Plan.Active()) {
        JudgeShown(buffer, length, now);
        return;
    }
    RouteDelivery(buffer, length, now);
    if (!Plan.Outstanding() && LineFreed())
        return;
    DriveLine();
}

bool LineEngine::LineFreed()
{
    // A write that waited for the line goes first (a tick then holds for it), then a tick that
    // waited; true when that tick ran, which drives the line itself.
    if (DeferredWrite) {
        const kv9::Frame frame = *std::exchange(DeferredWrite, std::nullopt);
        SendWrite(frame);
    }
    if (!TickDeferred)
        return false;
    PollTick();
    return true;
}

void LineEngine::RouteDelivery(const char *buffer, quint16 length, kv9::Millis now)
{
    // Frames from the other controllers are the schedule's; the rest is judged by the shown
    // controller's rules as ever, in one piece when nothing was taken out of it.
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(buffer);
    const std::vector<kv9::Piece> pieces = kv9::SplitDelivery(bytes, length);
    QByteArray rest;
    bool taken = false;
    for (const kv9::Piece &piece : pieces) {
        const std::uint8_t *p = bytes + piece.Offset;
        // The schedule only reads: an echo or a refusal of a write, whoever it came from, is
        // the write path's.
        const bool writeReply = piece.Length > 1 && (p[1] == 0x06 || p[1] == 0x86);
        if (writeReply || !Plan.Claims(p[0])) {
            rest.append(reinterpret_cast<const char *>(p), qsizetype(piece.Length));
            continue;
        }
        taken = true;
        const kv9::ReplyJudgement j = Plan.Judge(p, piece.Length, now);
        emit OverviewReplyJudged(QByteArray(reinterpret_cast<const char *>(p), qsizetype(piece.Length)),
                                 j, now);
        if (j.Verdict == kv9::ReplyVerdict::Stored && j.Phase)
            emit ControllerBlockStored(j.Address, *j.Phase, now);
        if (j.PresenceNow)
            emit ControllerPresenceChanged(j.Address, *j.PresenceNow, now);
        if (j.Scan)
            ReportScan();
    }
    if (!taken)
        JudgeShown(buffer, length, now);
    else if (!rest.isEmpty())
        JudgeShown(rest.constData(), quint16(rest.size()), now);
}

void LineEngine::JudgeShown(const char *buffer, quint16 length, kv9::Millis now)
{
    const kv9::ReceiveOutcome outcome = kv9::Comm1Receive(
        Panel, reinterpret_cast<const std::uint8_t *>(buffer), length, now);
    ApplyLamp(outcome.Lamp);
    emit DeliveryJudged(QByteArray(buffer, length), outcome, now);
    for (const kv9::Piece &piece : outcome.Pieces) {
        const std::uint8_t address = std::uint8_t(buffer[piece.Offset]);
        if (piece.Kind == kv9::PieceKind::Stored && piece.Phase) {
            emit BlockStored(*piece.Phase, address, now);
            std::optional<kv9::Millis> replyTime;
            if (piece.RequestSentAt)
                replyTime = now - *piece.RequestSentAt;
            Plan.ShownBlockStored(address, *piece.Phase, Panel.RegisterImage, now, replyTime);
        } else if (piece.Kind != kv9::PieceKind::Late && piece.Kind != kv9::PieceKind::Ambiguous &&
                   piece.Kind != kv9::PieceKind::EchoConfirmed &&
                   piece.Kind != kv9::PieceKind::EchoOfEarlierWrite &&
                   piece.Kind != kv9::PieceKind::NotStoredDuringWrite) {
            Plan.ShownError(address);
        }
    }
    Plan.ShownAnswered();
    ReportLink(outcome.Link, now);
    if (outcome.WriteEnded)
        ReportWrite(*outcome.WriteEnded);
}

kv9::LineTiming LineEngine::Timing() const
{
    kv9::LineTiming timing;
    timing.BaudRate = Comm1->BaudRate();
    timing.CharBits = kv9::CharBitsOf(8, Comm1->Parity() != TParity::None,
                                      Comm1->StopBits() == TStopBits::_2 ? 2 : 1);
    return timing;
}

void LineEngine::SetAddress(std::optional<std::uint8_t> address)
{
    Address = address;
    Plan.SetShown(address);
    if (address && ValuesOf && *ValuesOf != *address) {
        std::optional<std::array<std::int32_t, kv9::PanelState::RegisterCount>> known;
        bool up = false;
        if (const kv9::ControllerRecord *r = Plan.Record(*address); r && r->AllBlocksRead()) {
            known = r->Registers;
            up = r->Status == kv9::Presence::Online;
        }
        // Replies the old controller still owes its cycle are the schedule's from now on: bound
        // to those reads, never to a request of the schedule's sent after them.
        for (int i = 0; i < Panel.OwedReadCount; ++i) {
            const kv9::OwedRead &owed = Panel.OwedReads[i];
            if (owed.Address != *address)
                Plan.AddOwed({owed.Address, owed.Phase, false, owed.SentAt, owed.SentAt});
        }
        const kv9::SwitchOutcome outcome = kv9::SwitchController(Panel, *address, known, up);
        ValuesOf = address;
        ApplyLamp(outcome.Lamp);
        ReportLink(outcome.Link, Now());
        emit ControllerSwitched(*address, known.has_value());
    }
    if (address)
        ValuesOf = address;
    ScheduleChanged();
}

void LineEngine::SetControllers(const std::vector<std::uint8_t> &addresses)
{
    Plan.SetControllers(addresses);
    ScheduleChanged();
}

void LineEngine::StartScan()
{
    Plan.StartScan();
    ScanReported = false;
    ScheduleChanged();
    ReportScan();
}

void LineEngine::CancelScan()
{
    if (!Plan.Scanning())
        return;
    Plan.CancelScan();
    ScanReported = true;
    emit ScanFinished(FoundList(), true);
    ScheduleChanged();
}

QList<quint8> LineEngine::FoundList() const
{
    QList<quint8> found;
    for (std::uint8_t a : Plan.ScanFound())
        found.append(a);
    // The shown controller is not asked; it counts as found while its link is up.
    if (Address && Panel.LinkUp && !found.contains(*Address))
        found.append(*Address);
    std::sort(found.begin(), found.end());
    return found;
}

void LineEngine::ReportScan()
{
    if (ScanReported)
        return;
    emit ScanProgress(Plan.ScanAsked(), kv9::LineSchedule::ScanTotal(), FoundList());
    if (!Plan.Scanning()) {
        ScanReported = true;
        emit ScanFinished(FoundList(), false);
        ScheduleChanged();
    }
}

void LineEngine::ScheduleChanged()
{
    const bool active = Plan.Active();
    if (Panel.WholeFrames != active) {
        Panel.WholeFrames = active;
        Comm1->SetFrameRule(active ? &kv9::WholeFrameLength : nullptr);
        // The schedule fits its requests between ticks, so the tick must come when it is due.
        Timer1->setTimerType(active ? Qt::PreciseTimer : Qt::CoarseTimer);
        if (Timer1->isActive())
            Timer1->start();
    }
    DriveLine();
}

void LineEngine::DriveLine()
{
    if (!Plan.Active())
        return;
    const kv9::Millis now = Now();
    if (const auto expired = Plan.Expire(now)) {
        emit OverviewRequestExpired(expired->Request, now);
        if (expired->PresenceNow)
            emit ControllerPresenceChanged(expired->Request.Address, *expired->PresenceNow, now);
        if (expired->Request.Scan)
            ReportScan();
        if (LineFreed())
            return;
    }
    const auto wakeAt = [this, now](kv9::Millis at) {
        LineClock->start(int(std::max<kv9::Millis>(at - now, 0)));
    };
    if (Plan.Outstanding()) {
        wakeAt(Plan.Outstanding()->Deadline);
        return;
    }
    if (!Comm1->isOpen() || !CommunicationOn || Panel.WritePending != 0)
        return;
    const int left = Timer1->remainingTime();
    const kv9::Millis nextTick = now + (left >= 0 ? left : PollIntervalMs);
    const kv9::Millis window = kv9::ReplyWindow(Timing(), 8, kv9::ReadReplyLength);
    if (const auto request = Plan.Next(now, nextTick, window)) {
        const kv9::Frame frame = kv9::BuildReadRequest(
            request->Address, kv9::ReadBlockStart[request->Phase], kv9::ReadBlockCount);
        if (Comm1->WriteCommData(reinterpret_cast<const char *>(frame.data()),
                                 static_cast<quint16>(frame.size()))) {
            Plan.Sent(*request);
            emit OverviewRequestSent(frame, *request, now);
            wakeAt(request->Deadline);
        }
        return;
    }
    if (const auto until = Plan.BusyUntil(); until && *until > now) {
        wakeAt(*until);
    } else if (const auto due = Plan.NextDueAt(now); due && *due > now && *due < nextTick) {
        wakeAt(*due);
    }
    // Otherwise the next tick drives the line again.
}

void LineEngine::IssueWrite(std::uint8_t reg, double value)
{
    IssueWriteTo(Address, reg, value);
}

void LineEngine::IssueWriteTo(std::optional<std::uint8_t> address, std::uint8_t reg, double value)
{
    const kv9::WriteDecision decision =
        kv9::IssueWrite(Panel, reg, value, CommunicationOn, address);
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
    // The other controller's reply is still due: the write follows it.
    if (Plan.Outstanding()) {
        DeferredWrite = frame;
        return;
    }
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
