// kv9-extras-shots OUTDIR: the trend window as the panel draws it, saved as OUTDIR/trend.png for
// the README, without a display. It records an hour of history through the panel's own store (a
// set point raised and the temperature following, an alarm, a stop and a lost link) and opens
// the trend on it, as an operator would after a night of recording.

#include "Display.h"
#include "ExtrasInterface.h"
#include "HistoryRow.h"
#include "HistoryStore.h"
#include "PanelLook.h"
#include "TrafficCounters.h"
#include "TrendBuffer.h"
#include "TrendWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>

namespace {

class Host : public ExtrasHost
{
public:
    QWidget *HostWindow() override { return nullptr; }
    void ShowStatus(const QString &) override {}
    const kv9::TrendBuffer &RecentTrend() const override { return recent; }
    kv9::TrafficCounters &Counters() override { return counters; }
    std::optional<std::uint8_t> SlaveAddress() const override { return 1; }
    kv9::TrendBuffer recent;
    kv9::TrafficCounters counters;
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallFontSubstitutes();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QTemporaryDir dir;

    HistoryStore store;
    store.Start(dir.filePath(QStringLiteral("kv9-history.sqlite")), 30);
    if (!QTest::qWaitFor([&] { return store.Recording(); }, 5000))
        return 1;

    // A first-order plant: SV 150.0 °C, raised to 250.0 °C at 20 min; the controller stopped
    // for five minutes at 40 min; the line lost for half a minute at 50 min.
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    const std::int64_t start = now - 3'600'000;
    double pv = 140.0;
    std::array<std::int32_t, 45> r{};
    for (std::int64_t t = start; t <= now; t += 2000) {
        const double minute = double(t - start) / 60'000;
        const bool running = !(minute >= 40 && minute < 45);
        const double sv = minute < 20 ? 150.0 : 250.0;
        const double output = running ? std::clamp((sv - pv) * 4.0 + 30.0, 0.0, 100.0) : 0.0;
        pv += (output * 3.0 - (pv - 20.0)) * 0.004 + 0.15 * std::sin(minute * 7.0);
        if (minute >= 50 && minute < 50.5) {
            if (std::fmod(minute, 1.0) < 0.04)
                store.Link(t, false, 1);
            continue;
        }
        if (minute >= 50.5 && minute < 50.54)
            store.Link(t, true, 1);
        r[3] = running ? 1 : 0;
        r[11] = int(output * 10);
        r[13] = output >= 99.0 ? 0x80 : 0; // output at its limit
        for (int k = 0; k < 3; ++k)
            r[20 + k] = int(output * 0.8 * 10 + k * 3);
        r[23] = 2200 + int(20 * std::sin(minute));
        r[35] = int(pv * 10);
        r[36] = int(sv * 10);
        for (std::uint8_t block = 0; block < 4; ++block)
            store.Append(kv9::BuildHistoryRow(t - 1500 + block * 500, block, kv9::ComputeDisplay(r), 1));
    }
    store.Flush();

    Host host;
    TrendWindow trend(store, &host, nullptr);
    trend.resize(980, 560);
    trend.SetSpan(kv9::TrendSpan::Hour1);
    trend.show();
    if (!QTest::qWaitFor([&] { return trend.StretchCount() >= 2; }, 5000))
        return 1;
    QTest::qWait(200);
    const QString path = QDir(out).filePath(QStringLiteral("trend.png"));
    if (!trend.grab().save(path))
        return 1;
    std::printf("%s\n", qPrintable(path));
    store.Stop();
    return 0;
}
