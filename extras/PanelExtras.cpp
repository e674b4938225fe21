/*
 * Connects the line engine's signals to two consumers: the counters and recent trend kept here,
 * and the plugin once it is loaded. The traffic handlers set up in the constructor update the
 * local state first and then forward the event, if m_extras is set. Menu entries, shortcuts and
 * Start calls that need the plugin go through Load(), which loads it at first need and attaches
 * this object as its host; the overview alone runs without it. The plugin answers back through the
 * ExtrasHost methods and shares the counters and the trend buffer by reference.
 */
#include "PanelExtras.h"

#include "CRC16.h"
#include "Display.h"
#include "HistoryRow.h"
#include "LineEngine.h"
#include "PanelOverview.h"
#include "StatusLine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMenu>
#include <QPluginLoader>
#include <QShortcut>

#ifndef KV9_EXTRAS_INSTALL_SUBDIR
// Joined to the folder above the executable's by DefaultPluginDirs(), so it must be a relative
// path.
#define KV9_EXTRAS_INSTALL_SUBDIR "lib/kv9-panel"
#endif

namespace {

// Milliseconds since the epoch, in UTC. The handlers below stamp events with this rather than with
// the kv9::Millis a signal carries, because history is exported between calendar times.
std::int64_t WallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// The form must already have its line and its status line widget, since both are fetched in the
// initializer list. No traffic handler loads the plugin: an event that comes while m_extras is
// null changes only what is kept here.
PanelExtras::PanelExtras(TForm1 *form, QStringList pluginDirs)
    : QObject(form), m_form(form), m_status(form->StatusLineWidget()),
      m_overview(new PanelOverview(form)), m_dirs(std::move(pluginDirs)),
      m_plantLine(form->Line())
{
    // The overview shows each controller's counts from the monitor's counters: one source.
    m_overview->UseCounters(&m_counters);
    // Built with the form as parent, then moved under this object so that it is deleted along with
    // it.
    m_overview->setParent(this);
    auto *overview = new QShortcut(QKeySequence(Qt::Key_F9), form);
    connect(overview, &QShortcut::activated, this, &PanelExtras::ShowOverview);
    auto *trend = new QShortcut(QKeySequence(Qt::Key_F11), form);
    connect(trend, &QShortcut::activated, this, &PanelExtras::ShowTrend);
    auto *monitor = new QShortcut(QKeySequence(Qt::Key_F12), form);
    connect(monitor, &QShortcut::activated, this, &PanelExtras::ShowMonitor);
    connect(m_status, &QWidget::customContextMenuRequested, this, &PanelExtras::ShowStatusMenu);

    const LineEngine *line = form->Line();
    // Counters run from the port's opening, the operator's or a reopen after the line was lost.
    const auto portOpened = [this] {
        // The reset comes before the plugin is told, so whatever it reads through Counters()
        // during that call is already fresh.
        m_counters.Reset();
        if (m_extras)
            m_extras->CountersReset();
    };
    connect(line, &LineEngine::PortOpened, this, portOpened);
    connect(line, &LineEngine::PortBack, this, portOpened);
    // Nothing kept here changes when the port goes: the counts stay readable until the next
    // opening resets them.
    const auto portGone = [this] {
        if (m_extras)
            m_extras->PortChanged(false, WallMs());
    };
    connect(line, &LineEngine::PortClosed, this, portGone);
    connect(line, &LineEngine::PortLost, this, portGone);
    connect(line, &LineEngine::PollTickDone, this,
            [this](const kv9::PollDecision &, kv9::Millis) { m_counters.PollTick(); });
    connect(line, &LineEngine::ReadRequestSent, this,
            [this](const kv9::Frame &frame, std::uint8_t phase, kv9::Millis) {
                // Byte 0 of a request is the address it goes to. LinkChanged carries no address,
                // so this one is used: after a read sent to controller 5, a lost link is recorded
                // for 5.
                m_polledAddress = frame[0];
                m_counters.ReadSent(frame[0]);
                if (m_extras)
                    m_extras->ReadSent(frame, phase, WallMs());
            });
    connect(line, &LineEngine::WriteRequestSent, this, [this](const kv9::Frame &frame, kv9::Millis) {
        m_counters.WriteSent();
        if (m_extras)
            m_extras->WriteSent(frame, WallMs());
    });
    connect(line, &LineEngine::DeliveryJudged, this,
            [this, line](const QByteArray &bytes, const kv9::ReceiveOutcome &outcome,
                         kv9::Millis at) {
                // Taken once, so that the trend sample and the plugin's records of this delivery
                // carry the same time.
                const std::int64_t wall = WallMs();
                m_counters.Delivery(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                    std::size_t(bytes.size()), outcome, at);
                // The sample's values are worked out from the engine's register image; of the
                // received bytes it takes only the address, at the piece's offset.
                const auto &registers = line->State().RegisterImage;
                for (const kv9::Piece &p : outcome.Pieces) {
                    // One delivery may hold several pieces. Phase is optional, and an empty one
                    // does not equal TrendSampleBlock, so the dereference below is reached only
                    // with a value.
                    if (p.Kind == kv9::PieceKind::Stored && p.Phase == kv9::TrendSampleBlock) {
                        m_recent.Add(kv9::TrendSampleFromRow(kv9::BuildHistoryRow(
                            wall, *p.Phase, kv9::ComputeDisplay(registers),
                            std::uint8_t(bytes[qsizetype(p.Offset)]))));
                    }
                }
                if (m_extras)
                    m_extras->Delivery(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                       std::size_t(bytes.size()), outcome, at, wall, registers);
            });
    connect(line, &LineEngine::ControllerBlockStored, this,
            [this, line](std::uint8_t address, std::uint8_t phase, kv9::Millis) {
                // The signal brings just an address and a block, so the registers come from the
                // schedule's record. Without a record there is nothing to compute from, and the
                // plugin is not told either.
                const kv9::ControllerRecord *record = line->Schedule().Record(address);
                if (!record)
                    return;
                const std::int64_t wall = WallMs();
                if (phase == kv9::TrendSampleBlock) {
                    m_recent.Add(kv9::TrendSampleFromRow(kv9::BuildHistoryRow(
                        wall, phase, kv9::ComputeDisplay(record->Registers), address)));
                }
                if (m_extras)
                    m_extras->ControllerStored(address, phase, record->Registers, wall);
            });
    connect(line, &LineEngine::ControllerPresenceChanged, this,
            [this](std::uint8_t address, kv9::Presence presence, kv9::Millis) {
                // The plugin takes a plain up or down, so Unknown is held back: passed on, it
                // would read as down.
                if (m_extras && presence != kv9::Presence::Unknown)
                    m_extras->ControllerLink(address, presence == kv9::Presence::Online, WallMs());
            });
    // The other controllers' exchanges take the same road as the shown one's: counted here from
    // start-up, shown and traced by the plugin once it is there.
    connect(line, &LineEngine::OverviewRequestSent, this,
            [this](const kv9::Frame &frame, const kv9::LineRequest &request, kv9::Millis) {
                m_counters.OverviewRequestSent(request);
                if (m_extras)
                    m_extras->OverviewRequestSent(frame, request, WallMs());
            });
    connect(line, &LineEngine::OverviewReplyJudged, this,
            [this](const QByteArray &bytes, const kv9::ReplyJudgement &judgement, kv9::Millis) {
                const auto *frame = reinterpret_cast<const std::uint8_t *>(bytes.constData());
                m_counters.OverviewReply(frame, std::size_t(bytes.size()), judgement);
                if (m_extras)
                    m_extras->OverviewReply(frame, std::size_t(bytes.size()), judgement, WallMs());
            });
    connect(line, &LineEngine::OverviewRequestExpired, this,
            [this](const kv9::LineRequest &request, kv9::Millis) {
                m_counters.OverviewRequestExpired(request);
                if (m_extras)
                    m_extras->OverviewRequestExpired(request, WallMs());
            });
    connect(line, &LineEngine::WriteFinished, this, [this](const kv9::WriteOutcome &outcome, kv9::Millis) {
        m_counters.WriteEnded(outcome);
        if (m_extras)
            m_extras->WriteEnded(outcome, WallMs());
    });
    connect(line, &LineEngine::LinkChanged, this, [this](kv9::LinkEvent event, kv9::Millis) {
        const std::int64_t wall = WallMs();
        m_recent.AddLink({wall, event == kv9::LinkEvent::Back, m_polledAddress});
        if (m_extras)
            m_extras->LinkChanged(event, m_polledAddress, wall);
    });
}

PanelExtras::~PanelExtras()
{
    // The plugin's windows and store go before the window they report to.
    delete dynamic_cast<QObject *>(m_extras);
    // The handlers stay connected until the QObject base is destroyed, and they test this pointer,
    // so it must not keep the address of the deleted plugin object.
    m_extras = nullptr;
}

std::optional<std::uint8_t> PanelExtras::SlaveAddress() const
{
    return m_form->Line()->SlaveAddress();
}

QStringList PanelExtras::DefaultPluginDirs()
{
    const QString app = QCoreApplication::applicationDirPath();
    // With the executable in /usr/bin and the default subfolder, this gives /usr/bin and then
    // /usr/lib/kv9-panel; cleanPath() resolves the "..".
    return {app, QDir::cleanPath(app + QStringLiteral("/../") +
                                 QStringLiteral(KV9_EXTRAS_INSTALL_SUBDIR))};
}

// Tries the folders in order and returns the first plugin that passes. `why` is overwritten by
// each failure, so the message gives the last folder's reason: if the first has no file and the
// second a foreign interface id, the id is reported. `loader` must not be null and is set only on
// success; `error` may be null.
Extras *PanelExtras::LoadPlugin(const QStringList &dirs, std::unique_ptr<QPluginLoader> *loader,
                                QString *error)
{
    QString why;
    for (const QString &dir : dirs) {
        // The name has no suffix: QPluginLoader tries the ones the platform uses.
        auto candidate =
            std::make_unique<QPluginLoader>(QDir(dir).filePath(QStringLiteral("kv9-extras")));
        // Read from the file without loading it: nothing of another build's plugin runs.
        const QString id = candidate->metaData().value(QLatin1String("IID")).toString();
        // An empty id is let through on purpose of the message: load() then fails for a missing
        // file and errorString() says why.
        if (!id.isEmpty() && id != QLatin1String(Kv9Extras_iid)) {
            why = QStringLiteral("它来自另一版本或另一次构建：接口 %1，本面板为 %2")
                      .arg(id, QLatin1String(Kv9Extras_iid));
            continue;
        }
        if (!candidate->load()) {
            why = candidate->errorString();
            continue;
        }
        // The loader is handed over only after the cast succeeds; until then `candidate` owns it
        // and each failed try drops it.
        if (auto *extras = qobject_cast<Extras *>(candidate->instance())) {
            *loader = std::move(candidate);
            return extras;
        }
        why = QStringLiteral("kv9-extras is not the panel's plugin");
        // The library did load here, so it is taken out again before the next folder is tried.
        candidate->unload();
    }
    if (error)
        *error = QStringLiteral("无法加载扩展模块 kv9-extras（%1）").arg(why);
    return nullptr;
}

// Returns the plugin, loading it on the first call. A failure is shown on the status line but not
// remembered: m_extras stays null, so the next call searches the folders again.
Extras *PanelExtras::Load()
{
    if (m_extras)
        return m_extras;
    QString error;
    m_extras = LoadPlugin(m_dirs, &m_loader, &error);
    if (!m_extras) {
        ShowStatus(error);
        return nullptr;
    }
    // Attached before anyone gets the pointer, because the plugin's windows are created with the
    // host and its HostWindow().
    m_extras->Attach(this);
    return m_extras;
}

void PanelExtras::StartHistory(const QString &path)
{
    if (Extras *extras = Load())
        extras->StartHistory(path);
}

bool PanelExtras::StartTrace(const QString &path, QString *error)
{
    Extras *extras = Load();
    if (!extras) {
        if (error)
            *error = QStringLiteral("无法加载扩展模块 kv9-extras");
        return false;
    }
    return extras->StartTrace(path, error);
}

// The plugin reports with a text, empty for success, and a plugin that cannot be loaded is turned
// into such a text too. Both failures therefore take the same way out below.
bool PanelExtras::StartPlantLink(const kv9::mqtt::PlantOptions &options,
                                 const std::string &lineName, QString *error)
{
    Extras *extras = Load();
    QString problem = extras ? extras->StartPlantLink(options, lineName)
                             : QStringLiteral("无法加载扩展模块 kv9-extras");
    if (problem.isEmpty())
        return true;
    problem = QStringLiteral("无法连接 MQTT 服务器：%1").arg(problem);
    ShowStatus(problem);
    if (error)
        *error = problem;
    return false;
}

void PanelExtras::ShowTrend()
{
    if (Extras *extras = Load())
        extras->ShowTrend();
}

void PanelExtras::ShowOverview()
{
    m_overview->Show();
}

void PanelExtras::ShowMonitor()
{
    if (Extras *extras = Load())
        extras->ShowMonitor();
}

QWidget *PanelExtras::HostWindow()
{
    return m_form;
}

void PanelExtras::ShowStatus(const QString &text)
{
    m_status->ShowMessage(text);
}

// `at` is in the status line's own coordinates, hence the mapping to the screen. exec() returns
// only when the menu has closed, so the menu can live on the stack.
void PanelExtras::ShowStatusMenu(const QPoint &at)
{
    QMenu menu(m_status);
    menu.addAction(QStringLiteral("控制器总览…"), QKeySequence(Qt::Key_F9), this,
                   &PanelExtras::ShowOverview);
    menu.addAction(QStringLiteral("趋势图…"), QKeySequence(Qt::Key_F11), this, &PanelExtras::ShowTrend);
    menu.addAction(QStringLiteral("通讯监视…"), QKeySequence(Qt::Key_F12), this,
                   &PanelExtras::ShowMonitor);
    menu.exec(m_status->mapToGlobal(at));
}
