// The trend and monitor windows as glue: what the trend puts into its chart for a feed with a
// lost link, alarms and run/stop changes (series and points, no pixels), and the monitor's
// bound, following, pause, clear, save, copy and counters (lines and texts, no pixels).

#include "ExtrasCore.h"
#include "FakeExtrasHost.h"
#include "HistoryStore.h"
#include "MonitorLineView.h"
#include "MonitorWindow.h"
#include "TrafficCounters.h"
#include "TrendWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

kv9::TrendSample S(std::int64_t t, double pv, std::uint16_t alarms = 0, bool running = true,
                   std::uint8_t address = 1)
{
    kv9::TrendSample s;
    s.Address = address;
    s.TimeMs = t;
    s.Pv = pv;
    s.Sv = 30;
    s.Output = 40;
    s.AlarmBits = alarms;
    s.Running = running;
    return s;
}

TEST(TrendWindowFeed, LoadsTheLastHourThenAppendsACycleAtATimeAndBreaksAtALostLink)
{
    FakeExtrasHost host;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (int n = 30; n > 0; --n)
        host.recent.Add(S(now - n * 2000, 20 + n % 5, n < 5 ? 1 : 0, n > 10));
    HistoryStore history;
    TrendWindow trend(history, &host, nullptr);

    ASSERT_EQ(trend.StretchCount(), 1);
    const auto &pv = trend.Series(kv9::ChPv);
    ASSERT_EQ(pv.size(), 1u);
    EXPECT_EQ(pv[0]->count(), 30);
    EXPECT_EQ(trend.AlarmPeriods().size(), 1u);
    EXPECT_EQ(trend.MarkCount(), 1);
    const auto [from, to] = trend.ShownRange();
    EXPECT_EQ(to - from, kv9::SpanMs(kv9::TrendSpan::Minutes10));

    // One more cycle: appended to the same series, nothing rebuilt.
    QLineSeries *before = pv[0];
    trend.AddSample(S(now, 25, 1, true));
    EXPECT_EQ(trend.Series(kv9::ChPv)[0], before);
    EXPECT_EQ(before->count(), 31);
    // The link goes; the next cycle starts a series of its own for every channel.
    trend.AddLink({now + 500, false, 1});
    trend.AddLink({now + 9000, true, 1});
    trend.AddSample(S(now + 9500, 26, 0, false));
    EXPECT_EQ(trend.StretchCount(), 2);
    for (std::size_t c = 0; c < kv9::TrendChannelCount; ++c) {
        ASSERT_EQ(trend.Series(kv9::TrendChannel(c)).size(), 2u);
        EXPECT_EQ(trend.Series(kv9::TrendChannel(c))[1]->count(), 1);
    }
    EXPECT_EQ(trend.MarkCount(), 3) << "stopped in the history, running now, stopped after the gap";
    // Currents and voltage are off until asked for.
    EXPECT_FALSE(trend.Series(kv9::ChCurrentR)[0]->isVisible());
    EXPECT_TRUE(trend.Series(kv9::ChPv)[1]->isVisible());

    trend.SetSpan(kv9::TrendSpan::Hours24);
    const auto [from24, to24] = trend.ShownRange();
    EXPECT_EQ(to24 - from24, kv9::SpanMs(kv9::TrendSpan::Hours24));
}

// The values a series holds, oldest first.
std::vector<double> Values(const std::vector<QLineSeries *> &series)
{
    std::vector<double> values;
    for (const QLineSeries *s : series) {
        for (const QPointF &p : s->points())
            values.push_back(p.y());
    }
    return values;
}

