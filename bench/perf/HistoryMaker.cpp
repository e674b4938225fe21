// kv9-perf-history FILE HOURS: a history of HOURS hours as the panel records it (a row per block
// every 500 ms, values moving with fractions as real ones do, a lost link now and then), written
// as fast as the store takes it, for the export and growth figures.

#include "Display.h"
#include "HistoryRow.h"
#include "HistoryStore.h"
#include "Probe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cmath>

// Feeds a HistoryStore with made-up register images and reports what the file came to. Nothing is
// appended until the store signals Started; that handler then runs the whole job in one go and
// ends the event loop with 0, while Failed prints its text and asks for exit code 1.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString path = args[1];
    // Text that is no number gives 0 here, so no cycle runs and the row count is reported as 0.
    const double hours = args[2].toDouble();
    QFile::remove(path);

    HistoryStore store;
    std::int64_t rows = 0;
    QObject::connect(&store, &HistoryStore::Failed, &app, [](const QString &text) {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        QCoreApplication::exit(1);
    });
    QObject::connect(&store, &HistoryStore::Started, &app, [&] {
        // A cycle is four blocks 500 ms apart, so 1 hour gives 1800 cycles and 7200 block rows.
        // Counting back from now puts the last row 500 ms before the present.
        const std::int64_t cycles = std::int64_t(hours * 3600 / 2);
        const std::int64_t t0 = QDateTime::currentMSecsSinceEpoch() - cycles * 2000;
        std::array<std::int32_t, 45> r{};
        for (std::int64_t n = 0; n < cycles; ++n) {
            // One full swing of the sine takes about 1885 cycles, roughly 63 minutes of recorded
            // time.
            const double phase = double(n) / 300.0;
            r[0] = 1234;
            r[3] = (n / 5000) % 2;
            r[4] = 800;
            r[5] = 50;
            r[11] = std::int32_t(450 + 100 * std::sin(phase));
            r[12] = std::int32_t(25 + 5 * std::sin(phase));
            // Nonzero for 40 cycles in every 4000: 80 seconds out of 8000.
            r[13] = (n % 4000) < 40 ? 0x21 : 0;
            r[15] = 3800;
            for (int k = 0; k < 3; ++k)
                r[20 + k] = std::int32_t(123 + 7 * std::sin(phase + k) + n % 3);
            r[23] = std::int32_t(2200 + 13 * std::sin(phase * 3));
            r[35] = std::int32_t(2503 + 40 * std::sin(phase));
            r[36] = 2500;
            r[39] = 2800;
            r[40] = 25;
            r[41] = 120;
            r[42] = 30;
            for (std::uint8_t block = 0; block < 4; ++block)
                store.Append(kv9::BuildHistoryRow(t0 + n * 2000 + block * 500, block,
                                                  kv9::ComputeDisplay(r), 1));
            rows += 4;
            // First at cycle 1500, then every 100 minutes. Offsets 1900 and 1950 fall between the
            // last block at 1500 and the next cycle at 2000, which keeps the times ascending.
            if (n % 3000 == 1500) {
                store.Link(t0 + n * 2000 + 1900, false, 1);
                store.Link(t0 + n * 2000 + 1950, true, 1);
                rows += 2;
            }
            if (n % 500 == 0)
                store.Flush();
        }
        store.Stop();
        kv9::perf::Report("rows", double(rows));
        kv9::perf::Report("file_bytes", double(QFileInfo(path).size()));
        kv9::perf::Report("hours", hours);
        QCoreApplication::exit(0);
    });
    store.Start(path, 3650);
    return app.exec();
}
