// The real panel window, started as kv9-panel starts it, under measurement.
//
//   --startup                 time to the first painted frame, then exit
//   --steady SECONDS PORT     open PORT (the simulator), tick "通讯", and measure CPU over SECONDS
//                             of polling and the resident set at the end
//   --repaints ROUNDS         paint events caused by one display tick, unchanged and all-changed
//   --latency SAMPLES         play the controller on a pseudo-terminal and time each reply from
//                             its last byte on the line to the panel's receive handler
//   --grab PREFIX             save the window after a tick of each register image used by
//                             --repaints, as PREFIX0.png and PREFIX1.png
//   --steady-extras SECONDS PORT FILE
//                             as --steady, with the history recorded into FILE, the traffic
//                             monitor and the trend open
//   --steady-overview SECONDS PORT LIST
//                             as --steady, with the controllers of LIST ("2-16") polled in the
//                             line's idle time and the controller overview open, as
//                             --controllers LIST and F9 would have them

#include "CRC16.h"
#include "PanelExtras.h"
#include "PanelOverview.h"
#include "ControllerList.h"
#include "Crc.h"
#include "PanelLook.h"
#include "Probe.h"
#include "QtTranslations.h"
#include "TComm.h"
#include "Unit2.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using kv9::perf::MonotonicNs;
using kv9::perf::Report;

template <typename T> T *Child(QWidget &form, const char *name)
{
    T *w = form.findChild<T *>(QString::fromLatin1(name));
    if (!w) {
        std::fprintf(stderr, "kv9-perf-panel: no %s in the window\n", name);
        std::exit(3);
    }
    return w;
}

// As an operator would: the port name typed into the port box, the open button, then "通讯".
bool OpenLine(TForm1 &form, const QString &port)
{
    Child<QComboBox>(form, "ComboBox4")->setCurrentText(port);
    auto *open = Child<QPushButton>(form, "BitBtn7");
    open->click();
    if (open->text() != QStringLiteral("关闭串口"))
        return false;
    Child<QCheckBox>(form, "CheckBox2")->click();
    return Child<QCheckBox>(form, "CheckBox2")->isChecked();
}

