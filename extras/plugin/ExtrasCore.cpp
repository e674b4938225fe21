#include "ExtrasCore.h"

#include "Display.h"
#include "HistoryExport.h"
#include "HistoryRow.h"
#include "HistoryStore.h"
#include "IsoTime.h"

#include <QSettings>

namespace {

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

ExtrasCore::~ExtrasCore() = default;

HistoryStore &ExtrasCore::History()
{
    if (!m_history) {
        m_history = new HistoryStore(m_context.get());
        QObject::connect(m_history, &HistoryStore::Failed, m_context.get(), [this](const QString &text) {
            if (m_host)
                m_host->ShowStatus(text);
        });
    }
    return *m_history;
}

int ExtrasCore::ExportCsv(const QString &historyPath, const QString &from, const QString &to,
                          std::FILE *out, QString *error)
{
    QString why;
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
        ExportHistoryCsv(historyPath, fromMs, toMs, out, kv9::SystemTimeZone());
    if (error)
        *error = result.Error;
    return result.ExitCode;
}

void ExtrasCore::Attach(ExtrasHost *host)
{
    m_host = host;
}

bool ExtrasCore::StartHistory(const QString &path)
{
    QSettings settings;
    const int days = settings.value(QStringLiteral("history/retentionDays"), 30).toInt();
    History().Start(path, days);
    return true;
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

bool ExtrasCore::StartTrace(const QString &, QString *)
{
    return false;
}

void ExtrasCore::ShowTrend() {}

void ExtrasCore::ShowMonitor() {}

void ExtrasCore::ReadSent(const kv9::Frame &, std::uint8_t, std::int64_t) {}

void ExtrasCore::WriteSent(const kv9::Frame &, std::int64_t) {}

void ExtrasCore::Delivery(const std::uint8_t *, std::size_t, const kv9::ReceiveOutcome &outcome,
                          kv9::Millis, std::int64_t wallMs,
                          const std::array<std::int32_t, 45> &registers)
{
    if (!m_history)
        return;
    for (const kv9::Piece &p : outcome.Pieces) {
        if (p.Kind == kv9::PieceKind::Stored && p.Phase)
            m_history->Append(kv9::BuildHistoryRow(wallMs, *p.Phase, kv9::ComputeDisplay(registers)));
    }
}

void ExtrasCore::WriteEnded(const kv9::WriteOutcome &, std::int64_t) {}

void ExtrasCore::LinkChanged(kv9::LinkEvent event, std::int64_t wallMs)
{
    if (m_history && event != kv9::LinkEvent::None)
        m_history->Link(wallMs, event == kv9::LinkEvent::Back);
}

void ExtrasCore::CountersReset() {}
