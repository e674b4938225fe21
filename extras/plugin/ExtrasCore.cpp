/*
 * Receives each line event from its host and passes it to whichever of the monitor, trace file,
 * history store, trend window and plant relay exist at that moment. None of them exists at the
 * start: the Show and Start methods create them, and the event methods test each pointer before
 * use. Monitor lines are built only while Watching() is true and leave through Emit(). Attach()
 * must come before the windows are opened, since they are created with the host; ExportCsv() works
 * without one.
 */
#include "ExtrasCore.h"

#include "Display.h"
#include "HistoryExport.h"
#include "HistoryRow.h"
#include "HistoryStore.h"
#include "IsoTime.h"
#include "MonitorWindow.h"
#include "MonitorLines.h"
#include "PlantOptions.h"
#include "PlantRelay.h"
#include "TraceFile.h"
#include "TrendWindow.h"

#include <QDir>

namespace {

// An empty text means no bound and leaves `error` alone; an unreadable one also returns nothing
// but sets `error`. The caller has to look at the text to tell the two apart.
std::optional<std::int64_t> ParseBound(const QString &text, const char *option, QString *error)
{
    if (text.isEmpty())
        return std::nullopt;
    std::string why;
    const auto ms = kv9::ParseIsoTime(text.toStdString(), kv9::SystemTimeZone(), &why);
    if (!ms && error)
        *error = QStringLiteral("%1 的时间无法识别：%2（%3；例如 2026-12-14T08:00 或 2026-12-14）")
                     .arg(QLatin1String(option), text, QString::fromStdString(why));
    return ms;
}

} // namespace

ExtrasCore::ExtrasCore() : m_context(std::make_unique<QObject>()) {}

ExtrasCore::~ExtrasCore()
{
    // The broker hears "offline" while the host still answers.
    m_plant.reset();
    // The trend window was given a reference to the history store, which m_context owns. Members
    // are destroyed after this body, so the window goes first and the store after it.
    delete m_trend;
    delete m_monitor;
}

TrendWindow *ExtrasCore::Trend() const
{
    return m_trend;
}

MonitorWindow *ExtrasCore::Monitor() const
{
    return m_monitor;
}

// Creates the store on first use, without starting a recording. Its signals are tied to m_context,
// which is also its parent, so the connections end with it.
HistoryStore &ExtrasCore::History()
{
    if (!m_history) {
        m_history = new HistoryStore(m_context.get());
        QObject::connect(m_history, &HistoryStore::Failed, m_context.get(), [this](const QString &text) {
            if (m_host)
                m_host->ShowStatus(text);
        });
        QObject::connect(m_history, &HistoryStore::Started, m_context.get(), [this](const QString &path) {
            if (m_host)
                m_host->ShowStatus(QStringLiteral("正在记录历史到 %1").arg(QDir::toNativeSeparators(path)));
        });
        QObject::connect(m_history, &HistoryStore::Stopped, m_context.get(), [this] {
            if (m_host)
                m_host->ShowStatus(QStringLiteral("历史记录已停止"));
        });
    }
    return *m_history;
}

int ExtrasCore::ExportCsv(const QString &historyPath, const QString &from, const QString &to,
                          std::optional<std::uint8_t> address, std::FILE *out, QString *error)
{
    QString why;
    // `why` starts empty and decides here, because an option left out gives an empty bound as
    // well.
    const auto fromMs = ParseBound(from, "--from", &why);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return 2;
    }
    const auto toMs = ParseBound(to, "--to", &why);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return 2;
    }
    const CsvExportResult result =
        ExportHistoryCsv(historyPath, fromMs, toMs, address, out, kv9::SystemTimeZone());
    // Copied after a success too, so the exit code and not the text tells whether the export
    // worked.
    if (error)
        *error = result.Error;
    return result.ExitCode;
}

void ExtrasCore::Attach(ExtrasHost *host)
{
    m_host = host;
}

// Returns nothing: the outcome arrives through the store's Started or Failed signal, which
// History() connects to the status line.
void ExtrasCore::StartHistory(const QString &path)
{
    History().Start(path, HistoryStore::SavedRetentionDays());
}