// Lets the window handle whatever a tick has posted, painting included.
void Settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nearest rank.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto rank = std::size_t(std::ceil(p / 100.0 * double(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

// Counts paint events delivered to the window and everything inside it, charged to the
// instrument widget they belong to (a value box's inner editor is part of the box).
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *form) : m_form(form) { qApp->installEventFilter(this); }

    void Start()
    {
        m_total = 0;
        m_byOwner.clear();
    }
    int Total() const { return m_total; }
    const std::map<QString, int> &ByOwner() const { return m_byOwner; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w == m_form || m_form->isAncestorOf(w)) {
                ++m_total;
                ++m_byOwner[OwnerOf(w)];
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString OwnerOf(QWidget *w) const
    {
        for (QWidget *p = w; p && p != m_form; p = p->parentWidget()) {
            if (QString::fromLatin1(p->metaObject()->className()).startsWith(QLatin1String("Ti")))
                return p->objectName();
        }
        return w->objectName() + QLatin1Char('(') +
               QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(')');
    }

    QWidget *m_form;
    int m_total = 0;
    std::map<QString, int> m_byOwner;
};

using Registers = std::array<std::int32_t, kv9::PanelState::RegisterCount>;

// Two register images that differ in every register a widget shows, and differ in what each
// widget shows: 28 widgets change between them.
Registers ImageA()
{
    Registers r{};
    r[0] = 1234;
    r[3] = 0;
    r[4] = 500;
    r[5] = 100;
    r[11] = 300;
    r[12] = 40;
    r[13] = 0x0000;
    r[15] = 3800;
    r[20] = 100;
    r[21] = 110;
    r[22] = 120;
    r[23] = 2200;
    r[35] = 250;
    r[36] = 300;
    r[39] = 350;
    r[40] = 20;
    r[41] = 7;
    r[42] = 3;
    return r;
}

Registers ImageB()
{
    Registers r{};
    r[0] = 2345;
    r[3] = 1;
    r[4] = 600;
    r[5] = 200;
    r[11] = 700;
    r[12] = 60;
    r[13] = 0x01FF;
    r[15] = 3000;
    r[20] = 150;
    r[21] = 160;
    r[22] = 170;
    r[23] = 2100;
    r[35] = 260;
    r[36] = 310;
    r[39] = 360;
    r[40] = 30;
    r[41] = 8;
    r[42] = 4;
    return r;
}
constexpr int kWidgetsChangedAToB = 28;

int RunRepaints(TForm1 &form, int rounds)
{
    form.show();
    Settle(800);
    // The bench drives the display tick itself; the poll clock is idle with the port closed.
    Child<QTimer>(form, "Timer2")->stop();
    Child<QTimer>(form, "Timer1")->stop();
    // A focused entry box blinks its cursor, which is no work of the tick.
    if (QWidget *focused = QApplication::focusWidget()) {
        std::printf("focus was on %s; cleared\n", qPrintable(focused->objectName()));
        focused->clearFocus();
    }
    Settle(300);

    PaintCounter counter(&form);
    constexpr int kSettleMs = 80;

    counter.Start();
    Settle(kSettleMs);
    Report("paints_idle", counter.Total());

    const auto tick = [&](const Registers &image) {
        form.PanelState().RegisterImage = image;
        counter.Start();
        form.Timer2Timer();
        Settle(kSettleMs);
        return counter.Total();
    };

    tick(ImageA());
    std::vector<double> unchanged;
    std::vector<double> changed;
    std::map<QString, int> worstOwners;
    int worst = -1;
    for (int i = 0; i < rounds; ++i) {
        unchanged.push_back(tick(i % 2 ? ImageB() : ImageA()));
        const int paints = tick(i % 2 ? ImageA() : ImageB());
        changed.push_back(paints);
        if (paints > worst) {
            worst = paints;
            worstOwners = counter.ByOwner();
        }
    }
    Report("paints_unchanged_median", Median(unchanged));
    Report("paints_unchanged_max", *std::max_element(unchanged.begin(), unchanged.end()));
    Report("paints_changed_median", Median(changed));
    Report("paints_changed_max", worst);
    Report("widgets_changed", kWidgetsChangedAToB);
    int owners = 0;
    int worstPerOwner = 0;
    for (const auto &[owner, count] : worstOwners) {
        ++owners;
        worstPerOwner = std::max(worstPerOwner, count);
        std::printf("  %-28s %d\n", qPrintable(owner), count);
    }
    Report("widgets_painted", owners);
    Report("paints_per_widget_max", worstPerOwner);
    return 0;
}

// The controller's side of the line: answers every read request at once with a reply whose
// values move, and stamps the moment its last byte was written.
class Controller
{
public:
    explicit Controller(int master) : m_master(master)
    {
        if (pipe(m_stop) != 0)
            std::exit(4);
        m_thread = std::thread([this] { Run(); });
    }
    ~Controller()
    {
        const char quit = 'q';
        [[maybe_unused]] const auto written = write(m_stop[1], &quit, 1);
        m_thread.join();
        close(m_stop[0]);
        close(m_stop[1]);
    }

    std::int64_t LastReplyNs() const { return m_lastReplyNs.load(); }
    int Replies() const { return m_replies.load(); }

private:
    void Run()
    {
        std::vector<std::uint8_t> received;
        std::array<pollfd, 2> fds{{{m_master, POLLIN, 0}, {m_stop[0], POLLIN, 0}}};
        for (;;) {
            if (poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[1].revents)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            std::uint8_t chunk[256];
            const ssize_t n = read(m_master, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            received.insert(received.end(), chunk, chunk + n);
            while (received.size() >= 8) {
                const std::array<std::uint8_t, 8> request{received[0], received[1], received[2],
                                                          received[3], received[4], received[5],
                                                          received[6], received[7]};
                received.erase(received.begin(), received.begin() + 8);
                if (request[1] == 0x03)
                    Reply(request);
            }
        }
    }

    void Reply(const std::array<std::uint8_t, 8> &request)
    {
        const int start = request[2] << 8 | request[3];
        const int count = std::min<int>(request[5], 10);
        std::vector<std::uint8_t> reply{request[0], 0x03, std::uint8_t(2 * count)};
        const int seq = m_replies.load();
        for (int i = 0; i < count; ++i) {
            const int value = ((start + i) * 101 + seq * 37) % 1000;
            reply.push_back(std::uint8_t(value >> 8));
            reply.push_back(std::uint8_t(value));
        }
        const std::uint16_t crc = kv9::ModbusCrc(reply.data(), reply.size());
        reply.push_back(std::uint8_t(crc >> 8));
        reply.push_back(std::uint8_t(crc));
        std::size_t done = 0;
        while (done < reply.size()) {
            const ssize_t n = write(m_master, reply.data() + done, reply.size() - done);
            if (n > 0)
                done += std::size_t(n);
        }
        m_lastReplyNs.store(MonotonicNs());
        ++m_replies;
    }

    int m_master;
    int m_stop[2]{-1, -1};
    std::atomic<std::int64_t> m_lastReplyNs{0};
    std::atomic<int> m_replies{0};
    std::thread m_thread;
};

int RunLatency(TForm1 &form, int samples)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 4;
    }
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);

    form.show();
    Settle(300);
    Controller controller(master);
    if (!OpenLine(form, QString::fromLatin1(name))) {
        std::fprintf(stderr, "kv9-perf-panel: cannot open %s\n", name);
        return 5;
    }

    std::vector<double> latencies;
    int otherDeliveries = 0;
    QObject::connect(form.Comm(), &TComm::OnReceiveData, &form,
                     [&](QObject *, const char *, quint16 length) {
                         const std::int64_t now = MonotonicNs();
                         if (length != 25) {
                             ++otherDeliveries;
                             return;
                         }
                         latencies.push_back(double(now - controller.LastReplyNs()) / 1e6);
                         if (int(latencies.size()) >= samples)
                             QApplication::quit();
                     });
    QApplication::exec();

    // The component waits this long after the last byte before it hands the block over.
    const double silence = form.Comm()->ReadIntervalTimeout();
    Report("latency_samples", double(latencies.size()));
    Report("latency_other_deliveries", otherDeliveries);
    Report("latency_silence_ms", silence);
    Report("latency_min_ms", *std::min_element(latencies.begin(), latencies.end()));
    Report("latency_median_ms", Median(latencies));
    Report("latency_p99_ms", Percentile(latencies, 99));
    Report("latency_max_ms", *std::max_element(latencies.begin(), latencies.end()));

    Child<QPushButton>(form, "BitBtn7")->click();
    close(slave);
    close(master);
    return 0;
}

