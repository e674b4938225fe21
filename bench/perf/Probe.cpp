#include "Probe.h"

#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace kv9::perf {

namespace {

constexpr double kWarmupS = 5.0;

std::int64_t ClockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t StartFromProcStat()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may hold blanks; the fields after it are counted from its closing ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return MonotonicNs();
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // starttime is field 22; the state (field 3) is the first after the name.
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    unsigned long long startTicks = 0;
    fields >> startTicks;
    const double ticksPerS = double(sysconf(_SC_CLK_TCK));
    // starttime counts from boot, so it is placed on the monotonic scale through the boot clock.
    const std::int64_t sinceStartNs =
        ClockNs(CLOCK_BOOTTIME) - std::int64_t(double(startTicks) / ticksPerS * 1e9);
    return MonotonicNs() - sinceStartNs;
}

} // namespace

std::int64_t MonotonicNs()
{
    return ClockNs(CLOCK_MONOTONIC);
}

std::int64_t ProcessStartNs()
{
    static const std::int64_t start = [] {
        if (const char *stamped = std::getenv("KV9_PERF_SPAWN_NS"))
            return std::int64_t(std::strtoll(stamped, nullptr, 10));
        return StartFromProcStat();
    }();
    return start;
}

// User and system CPU seconds apart: painting shows in the first, the line and the display in
// the second.
std::pair<double, double> CpuUserSystemSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &tv) { return double(tv.tv_sec) + tv.tv_usec / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

double CpuSeconds()
{
    const auto [user, system] = CpuUserSystemSeconds();
    return user + system;
}

double ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr);
    }
    return 0;
}

void Report(const char *key, double value)
{
    std::printf("kv9 %s %.6f\n", key, value);
    std::fflush(stdout);
}

FirstPaintProbe::FirstPaintProbe(QWidget *window, std::function<void()> done)
    : QObject(window), m_window(window), m_done(std::move(done))
{
    // Read now, before anything else has run for long, in case the start comes from /proc.
    ProcessStartNs();
    window->installEventFilter(this);
    // The native window does not exist before show(); its events pass the application's filters.
    qApp->installEventFilter(this);
}

bool FirstPaintProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_exposed && event->type() == QEvent::Expose && watched->isWindowType() &&
        watched == m_window->windowHandle() && m_window->windowHandle()->isExposed()) {
        m_exposed = true;
        Report("mapped_ms", double(MonotonicNs() - ProcessStartNs()) / 1e6);
    }
    if (!m_seen && watched == m_window && event->type() == QEvent::Paint) {
        m_seen = true;
        Report("first_paint_ms", double(MonotonicNs() - ProcessStartNs()) / 1e6);
        Report("first_paint_cpu_ms", CpuSeconds() * 1e3);
        // The children of this frame are painted and the frame is flushed before the event loop
        // runs a zero timer again.
        QTimer::singleShot(0, this, [this] {
            Report("frame_done_ms", double(MonotonicNs() - ProcessStartNs()) / 1e6);
            if (m_done)
                m_done();
        });
    }
    return QObject::eventFilter(watched, event);
}

void MeasureSteady(double warmupS, double windowS)
{
    const double elapsedS = double(MonotonicNs() - ProcessStartNs()) / 1e9;
    const int toWarmupMs = qMax(0, int((warmupS - elapsedS) * 1000));
    QTimer::singleShot(toWarmupMs, qApp, [windowS] {
        const auto [user0, system0] = CpuUserSystemSeconds();
        const std::int64_t t0 = MonotonicNs();
        QTimer::singleShot(int(windowS * 1000), Qt::PreciseTimer, qApp, [user0, system0, t0] {
            const auto [user, system] = CpuUserSystemSeconds();
            const double cpu = (user - user0) + (system - system0);
            Report("cpu_user_s", user - user0);
            Report("cpu_system_s", system - system0);
            const double window = double(MonotonicNs() - t0) / 1e9;
            Report("cpu_s", cpu);
            Report("window_s", window);
            Report("cpu_percent", 100.0 * cpu / window);
            Report("rss_kib", ResidentKiB());
            Report("uptime_s", double(MonotonicNs() - ProcessStartNs()) / 1e9);
            QApplication::quit();
        });
    });
}

bool StartCommonMode(QWidget *window, const QStringList &args)
{
    if (args.value(1) == QLatin1String("--startup")) {
        new FirstPaintProbe(window, [] { QApplication::quit(); });
        return true;
    }
    if (args.value(1) == QLatin1String("--steady")) {
        bool ok = false;
        const double windowS = args.value(2).toDouble(&ok);
        MeasureSteady(kWarmupS, ok && windowS > 0 ? windowS : 60.0);
        return true;
    }
    return false;
}

} // namespace kv9::perf