void ExtrasCore::StopHistory()
{
    if (m_history)
        m_history->Stop();
}

bool ExtrasCore::HistoryRecording() const
{
    return m_history && m_history->Recording();
}

// The new file is opened before the old one is let go, so a failed open leaves a running trace in
// place.
bool ExtrasCore::StartTrace(const QString &path, QString *error)
{
    auto trace = std::make_unique<TraceFile>();
    if (!trace->Open(path, error))
        return false;
    m_trace = std::move(trace);
    return true;
}

// Opening the trend also creates the history store if there is none, since the window takes a
// reference to it. Later calls bring the same window to the front.
void ExtrasCore::ShowTrend()
{
    if (!m_trend)
        m_trend = new TrendWindow(History(), m_host, m_host->HostWindow());
    m_trend->show();
    m_trend->raise();
    m_trend->activateWindow();
}

void ExtrasCore::ShowMonitor()
{
    if (!m_monitor)
        m_monitor = new MonitorWindow(m_host, m_host->HostWindow());
    m_monitor->show();
    m_monitor->raise();
    m_monitor->activateWindow();
}

// Asks whether a monitor window exists, not whether it is visible. The event methods check this
// first and so skip building lines that would have no reader.
bool ExtrasCore::Watching() const
{
    return m_monitor || m_trace;
}

void ExtrasCore::Emit(const kv9::MonitorLine &line)
{
    // Formatted once, so the monitor and the trace file get the same text.
    const QString text = QString::fromStdString(kv9::FormatMonitorLine(line));
    if (m_monitor)
        m_monitor->AddLine(text);
    if (m_trace)
        m_trace->Write(text);
}

namespace {

// The monitor's lines are stamped with the local time.
std::int64_t LocalMs(std::int64_t wallMs)
{
    // The offset is looked up for the given moment, so it follows daylight saving time. At 480
    // minutes ahead of UTC, 480 * 60,000 adds 28,800,000 ms. History rows and trend samples keep
    // the unshifted time.
    return wallMs + std::int64_t(kv9::SystemTimeZone().OffsetMinutesAt(wallMs)) * 60'000;
}

} // namespace

void ExtrasCore::ReadSent(const kv9::Frame &frame, std::uint8_t phase, std::int64_t wallMs)
{
    if (Watching())
        Emit(kv9::ReadSentLine(LocalMs(wallMs), frame, phase));
}

void ExtrasCore::WriteSent(const kv9::Frame &frame, std::int64_t wallMs)
{
    if (Watching())
        Emit(kv9::WriteSentLine(LocalMs(wallMs), frame));
}

// `registers` is one image for the whole delivery, so rows built from several stored pieces share
// its values and the time and differ in block and address.
void ExtrasCore::Delivery(const std::uint8_t *bytes, std::size_t length,
                          const kv9::ReceiveOutcome &outcome, kv9::Millis at, std::int64_t wallMs,
                          const Registers &registers)
{
    if (Watching()) {
        for (const kv9::MonitorLine &line :
             kv9::DeliveryLines(LocalMs(wallMs), bytes, length, outcome, at))
            Emit(line);
    }
    if (m_plant)
        m_plant->Delivery(bytes, length, outcome, wallMs);
    for (const kv9::Piece &p : outcome.Pieces) {
        // Pieces that were not stored, or that name no block, make no history row; the monitor
        // lines and the relay above have had the full outcome already.
        if (p.Kind != kv9::PieceKind::Stored || !p.Phase)
            continue;
        // A stored reply came from the address its read went to.
        const kv9::HistoryRow row = kv9::BuildHistoryRow(
            wallMs, *p.Phase, kv9::ComputeDisplay(registers), bytes[p.Offset]);
        if (m_history)
            m_history->Append(row);
        // Only this one block feeds the trend, whereas the history above takes every stored block.
        if (m_trend && *p.Phase == kv9::TrendSampleBlock)
            m_trend->AddSample(kv9::TrendSampleFromRow(row));
    }
}