// Two controllers recorded into one history: the trend shows the one at the panel's slave
// address, its points and its lost link alone, and the other's when the address changes.
TEST(TrendWindowFeed, FillsFromTheHistoryWhileRecordingWithTheShownControllersRowsAlone)
{
    FakeExtrasHost host;
    host.address = 4;
    QTemporaryDir dir;
    HistoryStore history;
    TrendWindow trend(history, &host, nullptr);
    EXPECT_EQ(trend.StretchCount(), 0);
    EXPECT_EQ(trend.Address(), 4);

    history.Start(dir.filePath(QStringLiteral("h.sqlite")), 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.Recording(); }, 5000));
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (int n = 20; n > 0; --n) {
        for (const std::uint8_t address : {4, 9}) {
            kv9::HistoryRow row;
            row.TimeMs = now - n * 2000 + address;
            row.Address = address;
            row.Block = kv9::TrendSampleBlock;
            row.Values[kv9::HvPv] = address * 100 + n;
            history.Append(row);
            row.Block = 0; // not a cycle's end: not a trend point
            history.Append(row);
        }
    }
    history.Link(now - 10'500, false, 4);
    history.Link(now - 30'500, false, 9);
    history.Flush();
    trend.Reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return trend.StretchCount() == 2; }, 5000));
    EXPECT_EQ(trend.Series(kv9::ChPv)[1]->count(), 5) << "broken where controller 4's link went";
    std::vector<double> want;
    for (int n = 20; n > 0; --n)
        want.push_back(400 + n);
    EXPECT_EQ(Values(trend.Series(kv9::ChPv)), want);

    // The panel polls controller 9 now: its first sample brings its span from the history.
    host.address = 9;
    kv9::TrendSample next = S(now, 900, 0, true, 9);
    trend.AddSample(next);
    EXPECT_EQ(trend.Address(), 9);
    EXPECT_TRUE(trend.windowTitle().contains(QStringLiteral("9")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<double> v = Values(trend.Series(kv9::ChPv));
            return !v.empty() && v.front() == 920;
        },
        5000));
    EXPECT_EQ(Values(trend.Series(kv9::ChPv)).size(), 20u);
    ASSERT_EQ(trend.StretchCount(), 2);
    EXPECT_EQ(trend.Series(kv9::ChPv)[1]->count(), 15) << "broken where controller 9's link went";
    // Samples and link events of another controller than the shown one are left out.
    trend.AddSample(S(now + 500, 1, 0, true, 4));
    trend.AddLink({now + 600, false, 4});
    trend.AddSample(S(now + 2000, 950, 0, true, 9));
    EXPECT_EQ(trend.StretchCount(), 2) << "controller 4's lost link breaks nothing of 9's";
    const std::vector<double> shown = Values(trend.Series(kv9::ChPv));
    ASSERT_EQ(shown.size(), 21u) << "controller 9's new sample alone";
    EXPECT_EQ(shown.back(), 950);
}

// Without a history the panel's last hour is drawn, the shown controller's samples alone; while
// the address box names no slave the trend stays with the controller it showed.
TEST(TrendWindowFeed, TheLastHourIsTheShownControllersAlone)
{
    FakeExtrasHost host;
    host.address = 2;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (int n = 10; n > 0; --n) {
        host.recent.Add(S(now - n * 2000, 20 + n, 0, true, 2));
        host.recent.Add(S(now - n * 2000 + 1, 70 + n, 0, true, 3));
    }
    host.recent.AddLink({now - 5000, false, 3});
    HistoryStore history;
    TrendWindow trend(history, &host, nullptr);
    EXPECT_EQ(trend.StretchCount(), 1) << "controller 3's lost link breaks nothing of 2's";
    std::vector<double> want;
    for (int n = 10; n > 0; --n)
        want.push_back(20 + n);
    EXPECT_EQ(Values(trend.Series(kv9::ChPv)), want);

    host.address = std::nullopt;
    trend.AddSample(S(now, 99, 0, true, 2));
    EXPECT_EQ(trend.Address(), 2);
    want.push_back(99);
    EXPECT_EQ(Values(trend.Series(kv9::ChPv)), want);
}

// Lines named by their number, as a batch of `count` from `first` on.
QStringList Numbered(int first, int count)
{
    QStringList lines;
    for (int i = first; i < first + count; ++i)
        lines.append(QStringLiteral("L%1").arg(i));
    return lines;
}

struct BoundCase
{
    const char *name;
    int bound;
    std::vector<int> batches;
};

void PrintTo(const BoundCase &c, std::ostream *os)
{
    *os << c.name;
}

class MonitorLineViewBound : public testing::TestWithParam<BoundCase>
{
};

