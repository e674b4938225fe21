// kv9-soak: the real main window, off screen, against the controller simulator for a chosen time,
// while the simulator cycles through its fault modes and random operator commands are fired at
// the window. It reports writes lost without the operator being told (the line was up, the
// status line did not say "not sent" or "no answer", and the simulator never got the request),
// register slots that ever held a value the simulator never served for that register, resident
// memory, and the longest stall of the window thread beyond the fixed pauses after sending, with
// how much of it the thread spent on a CPU, waiting for one, or asleep.
// When the simulator drops the line, the panel must show it closed at once and reopen the same
// path by itself once it is back; the soak counts how fast, and the threads, open descriptors and
// memory after each reopen, so that unplug-and-replug cycles show anything they leave behind.
// A crash is counted by whoever runs this program (bench/soak/run).
//
//   kv9-soak [--seconds N] [--seed N] [--sim PATH] [--fault-period MS] [--faults M1,M2,...]
//            [--verbose]
//
// The fault modes are entered in turn, one every fault period, starting with the first.
//
// Exit status 0 when every figure is within its target, 1 when one is not, 2 on a setup failure.

#include "CRC16.h"
#include "PanelState.h"
#include "TComm.h"
#include "TiAnalogOutput.h"
#include "TiKnob.h"
#include "TiSwitchLed.h"
#include "Writes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

const QString kOpenPort = QStringLiteral("打开串口");

// The fault modes the simulator cycles through. The longer delays leave several reads owed at
// once, so a reply arrives after the cycle has moved on and must still land in its own block.
// The delays rise and silence follows them, so no reply is ever sent before one still held
// back: a line keeps the order of its replies.
const QStringList kDefaultFaultCycle = {
    QStringLiteral("none"),      QStringLiteral("crc:3"),      QStringLiteral("delay:200"),
    QStringLiteral("delay:700"), QStringLiteral("delay:1200"), QStringLiteral("silent"),
    QStringLiteral("split:200"), QStringLiteral("noise:2"),    QStringLiteral("drop-line:1000"),
};

constexpr double kHeartbeatMs = 10.0;
// A write handed over this shortly before the simulator dropped the line may have been lost
// with it; unless the panel said how it ended, such a write is not counted either way.
constexpr qint64 kInFlightAtDropMs = 300;
// A request reaches the simulator's log within tens of milliseconds of its write; only a log
// line this soon after a write is taken as that write's, so that an identical frame written
// with the line away cannot claim a later write's request.
constexpr qint64 kArrivalWindowMs = 2'000;
// Memory is compared from this point on, after fonts, caches and the first deliveries settled.
constexpr qint64 kWarmUpMs = 10'000;
// No commands in the last seconds, so every write has time to reach the simulator and to end.
constexpr qint64 kQuietEndMs = 3'000;
// A dropped line is shown closed within this time, and reopened within this time of its return
// (the panel tries once a second).
constexpr qint64 kClosedWithinMs = 1'000;
constexpr qint64 kReopenedWithinMs = 3'000;

struct Targets
{
    double maxStallMs = 100.0;
    double maxGrowthMb = 2.0;
};

// Time the calling thread has spent on a CPU and runnable but waiting for one, from the
// scheduler's own count (/proc/thread-self/schedstat, opened by that thread): on a machine shared
// with builds a thread whose timer has fired may wait a hundred milliseconds before it runs,
// which says nothing about the window. Empty when the count is not there.
struct SchedTimes
{
    double onCpuMs = 0;
    double waitingMs = 0;
};

std::optional<SchedTimes> ThreadSchedTimes(int schedstat)
{
    char text[128];
    const ssize_t n = schedstat < 0 ? -1 : ::pread(schedstat, text, sizeof text - 1, 0);
    if (n <= 0)
        return std::nullopt;
    text[n] = '\0';
    unsigned long long onCpu = 0;
    unsigned long long waiting = 0;
    if (std::sscanf(text, "%llu %llu", &onCpu, &waiting) != 2)
        return std::nullopt;
    return SchedTimes{double(onCpu) / 1e6, double(waiting) / 1e6};
}

