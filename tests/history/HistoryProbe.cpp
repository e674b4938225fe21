// A process that records a history, for the tests that must kill it while it writes or run it
// without root's privileges.
//
//   history-probe FILE CYCLES   writes CYCLES poll cycles (four blocks each), one every 10 ms,
//                               printing "committed T" whenever the store has committed the
//                               rows up to time T, "failed: TEXT" when it gives up; CYCLES 0
//                               means without end. Cycle n's rows are at T0 + 2000 n + 500 block.

#include "Display.h"
#include "HistoryRow.h"
#include "HistoryStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <cstdio>

namespace {

// The register image of cycle n: values that tell the cycle from the row alone.
std::array<std::int32_t, 45> Image(int n)
{
    std::array<std::int32_t, 45> r{};
    for (int k = 0; k < 45; ++k)
        r[std::size_t(k)] = (n * 7 + k) % 65536;
    r[35] = n % 65536;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int cycles = std::atoi(argv[2]);

    HistoryStore store;
    QObject::connect(&store, &HistoryStore::Failed, &app, [&](const QString &text) {
        std::printf("failed: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
        QCoreApplication::exit(1);
    });
    QObject::connect(&store, &HistoryStore::Committed, &app, [](qint64 lastMs) {
        std::printf("committed %lld\n", static_cast<long long>(lastMs));
        std::fflush(stdout);
    });
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000;
    int n = 0;
    QTimer pace;
    pace.setInterval(10);
    QObject::connect(&pace, &QTimer::timeout, &app, [&] {
        ++n;
        for (std::uint8_t block = 0; block < 4; ++block)
            store.Append(kv9::BuildHistoryRow(t0 + n * 2000 + block * 500, block,
                                              kv9::ComputeDisplay(Image(n)), 1));
        if (n == cycles) {
            store.Stop();
            QCoreApplication::exit(0);
        }
    });
    QObject::connect(&store, &HistoryStore::Started, &app, [&] {
        std::printf("started %lld\n", static_cast<long long>(t0));
        std::fflush(stdout);
        pace.start();
    });
    store.Start(path, 3650);
    return app.exec();
}