TEST_P(MonitorLineViewBound, KeepsTheNewestLinesUpToItsBound)
{
    const BoundCase &c = GetParam();
    MonitorLineView view(c.bound);
    int total = 0;
    for (const int batch : c.batches) {
        view.Append(Numbered(total, batch));
        total += batch;
    }
    const int kept = std::min(total, c.bound);
    ASSERT_EQ(view.LineCount(), kept);
    for (int row = 0; row < kept; ++row)
        EXPECT_EQ(view.Line(row), QStringLiteral("L%1").arg(total - kept + row));
    view.clear();
    EXPECT_EQ(view.LineCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Batches, MonitorLineViewBound,
                         testing::Values(BoundCase{"UnderTheBound", 5, {2, 2}},
                                         BoundCase{"ExactlyTheBound", 5, {5}},
                                         BoundCase{"TheOldestGo", 5, {4, 3}},
                                         BoundCase{"ABatchLongerThanTheBound", 5, {2, 12}},
                                         BoundCase{"OneAtATimePastTheBound", 3, {1, 1, 1, 1, 1, 1}}),
                         [](const testing::TestParamInfo<BoundCase> &info) {
                             return std::string(info.param.name);
                         });

// The monitor window, shown, with `count` lines "line 0" on in its view.
class MonitorWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        monitor.resize(600, 300);
        monitor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&monitor));
    }
    void Add(const QStringList &lines)
    {
        for (const QString &line : lines)
            monitor.AddLine(line);
        monitor.FlushNow();
    }
    MonitorLineView *View() { return monitor.View(); }
    QString Shown(int row) { return View()->Line(row); }

    FakeExtrasHost host;
    MonitorWindow monitor{&host, nullptr};
};

QStringList Named(const QString &prefix, int first, int count)
{
    QStringList lines;
    for (int i = first; i < first + count; ++i)
        lines.append(prefix + QString::number(i));
    return lines;
}

TEST_F(MonitorWindowTest, FollowsTheEndUnlessScrolledUp)
{
    Add(Named(QStringLiteral("line "), 0, 50));
    QScrollBar *bar = View()->verticalScrollBar();
    EXPECT_TRUE(View()->EndShown());

    // Scrolled up: new lines leave the lines shown where they are.
    bar->setValue(3);
    ASSERT_EQ(Shown(View()->FirstShown()), QStringLiteral("line 3"));
    Add({QStringLiteral("line 50")});
    EXPECT_EQ(Shown(View()->FirstShown()), QStringLiteral("line 3"));
    EXPECT_FALSE(View()->EndShown());

    // Back at the end: followed again.
    bar->setValue(bar->maximum());
    Add({QStringLiteral("line 51")});
    EXPECT_TRUE(View()->EndShown());
}

TEST_F(MonitorWindowTest, KeepsTheNewestTenThousandLinesAndTheLinesShownWhileTheOldestGo)
{
    EXPECT_EQ(View()->MaxLines(), 10'000);
    Add(Named(QStringLiteral("n"), 0, MonitorWindow::MaxLines + 500));
    EXPECT_EQ(View()->LineCount(), MonitorWindow::MaxLines);
    EXPECT_EQ(Shown(0), QStringLiteral("n500"));
    EXPECT_TRUE(View()->EndShown()) << "still following after the oldest went";

    // Scrolled up while the oldest lines go: the same lines stay in view.
    QScrollBar *bar = View()->verticalScrollBar();
    bar->setValue(2000);
    const QString top = Shown(View()->FirstShown());
    Add(Named(QStringLiteral("m"), 0, 300));
    EXPECT_EQ(Shown(View()->FirstShown()), top);
    EXPECT_FALSE(View()->EndShown());

    // The lines shown are among those that go: the oldest left is shown.
    bar->setValue(100);
    Add(Named(QStringLiteral("k"), 0, 300));
    EXPECT_EQ(View()->FirstShown(), 0);
}

TEST_F(MonitorWindowTest, PauseHoldsLinesAndClearDropsThem)
{
    Add(Named(QStringLiteral("line "), 0, 3));
    monitor.SetPaused(true);
    Add({QStringLiteral("held 1"), QStringLiteral("held 2")});
    EXPECT_EQ(View()->LineCount(), 3);
    monitor.SetPaused(false);
    EXPECT_EQ(View()->Text(), QStringLiteral("line 0\nline 1\nline 2\nheld 1\nheld 2"));

    // Clear takes what waits in a pause too.
    monitor.SetPaused(true);
    Add({QStringLiteral("held 3")});
    monitor.Clear();
    monitor.SetPaused(false);
    EXPECT_EQ(View()->LineCount(), 0);
}

TEST_F(MonitorWindowTest, SaveWritesTheLinesShownAndThoseWaiting)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    const auto saved = [&] {
        QString error;
        EXPECT_TRUE(monitor.SaveTo(path, &error)) << error.toStdString();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    };
    Add({QStringLiteral("12:00:00.000 → 01 03 00 00 00 0A C5 CD  读请求：块 0"), QStringLiteral("b")});
    monitor.SetPaused(true);
    Add({QStringLiteral("held")});
    EXPECT_EQ(saved(), QStringLiteral("12:00:00.000 → 01 03 00 00 00 0A C5 CD  读请求：块 0\nb\nheld\n"));
    // Nothing shown yet, only lines waiting in a pause.
    monitor.Clear();
    Add({QStringLiteral("held 2")});
    EXPECT_EQ(saved(), QStringLiteral("held 2\n"));

    QString error;
    EXPECT_FALSE(monitor.SaveTo(dir.filePath(QStringLiteral("no/such/folder/t.txt")), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("无法写入"))) << error.toStdString();
}

