#pragma once

// The panel's side of the extras: watches the main window's traffic signals, keeps the line's
// counters and the last hour of trend samples (both cheap and needed from start-up), opens the
// monitor (F12), the trend (F11) and the controller overview (F9) from the keyboard and the status
// line's context menu, and
// loads the kv9-extras plugin the first time any of them is used. Until then nothing of Qt SQL
// or Qt Charts is in the process.

#include "EnginePlantLine.h"
#include "ExtrasInterface.h"
#include "TrafficCounters.h"
#include "TrendBuffer.h"

#include <QObject>
#include <QStringList>

#include <memory>

class PanelOverview;
class QPluginLoader;
class StatusLine;
class TForm1;

class PanelExtras : public QObject, public ExtrasHost
{
    Q_OBJECT

public:
    // `pluginDirs`: where to look for kv9-extras, in order.
    explicit PanelExtras(TForm1 *form, QStringList pluginDirs = DefaultPluginDirs());
    ~PanelExtras() override;

    // Beside the executable (the build tree), then the installed library folder.
    static QStringList DefaultPluginDirs();
    // Loads the plugin on its own, for the command line's export without a window; nullptr
    // with `error` set when it cannot be found or loaded, or was built with another interface
    // id (another version or build: see Kv9Extras_iid).
    static Extras *LoadPlugin(const QStringList &dirs, std::unique_ptr<QPluginLoader> *loader,
                              QString *error);

    // The outcome comes on the status line (see Extras::StartHistory).
    void StartHistory(const QString &path);
    bool StartTrace(const QString &path, QString *error);
    void ShowTrend();
    void ShowMonitor();
    // --mqtt: every controller of the line on the plant's broker, under `lineName`. False, with
    // the reason on the status line and in `error`, when it cannot start.
    bool StartPlantLink(const kv9::mqtt::PlantOptions &options, const std::string &lineName,
                        QString *error);
    // The controller overview (F9): the line's other controllers.
    void ShowOverview();
    PanelOverview *Overview() const { return m_overview; }
    // The plugin, once something needed it.
    Extras *Loaded() const { return m_extras; }

    QWidget *HostWindow() override;
    void ShowStatus(const QString &text) override;
    const kv9::TrendBuffer &RecentTrend() const override { return m_recent; }
    kv9::TrafficCounters &Counters() override { return m_counters; }
    std::optional<std::uint8_t> SlaveAddress() const override;
    kv9::mqtt::PlantLine *LineForPlant() override { return &m_plantLine; }

private:
    Extras *Load();
    void ShowStatusMenu(const QPoint &at);

    TForm1 *m_form;
    StatusLine *m_status;
    PanelOverview *m_overview;
    QStringList m_dirs;
    kv9::TrendBuffer m_recent;
    kv9::TrafficCounters m_counters;
    EnginePlantLine m_plantLine;
    // Where the last read went: the controller a change of the link is about.
    std::uint8_t m_polledAddress = 1;
    // Deleting it leaves the plugin loaded; only the loader object goes.
    std::unique_ptr<QPluginLoader> m_loader;
    Extras *m_extras = nullptr;
};
