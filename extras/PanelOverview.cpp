/*
 * Keeps the controllers of the current port, hands their addresses to the line engine and turns
 * the engine's records and the counters into rows for the overview window. A port opening, the
 * command line or an edit in the window sets m_list and ends in Apply(), which informs the engine
 * and then refreshes the window. Show() starts a one-second timer that calls Refresh() to rebuild
 * the rows, and Refresh() stops it once the window is hidden. Search requests go straight from the
 * window to the engine, and the results come back through the handlers in the constructor.
 */
#include "PanelOverview.h"

#include "CRC16.h"
#include "LineEngine.h"
#include "OverviewWindow.h"
#include "TrafficCounters.h"

#include <QTimer>

#include <algorithm>

namespace {

// Rounds to the nearest millisecond by adding a half and cutting off the fraction: 12.4 gives 12,
// 12.5 gives 13. That works for zero and above. A missing value stays missing and does not turn
// into 0.
std::optional<std::int64_t> WholeMs(const std::optional<double> &ms)
{
    if (!ms)
        return std::nullopt;
    return std::int64_t(*ms + 0.5);
}

kv9::ControllerLink LinkOf(kv9::Presence presence)
{
    switch (presence) {
    case kv9::Presence::Online:
        return kv9::ControllerLink::Online;
    case kv9::Presence::Offline:
        return kv9::ControllerLink::Offline;
    case kv9::Presence::Unknown:
        break;
    }
    return kv9::ControllerLink::Unknown;
}

} // namespace

PanelOverview::PanelOverview(TForm1 *form, QSettings *settings)
    : QObject(form), m_form(form), m_line(form->Line()), m_settings(settings),
      m_feed(new QTimer(this))
{
    m_feed->setInterval(1000);
    connect(m_feed, &QTimer::timeout, this, &PanelOverview::Refresh);
    // Each port has its own line, so its own controllers.
    connect(m_line, &LineEngine::PortOpened, this, &PanelOverview::LoadForPort);
    connect(m_line, &LineEngine::BlockStored, this,
            [this](std::uint8_t phase, std::uint8_t address, kv9::Millis at) {
                // The mask keeps the index within the four slots: a phase of 6 would land in slot
                // 2.
                m_shownReadAt[address][phase & 3u] = at;
            });
    connect(m_line, &LineEngine::ScanProgress, this,
            [this](int asked, int total, const QList<quint8> &found) {
                // There is no window before the first Show(), and the QPointer turns null if the
                // window is deleted; progress is then dropped.
                if (m_window)
                    m_window->ScanProgress(asked, total, found);
            });
    connect(m_line, &LineEngine::ScanFinished, this,
            [this](const QList<quint8> &found, bool cancelled) {
                if (m_window)
                    m_window->ScanFinished(found, cancelled);
            });
    // PortOpened covers only later openings, so the list for the present port name is loaded here.
    // Refresh() returns at once, as there is no window yet.
    LoadForPort(m_line->PortName());
}

PanelOverview::~PanelOverview() = default;

// Given 3 and 7, with only 7 saved under a name, the list holds 3 with an empty name and 7 with
// its own. Nothing is written to the settings; that happens in Edited().
void PanelOverview::UseControllers(const std::vector<std::uint8_t> &addresses)
{
    // Names remembered for the port are kept for the addresses that have them.
    const QList<kv9::ControllerEntry> saved = m_settings.Load(m_port);
    std::vector<kv9::ControllerEntry> list;
    for (std::uint8_t address : addresses) {
        const auto known = std::find_if(saved.begin(), saved.end(),
                                        [&](const kv9::ControllerEntry &e) { return e.Address == address; });
        kv9::AddController(list, address, known != saved.end() ? known->Name : std::string());
    }
    m_list = ToControllerList(list);
    m_fromCommandLine = true;
    Apply();
}

void PanelOverview::LoadForPort(const QString &port)
{
    // Noted even when the command line's list stays in force, because Edited() saves under m_port.
    m_port = port;
    if (m_fromCommandLine)
        return;
    m_list = m_settings.Load(port);
    Apply();
}

void PanelOverview::Apply()
{
    std::vector<std::uint8_t> addresses;
    for (const kv9::ControllerEntry &e : m_list)
        addresses.push_back(e.Address);
    // Comes before Refresh(), which builds the rows from the engine's records for these addresses.
    m_line->SetControllers(addresses);
    Refresh();
}

void PanelOverview::Edited(const QList<kv9::ControllerEntry> &list)
{
    m_list = list;
    // What the operator edits is what the port keeps from now on, whatever the command line said.
    m_fromCommandLine = false;
    m_settings.Save(m_port, m_list);
    Apply();
}