TEST_F(MonitorWindowTest, LinesAreSelectedAndCopiedFromTheKeyboard)
{
    Add(Named(QStringLiteral("line "), 0, 10));
    QApplication::clipboard()->clear();
    View()->setFocus();
    QTest::keySequence(View(), QKeySequence::SelectAll);
    QTest::keySequence(View(), QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), View()->Text());
    EXPECT_TRUE(View()->Text().startsWith(QStringLiteral("line 0\nline 1\n")));
}

TEST_F(MonitorWindowTest, LinesThatCameWhileTheWindowWasClosedAreFollowedWhenItOpens)
{
    Add(Named(QStringLiteral("line "), 0, 50));
    monitor.hide();
    Add(Named(QStringLiteral("later "), 0, 50));
    monitor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&monitor));
    EXPECT_TRUE(View()->EndShown());
}

TEST_F(MonitorWindowTest, ALineWiderThanTheViewIsReachedByTheBar)
{
    Add(Named(QStringLiteral("line "), 0, 5));
    const QString wide = QStringLiteral("12:00:01.361 ← 01 83 02 C0 F1  异常应答，异常码 02（非法数据地址）").repeated(4);
    Add({wide, QStringLiteral("short")});
    MonitorLineView *view = View();
    QScrollBar *h = view->horizontalScrollBar();
    EXPECT_TRUE(QTest::qWaitFor([&] { return h->isVisible(); }, 5000));
    EXPECT_GE(h->maximum() + view->viewport()->width(), view->fontMetrics().horizontalAdvance(wide));
}

// Paint events of one widget.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    int Paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }

private:
    QWidget *m_widget;
};

TEST_F(MonitorWindowTest, CountersAreSetOnlyWhenTheirTextChanged)
{
    QLabel *label = monitor.CountersLabel();
    EXPECT_EQ(label->text(), monitor.CountersText());
    EXPECT_FALSE(label->textInteractionFlags() & Qt::TextSelectableByMouse) << "a plain label";
    Add({QStringLiteral("a")});
    QCoreApplication::processEvents();
    PaintCount paints(label);
    for (int i = 0; i < 3; ++i) {
        Add({QStringLiteral("b")});
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(paints.Paints, 0) << "the same counts";
    host.counters.ReadSent(1);
    Add({QStringLiteral("c")});
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("请求 1　"))) << label->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.Paints > 0; }, 5000));
}

