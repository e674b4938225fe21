#pragma once

// Everything behind the extras interface: the history store, the trend and monitor windows and
// the trace file. The plugin class only adds Qt's plugin metadata, so tests use this directly.

#include "ExtrasInterface.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace kv9 {
struct MonitorLine;
}

class HistoryStore;
class MonitorWindow;
class PlantRelay;
class TraceFile;
class TrendWindow;

class ExtrasCore : public Extras
{
public:
    ExtrasCore();
    ~ExtrasCore() override;

    int ExportCsv(const QString &historyPath, const QString &from, const QString &to,
                  std::optional<std::uint8_t> address, std::FILE *out, QString *error) override;

    void Attach(ExtrasHost *host) override;
    void StartHistory(const QString &path) override;
    void StopHistory() override;
    bool HistoryRecording() const override;
    bool StartTrace(const QString &path, QString *error) override;
    void ShowTrend() override;
    void ShowMonitor() override;

    void ReadSent(const kv9::Frame &frame, std::uint8_t phase, std::int64_t wallMs) override;
    void WriteSent(const kv9::Frame &frame, std::int64_t wallMs) override;
    void Delivery(const std::uint8_t *bytes, std::size_t length, const kv9::ReceiveOutcome &outcome,
                  kv9::Millis at, std::int64_t wallMs,
                  const Registers &registers) override;
    void WriteEnded(const kv9::WriteOutcome &outcome, std::int64_t wallMs) override;
    void LinkChanged(kv9::LinkEvent event, std::uint8_t address, std::int64_t wallMs) override;
    void ControllerStored(std::uint8_t address, std::uint8_t phase, const Registers &registers,
                          std::int64_t wallMs) override;
    void ControllerLink(std::uint8_t address, bool up, std::int64_t wallMs) override;
    void OverviewRequestSent(const kv9::Frame &frame, const kv9::LineRequest &request,
                             std::int64_t wallMs) override;
    void OverviewReply(const std::uint8_t *frame, std::size_t length,
                       const kv9::ReplyJudgement &judgement, std::int64_t wallMs) override;
    void OverviewRequestExpired(const kv9::LineRequest &request, std::int64_t wallMs) override;
    void CountersReset() override;
    QString StartPlantLink(const kv9::mqtt::PlantOptions &options,
                           const std::string &lineName) override;
    void PortChanged(bool open, std::int64_t wallMs) override;

    // For tests and the trend window.
    HistoryStore &History();
    ExtrasHost *Host() const { return m_host; }
    TrendWindow *Trend() const;
    MonitorWindow *Monitor() const;

private:
    // To the monitor and the trace file, when either is there.
    void Emit(const kv9::MonitorLine &line);
    bool Watching() const;

    ExtrasHost *m_host = nullptr;
    // Parent of the store and the context of every connection made here.
    std::unique_ptr<QObject> m_context;
    HistoryStore *m_history = nullptr;
    QPointer<TrendWindow> m_trend;
    QPointer<MonitorWindow> m_monitor;
    std::unique_ptr<TraceFile> m_trace;
    std::unique_ptr<PlantRelay> m_plant;
};