// What the window shows after a tick of each register image, for comparing the look before and
// after a change to the drawing code.
int RunGrab(TForm1 &form, const QString &prefix)
{
    form.show();
    Settle(500);
    Child<QTimer>(form, "Timer2")->stop();
    Child<QTimer>(form, "Timer1")->stop();
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    int i = 0;
    for (const Registers &image : {ImageA(), ImageB()}) {
        form.PanelState().RegisterImage = image;
        form.Timer2Timer();
        Settle(100);
        const QString path = prefix + QString::number(i++) + QStringLiteral(".png");
        if (!form.grab().save(path))
            return 6;
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}

} // namespace

// Lines of /proc/self/maps naming Qt SQL or Qt Charts: none while no extra is used.
int ExtrasLibrariesMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    int n = 0;
    for (const QByteArray &line : maps.readAll().split('\n'))
        n += line.contains("libQt6Sql") || line.contains("libQt6Charts") ? 1 : 0;
    return n;
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    LoadQtTranslations(app);
    InstallFontSubstitutes();
    // The panel remembers the port it opened; the probe's go to a folder of its own.
    QTemporaryDir settings;
    QCoreApplication::setOrganizationName(QStringLiteral("kv9-perf"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

    // As kv9-panel builds its windows.
    TForm1 Form1;
    TForm2 Form2;
    PanelExtras extras(&Form1, {QStringLiteral(KV9_EXTRAS_DIR)});

    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("--repaints"))
        return RunRepaints(Form1, qMax(1, args.value(2).toInt()));
    if (mode == QLatin1String("--grab"))
        return RunGrab(Form1, args.value(2, QStringLiteral("panel-")));
    if (mode == QLatin1String("--latency"))
        return RunLatency(Form1, qMax(1, args.value(2).toInt()));
    const bool withExtras = mode == QLatin1String("--steady-extras");
    const bool withOverview = mode == QLatin1String("--steady-overview");
    if (withOverview) {
        const QByteArray list = args.value(4).toLatin1();
        const kv9::ControllerListResult controllers =
            kv9::ParseControllerList(std::string_view(list.constData(), std::size_t(list.size())));
        if (!controllers.Problem.empty() || controllers.Addresses.empty()) {
            std::fprintf(stderr, "kv9-perf-panel: no controllers in '%s'\n", list.constData());
            return 2;
        }
        // Given before the port opens, as --controllers is.
        extras.Overview()->UseControllers(controllers.Addresses);
    }
    if (withExtras || withOverview) {
        bool ok = false;
        const double seconds = args.value(2).toDouble(&ok);
        kv9::perf::MeasureSteady(5.0, ok && seconds > 0 ? seconds : 60.0);
    } else if (!kv9::perf::StartCommonMode(&Form1, args)) {
        std::fprintf(stderr, "usage: kv9-perf-panel --startup | --steady SECONDS PORT | "
                             "--repaints ROUNDS | --latency SAMPLES\n");
        return 2;
    }

    if (mode == QLatin1String("--steady") || withExtras || withOverview) {
        const QString port = args.value(3);
        const QString history = withExtras ? args.value(4) : QString();
        int deliveries = 0;
        int replies = 0;
        QObject::connect(Form1.Comm(), &TComm::OnReceiveData, &Form1,
                         [&](QObject *, const char *, quint16 length) {
                             ++deliveries;
                             replies += length == 25;
                         });
        const std::int64_t started = MonotonicNs();
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&] {
            Report("deliveries", deliveries);
            Report("replies", replies);
            Report("extras_libs_mapped", ExtrasLibrariesMapped());
            if (withExtras && extras.Loaded()) {
                extras.Loaded()->StopHistory();
                Report("history_bytes", double(QFileInfo(history).size()));
                Report("history_seconds", double(MonotonicNs() - started) / 1e9 - 1.0);
            }
        });
        // Opened a moment after start, as an operator would, well before the measured minute.
        QTimer::singleShot(1000, &Form1, [&Form1, &extras, port, history, withExtras, withOverview] {
            if (!OpenLine(Form1, port)) {
                std::fprintf(stderr, "kv9-perf-panel: cannot open %s\n", qPrintable(port));
                QApplication::exit(5);
            }
            if (withOverview)
                extras.ShowOverview();
            if (withExtras) {
                QFile::remove(history);
                extras.StartHistory(history);
                extras.ShowMonitor();
                extras.ShowTrend();
            }
        });
    }
    Form1.show();
    return app.exec();
}