int EntriesIn(const char *folder)
{
    return int(QDir(QString::fromLatin1(folder))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

double ResidentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

QString Hex(const kv9::Frame &frame)
{
    QStringList bytes;
    for (const std::uint8_t b : frame)
        bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return bytes.join(QLatin1Char(' '));
}

struct Options
{
    int seconds = 60;
    quint32 seed = 0;
    QString sim;
    int faultPeriodMs = 8000;
    QStringList faults = kDefaultFaultCycle;
    bool verbose = false;
};

class Soak : public QObject
{
public:
    explicit Soak(const Options &options)
        : m_options(options), m_random(options.seed),
          m_served(std::make_unique<std::array<ValueSet, kv9::PanelState::RegisterCount>>()),
          m_stored(std::make_unique<std::array<ValueSet, kv9::PanelState::RegisterCount>>())
    {
        for (auto *sets : {m_served.get(), m_stored.get()}) {
            for (ValueSet &values : *sets) {
                values.set();
                values.reset();
            }
        }
    }

    int Run();

private:
    // What the panel told of a write it put on the line: how the write ended, or that a later
    // write followed it before it ended (only the last of several writes is reported).
    enum class Told
    {
        Nothing,
        Confirmed,
        Refused,
        NoAnswer,
        Superseded
    };
    struct SentWrite
    {
        qint64 atMs; // taken as the port took the frame, before the simulator can log it
        QString hex;
        std::uint8_t reg;
        std::uint16_t value;
        bool lineUp;
        Told told = Told::Nothing;
    };
    // Ten register values as the simulator served them for a read of the block from `first`,
    // or as the panel stored them for a block.
    struct ServedBlock
    {
        qint64 atMs;
        int first;
        std::array<std::uint16_t, 10> values;
    };
    struct SeenRequest
    {
        qint64 atMs;
        QString hex;
    };
    struct Stall
    {
        double ms = 0;
        qint64 atMs = 0;
        double onCpuMs = 0;
        double waitingMs = 0;
    };
    // What the process holds, taken each time the panel has reopened the line by itself.
    struct Held
    {
        int threads = 0;
        int descriptors = 0;
        double residentMb = 0;
    };

    template <typename T> T *Child(const char *name) const
    {
        return m_form->findChild<T *>(QString::fromLatin1(name));
    }

    bool StartSimulator();
    void ReadSimulatorOutput();
    void ReadSimulatorLog();
    void OnSimulatorLine(const QString &line);
    bool OpenAtStart();
    void WatchPortState();
    void Heartbeat();
    void OnWriteSent(const kv9::Frame &frame);
    void OnWriteFinished(const kv9::WriteOutcome &outcome);
    void OnDelivery(const QByteArray &bytes, const kv9::ReceiveOutcome &outcome);
    void LookAtImage();
    void NextFault();
    void FireCommand();
    void ScheduleCommand();
    void AnswerMessageBox();
    bool LineUp() const;
    void JudgeWrites(bool all);
    void JudgeStoredBlocks(bool all);
    void Finish();
    int Report();

    Options m_options;
    std::mt19937 m_random;
    QTemporaryDir m_dir;
    QProcess m_sim;
    QByteArray m_simOut;
    QByteArray m_simErr;
    QString m_port;
    std::unique_ptr<TForm1> m_form;
    QElapsedTimer m_clock;

    QTimer m_heartbeat;
    QTimer m_commands;
    QTimer m_faults;
    QTimer m_boxAnswerer;
    int m_faultIndex = -1;
    qint64 m_faultPeriodStartMs = 0;
    QString m_fault = QStringLiteral("none");
    std::map<QString, int> m_faultCounts;

    // Line state as the simulator tells it and as the port box shows it.
    bool m_simLineDown = false;
    bool m_linePortSeen = false;
    std::vector<qint64> m_lineDownAt; // recent drops only
    long m_lineDrops = 0;             // drops no longer in m_lineDownAt
    qint64 m_downSince = -1;          // the line dropped and the panel still shows it open
    qint64 m_backSince = -1;          // the line is back and the panel has not reopened it
    qint64 m_longestToClosedMs = 0;
    qint64 m_longestToReopenMs = 0;
    int m_reopens = 0;
    int m_missedReopens = 0;
    int m_deadLineShownOpen = 0;
    int m_lineFailures = 0; // TComm::OnLineFailed
    int m_messageBoxes = 0;
    bool m_lastShownOpen = false;
    std::optional<Held> m_firstReopen;
    Held m_lastReopen;

    // Window-thread stall measurement.
    qint64 m_lastBeatNs = 0;
    double m_allowanceMs = 0;
    int m_schedstat = -1;
    bool m_haveSchedstat = false;
    SchedTimes m_lastSched;
    double m_runQueueMs = 0;
    bool m_portActionInGap = false;
    Stall m_longest;
    Stall m_longestWithPortAction;
    long m_beats = 0;

    // Writes not yet judged and the simulator's recent write requests. Both are judged and
    // dropped as the run goes, so the soak's own bookkeeping does not grow with the run. The
    // last m_unendedWrites of m_writes were sent since the last write ended.
    std::deque<SentWrite> m_writes;
    std::size_t m_unendedWrites = 0;
    std::deque<SeenRequest> m_writeRequests;
    QTimer m_judge;
    long m_requests = 0;
    int m_writesSent = 0;
    int m_writesLineAway = 0;
    std::map<Told, int> m_toldWithLineUp;
    int m_writesAtDrop = 0;
    int m_lost = 0;
    int m_unfinished = 0;
    std::map<kv9::NotSentReason, int> m_notSent;
    int m_endsNamingAnotherWrite = 0;
    std::vector<QString> m_lostExamples;
    int m_commandsFired = 0;
    int m_commandsWithoutWrite = 0;

    // What the simulator served and what the panel stored, per register and value. Fixed size
    // and touched once at the start, so they add nothing to the memory measured later.
    using ValueSet = std::bitset<65536>;
    std::unique_ptr<std::array<ValueSet, kv9::PanelState::RegisterCount>> m_served;
    std::unique_ptr<std::array<ValueSet, kv9::PanelState::RegisterCount>> m_stored;
    std::vector<double> m_rssSamples;
    std::array<std::int32_t, kv9::PanelState::RegisterCount> m_lastImage{};
    long m_readsServed = 0;
    long m_readsSent = 0;
    long m_deliveries = 0;
    std::map<kv9::PieceKind, long> m_pieces;
    // Reads the simulator served lately, and replies the panel stored that are not judged yet.
    std::deque<ServedBlock> m_servedBlocks;
    std::deque<ServedBlock> m_storedBlocks;
    long m_storedInAnotherBlock = 0;
    std::vector<QString> m_anotherBlockExamples;
    long m_linkLost = 0;
    long m_linkBack = 0;
    long m_invariantBreaks = 0;

    double m_rssStart = 0;
    double m_rssWarm = -1;
    double m_rssEnd = 0;
    bool m_simDied = false;
    bool m_finishing = false;
};

bool Soak::StartSimulator()
{
    const QString link = m_dir.filePath(QStringLiteral("line"));
    m_sim.setProgram(m_options.sim);
    m_sim.setArguments({QStringLiteral("--verbose"), QStringLiteral("--log-replies"),
                        QStringLiteral("--link"), link, QStringLiteral("--seed"),
                        QString::number(m_options.seed)});
    connect(&m_sim, &QProcess::readyReadStandardOutput, this, &Soak::ReadSimulatorOutput);
    connect(&m_sim, &QProcess::readyReadStandardError, this, &Soak::ReadSimulatorLog);
    connect(&m_sim, &QProcess::finished, this, [this] { m_simDied = !m_finishing; });
    m_sim.start();
    if (!m_sim.waitForStarted(5000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (m_port.isEmpty() && waited.elapsed() < 5000)
        QTest::qWait(10);
    return !m_port.isEmpty();
}

void Soak::ReadSimulatorOutput()
{
    m_simOut += m_sim.readAllStandardOutput();
    for (qsizetype nl; (nl = m_simOut.indexOf('\n')) >= 0;) {
        const QString line = QString::fromUtf8(m_simOut.left(nl)).trimmed();
        m_simOut.remove(0, nl + 1);
        OnSimulatorLine(line);
    }
}

void Soak::OnSimulatorLine(const QString &line)
{
    if (m_options.verbose)
        std::fprintf(stderr, "%7.1f sim: %s\n", m_clock.elapsed() / 1000.0, qPrintable(line));
    if (line.startsWith(QLatin1String("port: "))) {
        m_port = line.mid(6);
        m_simLineDown = false;
        if (m_linePortSeen && m_backSince < 0)
            m_backSince = m_clock.elapsed();
        m_linePortSeen = true;
    } else if (line == QLatin1String("line: down")) {
        m_simLineDown = true;
        m_lineDownAt.push_back(m_clock.elapsed());
        m_downSince = m_clock.elapsed();
        m_backSince = -1;
        // The simulator is back to no fault once the line returns.
        m_fault = QStringLiteral("none");
    } else if (line.startsWith(QLatin1String("fault: "))) {
        m_fault = line.mid(7);
    }
}

void Soak::ReadSimulatorLog()
{
    m_simErr += m_sim.readAllStandardError();
    const qint64 now = m_clock.elapsed();
    for (qsizetype nl; (nl = m_simErr.indexOf('\n')) >= 0;) {
        const QString line = QString::fromUtf8(m_simErr.left(nl)).trimmed();
        m_simErr.remove(0, nl + 1);
        if (const qsizetype at = line.indexOf(QLatin1String("request: ")); at >= 0) {
            ++m_requests;
            const QString hex = line.mid(at + 9, 23);
            if (hex.startsWith(QLatin1String("01 06"))) {
                m_writeRequests.push_back({now, hex});
                if (m_options.verbose)
                    std::fprintf(stderr, "%7.3f sim got %s\n", now / 1000.0, qPrintable(hex));
            }
        } else if (const qsizetype at = line.indexOf(QLatin1String("reply: ")); at >= 0) {
            // "reply: FIRST: V1 V2 ..."
            const QStringList parts = line.mid(at + 7).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (parts.isEmpty())
                continue;
            const int first = parts[0].chopped(1).toInt();
            ServedBlock served{now, first, {}};
            for (int i = 1; i < parts.size(); ++i) {
                const int reg = first + i - 1;
                const int value = parts[i].toInt();
                if (reg >= 0 && reg < kv9::PanelState::RegisterCount && value >= 0 &&
                    value <= 65535)
                    (*m_served)[reg].set(std::size_t(value));
                if (i <= int(served.values.size()))
                    served.values[std::size_t(i - 1)] = std::uint16_t(value);
            }
            if (parts.size() == int(served.values.size()) + 1)
                m_servedBlocks.push_back(served);
            ++m_readsServed;
        }
    }
}

bool Soak::LineUp() const
{
    return !m_simLineDown && m_form->Comm()->isOpen();
}

// Opens the port through the port box as an operator would; from then on only the panel itself
// closes and reopens it when the line goes and comes back.
bool Soak::OpenAtStart()
{
    Child<QComboBox>("ComboBox4")->setCurrentText(m_port);
    Child<QPushButton>("BitBtn7")->click();
    return m_form->Comm()->isOpen();
}

// How the panel follows the simulator's line: closed at once when it drops, reopened by itself
// when it is back.
void Soak::WatchPortState()
{
    const qint64 now = m_clock.elapsed();
    const bool shownOpen = Child<QPushButton>("BitBtn7")->text() != kOpenPort;
    // The panel closed or opened the port in the gap that just ended: that gap holds a join or
    // an open, and is measured apart.
    if (shownOpen != m_lastShownOpen) {
        m_portActionInGap = true;
        if (m_options.verbose)
            std::fprintf(stderr, "%7.3f panel shows the port %s\n", now / 1000.0,
                         shownOpen ? "open" : "closed");
    }
    m_lastShownOpen = shownOpen;
    if (m_downSince >= 0) {
        if (!shownOpen) {
            m_longestToClosedMs = std::max(m_longestToClosedMs, now - m_downSince);
            m_downSince = -1;
        } else if (now - m_downSince > kClosedWithinMs) {
            ++m_deadLineShownOpen;
            m_downSince = -1;
        }
    }
    if (m_backSince >= 0 && m_downSince < 0) {
        if (shownOpen && m_form->Comm()->isOpen()) {
            m_longestToReopenMs = std::max(m_longestToReopenMs, now - m_backSince);
            m_backSince = -1;
            ++m_reopens;
            const Held held{EntriesIn("/proc/self/task"), EntriesIn("/proc/self/fd"), ResidentMb()};
            if (!m_firstReopen)
                m_firstReopen = held;
            m_lastReopen = held;
        } else if (now - m_backSince > kReopenedWithinMs) {
            ++m_missedReopens;
            m_backSince = -1;
        }
    }
}

void Soak::AnswerMessageBox()
{
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        ++m_messageBoxes;
        box->button(QMessageBox::Ok)->click();
    }
}

void Soak::Heartbeat()
{
    const qint64 nowNs = m_clock.nsecsElapsed();
    const double gapMs = double(nowNs - m_lastBeatNs) / 1e6;
    m_lastBeatNs = nowNs;
    WatchPortState();
    const double raw = gapMs - kHeartbeatMs - m_allowanceMs;
    const SchedTimes sched = ThreadSchedTimes(m_schedstat).value_or(m_lastSched);
    const double waited = sched.waitingMs - m_lastSched.waitingMs;
    const double onCpu = sched.onCpuMs - m_lastSched.onCpuMs;
    m_lastSched = sched;
    m_runQueueMs += waited;
    // The gap's time on a CPU and waiting for one tell the window's own work from the machine's
    // doing: on a shared virtual machine under load a bare Qt event loop oversleeps a 10 ms timer
    // by up to 300 ms, and a woken thread may wait long for a CPU.
    Stall &record = m_portActionInGap ? m_longestWithPortAction : m_longest;
    if (raw > record.ms)
        record = {raw, nowNs / 1'000'000, onCpu, waited};
    if (m_options.verbose && raw > 20)
        std::fprintf(stderr, "%7.3f stall of %.1f ms: %.1f ms waiting for a CPU, %.1f ms on one\n",
                     double(nowNs) / 1e9, raw, waited, onCpu);
    m_allowanceMs = 0;
    m_portActionInGap = false;
    ++m_beats;

    if (m_rssWarm < 0 && m_clock.elapsed() >= kWarmUpMs)
        m_rssWarm = ResidentMb();
    // One sample every five minutes shows whether memory climbs or levels off.
    if (m_clock.elapsed() >= qint64(m_rssSamples.size() + 1) * 300'000)
        m_rssSamples.push_back(ResidentMb());
    LookAtImage();
}

void Soak::OnWriteSent(const kv9::Frame &frame)
{
    ++m_writesSent;
    m_writes.push_back({m_clock.elapsed(), Hex(frame), frame[3],
                        static_cast<std::uint16_t>(frame[4] << 8 | frame[5]), LineUp()});
    ++m_unendedWrites;
    if (m_options.verbose)
        std::fprintf(stderr, "%7.3f write %s (%s, fault %s)\n", m_writes.back().atMs / 1000.0,
                     qPrintable(m_writes.back().hex), LineUp() ? "line up" : "line away",
                     qPrintable(m_fault));
}

// A write that was not sent is told at once and never joins the writes on the line. Any other
// end is the end of the pending state: it names the last write sent, and the ones sent before
// it in the same pending state were followed by it.
void Soak::OnWriteFinished(const kv9::WriteOutcome &outcome)
{
    if (outcome.End == kv9::WriteEnd::NotSent) {
        ++m_notSent[outcome.Reason];
        return;
    }
    const Told told = outcome.End == kv9::WriteEnd::Confirmed ? Told::Confirmed
                      : outcome.End == kv9::WriteEnd::Refused ? Told::Refused
                                                              : Told::NoAnswer;
    const std::size_t n = std::min(m_unendedWrites, m_writes.size());
    for (std::size_t i = 0; i < n; ++i) {
        SentWrite &w = m_writes[m_writes.size() - 1 - i];
        w.told = i == 0 ? told : Told::Superseded;
        if (i == 0 && (w.reg != outcome.Register || w.value != outcome.Value))
            ++m_endsNamingAnotherWrite;
    }
    if (n == 0)
        ++m_endsNamingAnotherWrite; // an end of a write that never went on the line
    m_unendedWrites = 0;
}

void Soak::OnDelivery(const QByteArray &bytes, const kv9::ReceiveOutcome &outcome)
{
    ++m_deliveries;
    std::array<std::optional<ServedBlock>, 4> lastStored;
    for (const kv9::Piece &piece : outcome.Pieces) {
        ++m_pieces[piece.Kind];
        if (piece.Kind != kv9::PieceKind::Stored || !piece.Phase ||
            piece.Offset + kv9::ReadReplyLength > std::size_t(bytes.size()))
            continue;
        ServedBlock stored{m_clock.elapsed(), kv9::ReadBlockStart[*piece.Phase & 3u], {}};
        const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.constData()) + piece.Offset;
        for (std::size_t k = 0; k < stored.values.size(); ++k)
            stored.values[k] = std::uint16_t(p[3 + 2 * k] << 8 | p[4 + 2 * k]);
        m_storedBlocks.push_back(stored);
        lastStored[*piece.Phase & 3u] = stored;
    }
    // The reply stored for a block must be what that block's slots now hold.
    const kv9::PanelState &state = m_form->PanelState();
    for (std::size_t phase = 0; phase < lastStored.size(); ++phase) {
        if (!lastStored[phase])
            continue;
        for (int k = 0; k < kv9::ReadBlockKept[phase]; ++k) {
            if (state.RegisterImage[std::size_t(kv9::ReadBlockStart[phase] + k)] !=
                lastStored[phase]->values[std::size_t(k)]) {
                ++m_storedInAnotherBlock;
                if (m_anotherBlockExamples.size() < 5)
                    m_anotherBlockExamples.push_back(
                        QStringLiteral("at %1 s: block %2 said stored, its slots hold other values")
                            .arg(m_clock.elapsed() / 1000.0, 0, 'f', 1)
                            .arg(kv9::ReadBlockStart[phase]));
                break;
            }
        }
    }
    LookAtImage();
}

// Every reply the panel stores must be one the simulator served for that very block: a reply
// stored under the block the cycle moved to would carry another block's ten values. Judged a
// second later, when the simulator's log line for it has surely been read.
void Soak::JudgeStoredBlocks(bool all)
{
    constexpr qint64 kLogSlackMs = 1'000;
    constexpr qint64 kServedWithinMs = 5'000; // replies come at most 2 s late, plus the delays
    const qint64 now = m_clock.elapsed();
    while (!m_storedBlocks.empty() && (all || now - m_storedBlocks.front().atMs > kLogSlackMs)) {
        const ServedBlock stored = m_storedBlocks.front();
        m_storedBlocks.pop_front();
        const bool served =
            std::any_of(m_servedBlocks.begin(), m_servedBlocks.end(), [&](const ServedBlock &b) {
                return b.first == stored.first && b.values == stored.values &&
                       b.atMs <= stored.atMs + kLogSlackMs &&
                       stored.atMs - b.atMs <= kServedWithinMs;
            });
        if (!served) {
            ++m_storedInAnotherBlock;
            if (m_anotherBlockExamples.size() < 5) {
                QStringList values;
                for (const std::uint16_t v : stored.values)
                    values << QString::number(v);
                m_anotherBlockExamples.push_back(QStringLiteral("at %1 s under %2: %3")
                                                     .arg(stored.atMs / 1000.0, 0, 'f', 1)
                                                     .arg(stored.first)
                                                     .arg(values.join(QLatin1Char(' '))));
            }
        }
    }
    const qint64 keepFrom =
        (m_storedBlocks.empty() ? now : m_storedBlocks.front().atMs) - kServedWithinMs;
    while (!m_servedBlocks.empty() && m_servedBlocks.front().atMs < keepFrom)
        m_servedBlocks.pop_front();
}

void Soak::LookAtImage()
{
    const kv9::PanelState &state = m_form->PanelState();
    for (int r = 0; r < kv9::PanelState::RegisterCount; ++r) {
        const std::int32_t v = state.RegisterImage[r];
        if (v != m_lastImage[r]) {
            if (v >= 0 && v <= 65535)
                (*m_stored)[r].set(std::size_t(v));
            else
                ++m_invariantBreaks;
            m_lastImage[r] = v;
        }
    }
    const bool ok = state.PollPhase <= 3 && state.PhaseDone <= 1 &&
                    (state.WritePending == 0 || state.WritePending == 1) &&
                    state.WritePendingTicks <= 3 &&
                    state.OwedReadCount <= kv9::PanelState::OwedReadCapacity &&
                    state.SentWriteCount <= kv9::PanelState::SentWriteCapacity &&
                    std::all_of(state.RxBuffer.begin(), state.RxBuffer.end(),
                                [](std::uint8_t b) { return b == 0; });
    if (!ok)
        ++m_invariantBreaks;
}

void Soak::NextFault()
{
    m_faultPeriodStartMs = m_clock.elapsed();
    if (m_simLineDown)
        return; // the line is away; the mode is none when it returns
    m_faultIndex = (m_faultIndex + 1) % int(m_options.faults.size());
    const QString mode = m_options.faults[m_faultIndex];
    ++m_faultCounts[mode];
    m_sim.write(QStringLiteral("fault %1\n").arg(mode).toUtf8());
}

void Soak::ScheduleCommand()
{
    m_commands.start(std::uniform_int_distribution<int>(200, 1500)(m_random));
}

void Soak::FireCommand()
{
    ScheduleCommand();
    if (QApplication::activeModalWidget() ||
        m_clock.elapsed() > qint64(m_options.seconds) * 1000 - kQuietEndMs)
        return;
    // A pending write holds every read back, so commands come only in the second half of each
    // fault period: in the first half the poll cycle runs alone, and a slow controller leaves
    // several reads owed at once.
    // While the line is away they come at any time, to be told "not sent".
    if (m_clock.elapsed() - m_faultPeriodStartMs < m_options.faultPeriodMs / 2 && !m_simLineDown &&
        !m_fault.startsWith(QLatin1String("drop-line")))
        return;

    auto uniform = [this](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(m_random);
    };
    bool wrote = false;
    int expectedRegister = -1;

    const int kind = std::uniform_int_distribution<int>(0, 9)(m_random);
    if (kind < 5) {
        static const char *const knobs[] = {"iKnob1", "iKnob2", "iKnob3"};
        static const int registers[] = {0, 4, 5};
        const int k = kind % 3;
        auto *knob = Child<TiKnob>(knobs[k]);
        // Positions in tenths, halves included, as a drag leaves them.
        knob->setPosition(std::round(uniform(knob->PositionMin(), knob->PositionMax()) * 10) / 10);
        QTest::mouseClick(knob, Qt::LeftButton, {}, QPoint(2, 2));
        wrote = true;
        expectedRegister = registers[k];
    } else if (kind < 9) {
        static const char *const switches[] = {"iSwitchLed2", "iSwitchLed3", "iSwitchLed4",
                                               "iSwitchLed5", "iSwitchLed6"};
        static const char *const boxes[] = {"iAnalogOutput3", "iAnalogOutput5", "iAnalogOutput6",
                                            "iAnalogOutput7", "iAnalogOutput8"};
        static const int registers[] = {36, 39, 40, 41, 42};
        const int row = std::uniform_int_distribution<int>(0, 4)(m_random);
        auto *sw = Child<TiSwitchLed>(switches[row]);
        auto *box = Child<TiAnalogOutput>(boxes[row]);
        if (sw->Caption() == QLatin1String("SET"))
            QTest::mouseClick(sw, Qt::LeftButton); // opens the entry
        box->setValue(std::round(uniform(-50.0, 500.0) * 100) / 100);
        QTest::mouseClick(sw, Qt::LeftButton); // ENT: writes the box's value
        wrote = true;
        expectedRegister = registers[row];
    } else {
        auto *runStop = Child<TiSwitchLed>("iSwitchLed1");
        const QString caption = runStop->Caption();
        QTest::mouseClick(runStop, Qt::LeftButton);
        wrote = caption == QLatin1String("STOP") || caption == QLatin1String("RUN");
        expectedRegister = 3;
    }
    ++m_commandsFired;
    if (!wrote)
        return;

    const kv9::PanelState &state = m_form->PanelState();
    if (state.WritePending != 1 || state.WriteRegister != expectedRegister)
        ++m_commandsWithoutWrite; // the click did not reach the handler
}

// Each write the window put on the line must show up in the simulator's request log after it
// was sent, unless the line was away then, or the panel said it got no answer (the operator
// knows), or it may have gone with the line right after it. A write the panel confirmed must
// have arrived whatever happened to the line. A write is judged once its end is known and it is
// old enough for its request to have been logged and for a drop right after it to be known.
void Soak::JudgeWrites(bool all)
{
    constexpr qint64 kJudgeAfterMs = 5'000;
    const qint64 now = m_clock.elapsed();
    while (!m_writes.empty() && (all || (m_writes.front().told != Told::Nothing &&
                                         now - m_writes.front().atMs > kJudgeAfterMs))) {
        if (m_unendedWrites >= m_writes.size())
            --m_unendedWrites;
        const SentWrite w = m_writes.front();
        m_writes.pop_front();
        const auto match =
            std::find_if(m_writeRequests.begin(), m_writeRequests.end(), [&](const SeenRequest &r) {
                return r.hex == w.hex && r.atMs >= w.atMs && r.atMs - w.atMs <= kArrivalWindowMs;
            });
        // A write sent with the line away went nowhere and claims no request.
        const bool arrived = w.lineUp && match != m_writeRequests.end();
        if (arrived)
            m_writeRequests.erase(match);
        const bool nearDrop = std::any_of(m_lineDownAt.begin(), m_lineDownAt.end(), [&](qint64 t) {
            return w.atMs <= t && t - w.atMs <= kInFlightAtDropMs;
        });
        bool lost = false;
        if (!w.lineUp) {
            ++m_writesLineAway;
        } else if (w.told == Told::Nothing) {
            ++m_unfinished;
        } else {
            ++m_toldWithLineUp[w.told];
            if (w.told == Told::Confirmed)
                lost = !arrived;
            else if (w.told == Told::Superseded && nearDrop)
                ++m_writesAtDrop;
            else if (w.told == Told::Superseded)
                lost = !arrived;
        }
        if (lost) {
            ++m_lost;
            if (m_options.verbose)
                std::fprintf(stderr, "lost write %s sent at %.3f\n", qPrintable(w.hex),
                             w.atMs / 1000.0);
            if (m_lostExamples.size() < 5)
                m_lostExamples.push_back(QStringLiteral("%1 at %2 s (%3)")
                                             .arg(w.hex)
                                             .arg(w.atMs / 1000.0, 0, 'f', 1)
                                             .arg(w.told == Told::Confirmed
                                                      ? QStringLiteral("confirmed")
                                                      : QStringLiteral("followed by another")));
        }
    }
    // Requests older than any write still waiting can match nothing any more.
    const qint64 keepFrom = m_writes.empty() ? now : m_writes.front().atMs;
    while (!m_writeRequests.empty() && m_writeRequests.front().atMs < keepFrom - 1000)
        m_writeRequests.pop_front();
    while (!m_lineDownAt.empty() && m_lineDownAt.front() < keepFrom - 60'000) {
        ++m_lineDrops;
        m_lineDownAt.erase(m_lineDownAt.begin());
    }
}

int Soak::Run()
{
    m_clock.start();
    if (!m_dir.isValid() || !StartSimulator()) {
        std::fprintf(stderr, "kv9-soak: the simulator did not start (%s)\n",
                     qPrintable(m_options.sim));
        return 2;
    }

    m_form = std::make_unique<TForm1>();
    m_form->show();
    if (!QTest::qWaitForWindowExposed(m_form.get())) {
        std::fprintf(stderr, "kv9-soak: the window did not show\n");
        return 2;
    }
    // The panel's line says what it sent, what it made of each delivery and how each write ended.
    connect(m_form->Line(), &LineEngine::ReadRequestSent, this, [this] { ++m_readsSent; });
    connect(m_form->Line(), &LineEngine::WriteRequestSent, this,
            [this](const kv9::Frame &frame) { OnWriteSent(frame); });
    connect(m_form->Line(), &LineEngine::WriteFinished, this,
            [this](const kv9::WriteOutcome &outcome) { OnWriteFinished(outcome); });
    connect(m_form->Line(), &LineEngine::DeliveryJudged, this,
            [this](const QByteArray &bytes, const kv9::ReceiveOutcome &outcome) {
                OnDelivery(bytes, outcome);
            });
    connect(m_form->Line(), &LineEngine::LinkChanged, this, [this](kv9::LinkEvent event) {
        ++(event == kv9::LinkEvent::Lost ? m_linkLost : m_linkBack);
    });
    // The fixed pauses after sending are the window's own; only a stall beyond them counts.
    m_form->SetPause([this](unsigned long ms) {
        m_allowanceMs += double(ms);
        QThread::msleep(ms);
    });
    connect(m_form->Line(), &LineEngine::PortLost, this, [this] { ++m_lineFailures; });

    if (!OpenAtStart()) {
        std::fprintf(stderr, "kv9-soak: the port %s did not open\n", qPrintable(m_port));
        return 2;
    }
    Child<QCheckBox>("CheckBox2")->click();
    m_rssStart = ResidentMb();

    m_heartbeat.setTimerType(Qt::PreciseTimer);
    m_heartbeat.setInterval(int(kHeartbeatMs));
    connect(&m_heartbeat, &QTimer::timeout, this, &Soak::Heartbeat);
    m_commands.setSingleShot(true);
    connect(&m_commands, &QTimer::timeout, this, &Soak::FireCommand);
    m_faults.setInterval(m_options.faultPeriodMs);
    connect(&m_faults, &QTimer::timeout, this, &Soak::NextFault);
    m_boxAnswerer.setInterval(300);
    connect(&m_boxAnswerer, &QTimer::timeout, this, &Soak::AnswerMessageBox);
    m_judge.setInterval(1000);
    connect(&m_judge, &QTimer::timeout, this, [this] {
        JudgeWrites(false);
        JudgeStoredBlocks(false);
    });

    m_lastBeatNs = m_clock.nsecsElapsed();
    m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    const auto sched = ThreadSchedTimes(m_schedstat);
    m_haveSchedstat = sched.has_value();
    m_lastSched = sched.value_or(SchedTimes{});
    NextFault();
    m_heartbeat.start();
    m_faults.start();
    m_boxAnswerer.start();
    m_judge.start();
    ScheduleCommand();

    QTimer::singleShot(m_options.seconds * 1000, this, &Soak::Finish);
    QApplication::exec();
    return Report();
}

void Soak::Finish()
{
    m_heartbeat.stop();
    m_commands.stop();
    m_faults.stop();
    m_boxAnswerer.stop();
    m_judge.stop();
    if (m_schedstat >= 0)
        ::close(m_schedstat);
    m_schedstat = -1;
    // Whatever the simulator logged up to now counts.
    QTest::qWait(300);
    ReadSimulatorLog();
    m_rssEnd = ResidentMb();
    JudgeWrites(true);
    JudgeStoredBlocks(true);
    m_finishing = true;
    m_sim.closeWriteChannel(); // the simulator stops at the end of its input
    m_sim.waitForFinished(3000);
    QApplication::quit();
}

int Soak::Report()
{
    long wrongValues = 0;
    std::vector<QString> wrongExamples;
    for (int r = 0; r < kv9::PanelState::RegisterCount; ++r) {
        const ValueSet wrong = (*m_stored)[r] & ~(*m_served)[r];
        wrongValues += long(wrong.count());
        for (std::size_t v = 0; v < wrong.size() && wrongExamples.size() < 8; ++v)
            if (wrong.test(v))
                wrongExamples.push_back(QStringLiteral("r%1=%2").arg(r).arg(v));
    }

    const Targets targets;
    const double growth = m_rssEnd - (m_rssWarm >= 0 ? m_rssWarm : m_rssStart);
    const double stall = std::max(0.0, m_longest.ms);
    QStringList modes;
    for (const auto &[mode, count] : m_faultCounts)
        modes << QStringLiteral("%1 x%2").arg(mode).arg(count);

    std::printf("soak: %d s, seed %u\n", m_options.seconds, m_options.seed);
    std::printf("fault modes entered: %s\n", qPrintable(modes.join(QStringLiteral(", "))));
    std::printf("line drops: %ld, failures reported by the port: %d, reopened by the panel: %d, "
                "not reopened within %lld ms: %d, message boxes: %d\n",
                m_lineDrops + long(m_lineDownAt.size()), m_lineFailures, m_reopens,
                static_cast<long long>(kReopenedWithinMs), m_missedReopens, m_messageBoxes);
    std::printf("longest from a drop to the closed state: %lld ms, dead line shown open past "
                "%lld ms: %d; longest from the line's return to the reopen: %lld ms\n",
                static_cast<long long>(m_longestToClosedMs),
                static_cast<long long>(kClosedWithinMs), m_deadLineShownOpen,
                static_cast<long long>(m_longestToReopenMs));
    if (m_firstReopen)
        std::printf("after the first and the last reopen: threads %d -> %d, open descriptors "
                    "%d -> %d, resident memory %.1f -> %.1f MB\n",
                    m_firstReopen->threads, m_lastReopen.threads, m_firstReopen->descriptors,
                    m_lastReopen.descriptors, m_firstReopen->residentMb, m_lastReopen.residentMb);
    const auto told = [this](Told t) {
        const auto it = m_toldWithLineUp.find(t);
        return it == m_toldWithLineUp.end() ? 0 : it->second;
    };
    const auto notSent = [this](kv9::NotSentReason r) {
        const auto it = m_notSent.find(r);
        return it == m_notSent.end() ? 0 : it->second;
    };
    const auto pieces = [this](kv9::PieceKind k) {
        const auto it = m_pieces.find(k);
        return it == m_pieces.end() ? 0L : it->second;
    };
    long badPieces = 0;
    for (const auto &[kind, count] : m_pieces) {
        if (kind != kv9::PieceKind::Stored && kind != kv9::PieceKind::Ambiguous &&
            kind != kv9::PieceKind::Late && kind != kv9::PieceKind::EchoConfirmed &&
            kind != kv9::PieceKind::EchoOfEarlierWrite &&
            kind != kv9::PieceKind::RefusalOfEarlierWrite)
            badPieces += count;
    }
    const long stored = pieces(kv9::PieceKind::Stored);
    std::printf("commands: %d, clicks that wrote nothing: %d, writes sent: %d, lost: %d\n",
                m_commandsFired, m_commandsWithoutWrite, m_writesSent, m_lost);
    std::printf("  with the line up: confirmed %d, followed by another write %d, told no answer "
                "%d, told refused %d, in flight at a drop %d, unfinished at the end %d\n",
                told(Told::Confirmed), told(Told::Superseded), told(Told::NoAnswer),
                told(Told::Refused), m_writesAtDrop, m_unfinished);
    int notSentOtherwise = 0;
    for (const auto &[reason, count] : m_notSent)
        notSentOtherwise += reason == kv9::NotSentReason::PortClosed ? 0 : count;
    std::printf("  with the line away: %d sent, %d told not sent (port closed); told not sent "
                "for another reason: %d; ends naming another write: %d\n",
                m_writesLineAway, notSent(kv9::NotSentReason::PortClosed), notSentOtherwise,
                m_endsNamingAnotherWrite);
    for (const QString &e : m_lostExamples)
        std::printf("  lost write: %s\n", qPrintable(e));
    std::printf("requests seen by the simulator: %ld, reads sent: %ld, reads served: %ld, "
                "deliveries: %ld\n",
                m_requests, m_readsSent, m_readsServed, m_deliveries);
    std::printf("  replies stored: %ld, dropped as ambiguous: %ld, as late: %ld, other bad "
                "frames: %ld; link lost %ld times, back %ld times\n",
                stored, pieces(kv9::PieceKind::Ambiguous), pieces(kv9::PieceKind::Late), badPieces,
                m_linkLost, m_linkBack);
    std::printf("wrong-slot values: %ld\n", wrongValues);
    for (const QString &e : wrongExamples)
        std::printf("  never served: %s\n", qPrintable(e));
    std::printf("replies stored under a block they were not served for: %ld\n",
                m_storedInAnotherBlock);
    for (const QString &e : m_anotherBlockExamples)
        std::printf("  stored %s\n", qPrintable(e));
    std::printf("state invariant breaks: %ld\n", m_invariantBreaks);
    std::printf("memory (RSS): start %.1f MB, after warm-up %.1f MB, end %.1f MB, growth %.2f MB\n",
                m_rssStart, m_rssWarm, m_rssEnd, growth);
    if (!m_rssSamples.empty()) {
        QStringList samples;
        for (std::size_t i = 0; i < m_rssSamples.size(); ++i)
            samples << QStringLiteral("%1 min %2").arg((i + 1) * 5).arg(m_rssSamples[i], 0, 'f', 1);
        std::printf("memory every 5 min (MB): %s\n",
                    qPrintable(samples.join(QStringLiteral(", "))));
    }
    std::printf("longest stall beyond the fixed pauses: %.1f ms at %.1f s (%ld heartbeats); "
                "longest with a port close/open in it: %.1f ms\n",
                stall, m_longest.atMs / 1000.0, m_beats, std::max(0.0, m_longestWithPortAction.ms));
    if (m_haveSchedstat)
        std::printf("  of the longest stall %.1f ms on a CPU and %.1f ms waiting for one, the rest "
                    "asleep; the window thread waited %.1f s in all for a CPU\n",
                    m_longest.onCpuMs, m_longest.waitingMs, m_runQueueMs / 1000.0);

    QStringList failures;
    if (m_simDied)
        failures << QStringLiteral("the simulator ended");
    if (m_lost > 0)
        failures << QStringLiteral("writes lost");
    if (wrongValues > 0)
        failures << QStringLiteral("wrong-slot values");
    if (m_storedInAnotherBlock > 0)
        failures << QStringLiteral("replies stored under another block");
    if (m_invariantBreaks > 0)
        failures << QStringLiteral("state invariants");
    if (stored == 0 || told(Told::Confirmed) == 0)
        failures << QStringLiteral("nothing was exchanged");
    if (m_endsNamingAnotherWrite > 0)
        failures << QStringLiteral("write ends naming another write");
    if (m_commandsWithoutWrite > 0)
        failures << QStringLiteral("clicks that wrote nothing");
    if (m_deadLineShownOpen > 0)
        failures << QStringLiteral("dead line shown open");
    if (m_missedReopens > 0)
        failures << QStringLiteral("line not reopened");
    if (m_messageBoxes > 0)
        failures << QStringLiteral("message boxes");
    if (m_firstReopen && (m_lastReopen.threads > m_firstReopen->threads ||
                          m_lastReopen.descriptors > m_firstReopen->descriptors))
        failures << QStringLiteral("threads or descriptors left behind");
    if (stall > targets.maxStallMs)
        failures << QStringLiteral("window stall");
    if (m_options.seconds >= 60 && growth > targets.maxGrowthMb)
        failures << QStringLiteral("memory growth");
    if (failures.isEmpty()) {
        std::printf("soak PASSED\n");
        return 0;
    }
    std::printf("soak FAILED: %s\n", qPrintable(failures.join(QStringLiteral(", "))));
    return 1;
}

bool ParseArguments(const QStringList &args, Options &options)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (arg == QLatin1String("--seconds") && hasValue)
            options.seconds = args[++i].toInt(&ok);
        else if (arg == QLatin1String("--seed") && hasValue)
            options.seed = args[++i].toUInt(&ok);
        else if (arg == QLatin1String("--sim") && hasValue)
            options.sim = args[++i];
        else if (arg == QLatin1String("--fault-period") && hasValue)
            options.faultPeriodMs = args[++i].toInt(&ok);
        else if (arg == QLatin1String("--faults") && hasValue)
            options.faults = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (arg == QLatin1String("--verbose"))
            options.verbose = true;
        else
            ok = false;
        if (!ok)
            return false;
    }
    return options.seconds > 0 && options.faultPeriodMs > 0 && !options.faults.isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The port the panel opens is remembered; the soak's go to a folder of its own.
    QTemporaryDir settings;
    QCoreApplication::setOrganizationName(QStringLiteral("kv9-soak"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

    Options options;
    options.sim = QStringLiteral(KV9_SIM_BINARY);
    options.seed = std::random_device{}();
    if (!ParseArguments(QApplication::arguments(), options)) {
        std::fprintf(stderr, "usage: kv9-soak [--seconds N] [--seed N] [--sim PATH] "
                             "[--fault-period MS] [--faults M1,M2,...] [--verbose]\n");
        return 2;
    }
    Soak soak(options);
    return soak.Run();
}
