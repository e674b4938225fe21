#pragma once

// The measuring side shared by the floor window and the panel probe, so that both are measured by
// the very same code. Every figure goes to standard output as one line "kv9 KEY VALUE", which the
// driver (kv9-perf) collects; anything else a probe prints is for a human.

#include <QObject>

#include <cstdint>
#include <functional>

class QWidget;

namespace kv9::perf {

std::int64_t MonotonicNs();

// When this process started, on the CLOCK_MONOTONIC scale. The driver stamps its spawn time into
// KV9_PERF_SPAWN_NS just before spawning, which also counts exec, the dynamic loader and the
// static constructors; without it, /proc/self/stat gives the start to a clock tick (10 ms).
std::int64_t ProcessStartNs();

// User plus system CPU seconds of all threads of this process so far.
double CpuSeconds();
// VmRSS from /proc/self/status.
double ResidentKiB();

void Report(const char *key, double value);

// Reports the time from process start to the moment the window system shows `window`'s window
// (the first expose event of its mapped window: mapped_ms), to the first paint event of `window`
// (first_paint_ms) and to the moment the event loop is back after that first frame
// (frame_done_ms), and the CPU time used up to the first paint (first_paint_cpu_ms), then calls
// `done`. Install before the window is shown.
class FirstPaintProbe : public QObject
{
public:
    FirstPaintProbe(QWidget *window, std::function<void()> done);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    std::function<void()> m_done;
    bool m_exposed = false;
    bool m_seen = false;
};

// The idle or polling minute: at `warmupS` seconds after start the CPU clock is read, at
// `warmupS + windowS` again together with the resident set; reports cpu_s, window_s,
// cpu_percent, rss_kib and then quits the application.
void MeasureSteady(double warmupS, double windowS);

// What `--startup` and `--steady SECONDS` mean for both probes. Returns false when the arguments
// name neither, leaving the mode to the caller.
bool StartCommonMode(QWidget *window, const QStringList &args);

} // namespace kv9::perf