TEST_F(MonitorWindowTest, LinesAndCountersComeOnceASecondWhileFramesKeepComing)
{
    // A frame every 50 ms, each counted as a request, for three seconds.
    QLabel *label = monitor.CountersLabel();
    QElapsedTimer clock;
    std::vector<qint64> counterChanges, lineChanges;
    QString counters = label->text();
    int shownLines = 0;
    QTimer frames;
    frames.setInterval(50);
    int n = 0;
    bool feeding = true;
    QObject::connect(&frames, &QTimer::timeout, &monitor, [&] {
        // One reading of the clock per look, so that changes seen together carry one time.
        const qint64 now = clock.elapsed();
        if (label->text() != counters) {
            counters = label->text();
            counterChanges.push_back(now);
        }
        if (View()->LineCount() != shownLines) {
            shownLines = View()->LineCount();
            lineChanges.push_back(now);
        }
        feeding = now < 3000;
        if (feeding) {
            host.counters.ReadSent(1);
            monitor.AddLine(QStringLiteral("frame %1").arg(n++));
        }
    });
    clock.start();
    frames.start();
    // Until the last frame's batch is seen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !feeding && shownLines == n; }, 10'000));
    frames.stop();

    ASSERT_GE(counterChanges.size(), 2u) << "shown while frames keep coming";
    EXPECT_LE(counterChanges.size(), 4u);
    EXPECT_GE(counterChanges.front(), 900) << "not before the batch";
    for (std::size_t i = 1; i < counterChanges.size(); ++i)
        EXPECT_GE(counterChanges[i] - counterChanges[i - 1], 900) << i;
    EXPECT_EQ(lineChanges, counterChanges) << "lines and counters in the same batch";
}

TEST(MonitorWindowCounters, ShowTheHostsCounters)
{
    FakeExtrasHost host;
    host.counters.ReadSent(1);
    host.counters.ReadSent(1);
    kv9::ReceiveOutcome o;
    kv9::Piece p;
    p.Kind = kv9::PieceKind::BadCrc;
    p.Length = 1;
    o.Pieces.push_back(p);
    const std::uint8_t from1 = 1;
    host.counters.Delivery(&from1, 1, o, 0);
    MonitorWindow monitor(&host, nullptr);
    const QString text = monitor.CountersText();
    EXPECT_TRUE(text.contains(QStringLiteral("请求 2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("CRC 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("中位 —"))) << text.toStdString();
    EXPECT_EQ(monitor.CountersLabel()->text(), text);
}

} // namespace

namespace {

// With one controller asked the counters read as they always did, two lines of line totals;
// once another was asked too, a third line gives the shown controller's own counts.
TEST(MonitorWindowCounters, TheShownControllersOwnLineOnlyOnceOthersWereAsked)
{
    FakeExtrasHost host;
    host.address = 1;
    MonitorWindow monitor(&host, nullptr);
    const auto lines = [&] { return monitor.CountersText().split(QLatin1Char('\n')); };

    host.counters.ReadSent(1);
    EXPECT_EQ(lines().size(), 2) << monitor.CountersText().toStdString();
    // Another address typed into the box and polled: still one controller at a time.
    host.address = 2;
    EXPECT_EQ(lines().size(), 3) << "1 was asked, the panel shows 2";
    host.address.reset();
    EXPECT_EQ(lines().size(), 2) << "no controller shown";
    host.address = 1;

    const kv9::LineRequest to5{5, 0, false, 0, 60};
    host.counters.OverviewRequestSent(to5);
    host.counters.OverviewRequestExpired(to5);
    host.counters.ReadSent(1);
    host.counters.PollTick();
    host.counters.ReadSent(1);
    kv9::ReceiveOutcome o;
    kv9::Piece p;
    p.Kind = kv9::PieceKind::Stored;
    p.Phase = 0;
    p.Length = 1;
    p.RequestSentAt = 1000;
    o.Pieces.push_back(p);
    const std::uint8_t from1 = 1;
    host.counters.Delivery(&from1, 1, o, 1033);
    ASSERT_EQ(lines().size(), 3) << monitor.CountersText().toStdString();
    EXPECT_TRUE(lines()[0].startsWith(QStringLiteral("请求 4　"))) << "the line's totals";
    EXPECT_EQ(lines()[2], QStringLiteral("从站 1（面板显示）：请求 3，正常应答 1，错误应答 0，无应答 1　"
                                         "应答时间：最近 33 ms，中位 33 ms，最长 33 ms"));
    monitor.FlushNow();
    EXPECT_EQ(monitor.CountersLabel()->text(), monitor.CountersText());
}

} // namespace
