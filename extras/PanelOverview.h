#pragma once

// The panel's side of the controller overview: the controllers kept for the port (remembered per
// port, or given with --controllers), handed to the line engine so that it polls them in the
// line's idle time; the overview window (F9 and the status line's menu) fed once a second while
// it is shown; a double-click there types the address into the panel's address box; the search
// of the line runs on the engine.

#include "ControllerEntries.h"
#include "ControllerSettings.h"
#include "OverviewRow.h"
#include "OverviewWindow.h"
#include "PanelState.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class LineEngine;
namespace kv9 {
class TrafficCounters;
}
class QSettings;
class QTimer;
class TForm1;

class PanelOverview : public QObject
{
    Q_OBJECT

public:
    // `settings`: where the lists are kept (the application's QSettings when none).
    explicit PanelOverview(TForm1 *form, QSettings *settings = nullptr);
    ~PanelOverview() override;

    // The controllers named on the command line, in place of what was remembered for the port.
    void UseControllers(const std::vector<std::uint8_t> &addresses);
    void Show();
    // The line's counters (the monitor's), from which each row's requests, replies, reply times
    // and errors are read; rows count nothing without them.
    void UseCounters(const kv9::TrafficCounters *counters) { m_counters = counters; }
    OverviewWindow *Window() const { return m_window; }
    // The controllers kept, and the shown one's row when it is not among them.
    const QList<kv9::ControllerEntry> &Entries() const { return m_list; }
    std::vector<kv9::OverviewRow> Rows(kv9::Millis now) const;

private:
    void LoadForPort(const QString &port);
    void Apply();
    void Edited(const QList<kv9::ControllerEntry> &list);
    void Refresh();
    kv9::OverviewCounts CountsOf(std::uint8_t address) const;

    TForm1 *m_form;
    LineEngine *m_line;
    ControllerSettings m_settings;
    QString m_port;
    QList<kv9::ControllerEntry> m_list;
    bool m_fromCommandLine = false;
    QPointer<OverviewWindow> m_window;
    QTimer *m_feed;
    const kv9::TrafficCounters *m_counters = nullptr;
    // When each block of the shown controller was last stored, for a shown controller that is
    // not in the list (the engine keeps no record of it).
    std::map<std::uint8_t, std::array<std::optional<kv9::Millis>, 4>> m_shownReadAt;
};