void PanelOverview::Show()
{
    if (!m_window) {
        m_window = new OverviewWindow(m_form);
        connect(m_window, &OverviewWindow::ControllersEdited, this, &PanelOverview::Edited);
        connect(m_window, &OverviewWindow::ShowRequested, this, [this](quint8 address) {
            // As if typed into the address box: the panel switches as it does for typing.
            m_form->TypeStartSettings({}, {}, {}, QString::number(address));
        });
        connect(m_window, &OverviewWindow::ScanRequested, m_line, &LineEngine::StartScan);
        connect(m_window, &OverviewWindow::ScanCancelled, m_line, &LineEngine::CancelScan);
    }
    // Done before show(), so that a new window opens with its rows in place: while the timer is
    // stopped, Refresh() fills a hidden window too.
    Refresh();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_feed->start();
}

// Builds one row for each listed controller, plus the shown one. Being const, it leaves m_list
// alone, so the added entry is neither saved nor handed to the engine for polling.
std::vector<kv9::OverviewRow> PanelOverview::Rows(kv9::Millis now) const
{
    const std::optional<std::uint8_t> shown = m_line->SlaveAddress();
    QList<kv9::ControllerEntry> entries = m_list;
    if (shown && std::none_of(entries.begin(), entries.end(),
                              [&](const kv9::ControllerEntry &e) { return e.Address == *shown; })) {
        std::vector<kv9::ControllerEntry> all = ToControllerVector(entries);
        kv9::AddController(all, *shown);
        entries = ToControllerList(all);
    }
    std::vector<kv9::OverviewRow> rows;
    for (const kv9::ControllerEntry &e : entries) {
        const bool isShown = shown && e.Address == *shown;
        const kv9::ControllerRecord *record = m_line->Schedule().Record(e.Address);
        if (isShown) {
            // The shown controller's values are the panel's own.
            std::array<std::optional<kv9::Millis>, 4> readAt{};
            // The engine's record comes first, then the times noted from BlockStored; with
            // neither, all four stay empty.
            if (record)
                readAt = record->BlockReadAt;
            else if (const auto it = m_shownReadAt.find(e.Address); it != m_shownReadAt.end())
                readAt = it->second;
            const bool everRead = std::any_of(readAt.begin(), readAt.end(),
                                              [](const auto &at) { return at.has_value(); });
            // A link that is down counts as Offline only if some block has been read before. Until
            // the first one the state is Unknown.
            const kv9::ControllerLink link = m_line->State().LinkUp ? kv9::ControllerLink::Online
                                             : everRead ? kv9::ControllerLink::Offline
                                                        : kv9::ControllerLink::Unknown;
            rows.push_back(kv9::MakeOverviewRow(e.Address, e.Name, m_line->State().RegisterImage,
                                                readAt, link, CountsOf(e.Address), true, now));
            continue;
        }
        // Listed, but the engine has no record: the registers and times are left empty, while the
        // counts are still looked up.
        if (!record) {
            rows.push_back(kv9::MakeOverviewRow(e.Address, e.Name, {}, {},
                                                kv9::ControllerLink::Unknown, CountsOf(e.Address),
                                                false, now));
            continue;
        }
        rows.push_back(kv9::MakeOverviewRow(e.Address, e.Name, record->Registers,
                                            record->BlockReadAt, LinkOf(record->Status),
                                            CountsOf(e.Address), false, now));
    }
    return rows;
}

// Gives default counts when no counters were set or when they hold nothing for this address.
kv9::OverviewCounts PanelOverview::CountsOf(std::uint8_t address) const
{
    kv9::OverviewCounts counts;
    const kv9::ControllerCounters *c = m_counters ? m_counters->Controller(address) : nullptr;
    if (!c)
        return counts;
    counts.Requests = c->Requests;
    counts.Replies = c->Replies;
    counts.BadReplies = c->Errors;
    counts.NoReplies = c->NoReplies;
    counts.ReplyMedianMs = WholeMs(c->Times.Median());
    counts.ReplyWorstMs = WholeMs(c->Times.Worst());
    return counts;
}

void PanelOverview::Refresh()
{
    if (!m_window)
        return;
    // The active timer is part of the test because Show() refreshes before the window is visible;
    // without it, a first opening would leave the window empty until the next tick.
    if (!m_window->isVisible() && m_feed->isActive()) {
        m_feed->stop();
        return;
    }
    m_window->SetRows(Rows(m_line->Now()));
}