void ExtrasCore::ControllerStored(std::uint8_t address, std::uint8_t phase,
                                  const Registers &registers, std::int64_t wallMs)
{
    // The relay gets the address and block without the registers, and whether or not a history or
    // trend exists.
    if (m_plant)
        m_plant->ControllerStored(address, phase, wallMs);
    const kv9::HistoryRow row =
        kv9::BuildHistoryRow(wallMs, phase, kv9::ComputeDisplay(registers), address);
    if (m_history)
        m_history->Append(row);
    // The trend keeps every controller's samples, so that it has them when one is shown.
    if (m_trend && phase == kv9::TrendSampleBlock)
        m_trend->AddSample(kv9::TrendSampleFromRow(row));
}

void ExtrasCore::ControllerLink(std::uint8_t address, bool up, std::int64_t wallMs)
{
    if (m_plant)
        m_plant->ControllerLink(address, up);
    if (Watching()) {
        // `up` can only become Online or Offline here, never Unknown.
        const auto line = kv9::PresenceLine(LocalMs(wallMs), address,
                                            up ? kv9::Presence::Online : kv9::Presence::Offline);
        Emit(*line);
    }
    if (m_history)
        m_history->Link(wallMs, up, address);
}

void ExtrasCore::OverviewRequestSent(const kv9::Frame &frame, const kv9::LineRequest &request,
                                     std::int64_t wallMs)
{
    if (Watching())
        Emit(kv9::OverviewRequestLine(LocalMs(wallMs), frame, request));
}

void ExtrasCore::OverviewReply(const std::uint8_t *frame, std::size_t length,
                               const kv9::ReplyJudgement &judgement, std::int64_t wallMs)
{
    if (Watching())
        Emit(kv9::OverviewReplyLine(LocalMs(wallMs), frame, length, judgement));
}

void ExtrasCore::OverviewRequestExpired(const kv9::LineRequest &request, std::int64_t wallMs)
{
    if (Watching())
        Emit(kv9::OverviewExpiredLine(LocalMs(wallMs), request));
}

void ExtrasCore::WriteEnded(const kv9::WriteOutcome &outcome, std::int64_t wallMs)
{
    if (m_plant)
        m_plant->WriteEnded(outcome);
    // Leaves only after the relay has been told, as it needs the outcome even when nobody is
    // watching.
    if (!Watching())
        return;
    // Some outcomes may have no line of their own; then nothing is emitted.
    if (const auto line = kv9::WriteEndLine(LocalMs(wallMs), outcome))
        Emit(*line);
}

void ExtrasCore::LinkChanged(kv9::LinkEvent event, std::uint8_t address, std::int64_t wallMs)
{
    // Without this, None would pass for a lost link below, where anything but Back counts as down.
    if (event == kv9::LinkEvent::None)
        return;
    if (m_plant)
        m_plant->LinkChanged(event, address);
    if (Watching())
        Emit(*kv9::LinkLine(LocalMs(wallMs), event, address));
    const bool up = event == kv9::LinkEvent::Back;
    if (m_history)
        m_history->Link(wallMs, up, address);
    if (m_trend)
        m_trend->AddLink({wallMs, up, address});
}

// The counters belong to the host, which resets them before this call. Only an existing monitor
// window has to catch up.
void ExtrasCore::CountersReset()
{
    if (m_monitor)
        m_monitor->FlushNow();
}

// Returns an empty text on success, otherwise the reason. It needs an attached host that has a
// line, and a second call replaces the relay of the first.
QString ExtrasCore::StartPlantLink(const kv9::mqtt::PlantOptions &options,
                                   const std::string &lineName)
{
    if (!m_host || !m_host->LineForPlant())
        return QStringLiteral("没有串口线路");
    m_plant = std::make_unique<PlantRelay>(m_host, kv9::mqtt::PlantLink::SettingsOf(options, lineName),
                                           [this](const kv9::MonitorLine &line) {
                                               if (Watching())
                                                   Emit(line);
                                           });
    const QString problem = m_plant->Start();
    // A relay that did not start is dropped, so the event methods find m_plant null and skip it.
    if (!problem.isEmpty())
        m_plant.reset();
    return problem;
}

void ExtrasCore::PortChanged(bool open, std::int64_t)
{
    if (m_plant)
        m_plant->PortChanged(open);
}
