// The trend and monitor windows as glue: what the trend puts into its chart for a feed with a
// lost link, alarms and run/stop changes (series and points, no pixels), and the monitor's
// pause, clear, bound, following and saving.

#include "ExtrasCore.h"
#include "HistoryStore.h"
#include "MonitorLineView.h"
#include "MonitorWindow.h"
#include "TrafficCounters.h"
#include "TrendWindow.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QFile>
#include <QLineSeries>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class FakeHost : public ExtrasHost
{
public:
    QWidget *HostWindow() override { return nullptr; }
    void ShowStatus(const QString &text) override { status = text; }
    const kv9::TrendBuffer &RecentTrend() const override { return recent; }
    kv9::TrafficCounters &Counters() override { return counters; }

    kv9::TrendBuffer recent;
    kv9::TrafficCounters counters;
    QString status;
};

kv9::TrendSample S(std::int64_t t, double pv, std::uint16_t alarms = 0, bool running = true)
{
    kv9::TrendSample s;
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
    FakeHost host;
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
    trend.AddLink({now + 500, false});
    trend.AddLink({now + 9000, true});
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

TEST(TrendWindowFeed, FillsFromTheHistoryWhileRecording)
{
    FakeHost host;
    QTemporaryDir dir;
    HistoryStore history;
    TrendWindow trend(history, &host, nullptr);
    EXPECT_EQ(trend.StretchCount(), 0);

    history.Start(dir.filePath(QStringLiteral("h.sqlite")), 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.Recording(); }, 5000));
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (int n = 20; n > 0; --n) {
        kv9::HistoryRow row;
        row.TimeMs = now - n * 2000;
        row.Block = kv9::TrendSampleBlock;
        row.Values[kv9::HvPv] = n;
        history.Append(row);
        row.Block = 0; // not a cycle's end: not a trend point
        history.Append(row);
    }
    history.Link(now - 10'500, false);
    history.Flush();
    trend.Reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return trend.StretchCount() == 2; }, 5000));
    EXPECT_EQ(trend.Series(kv9::ChPv)[0]->count() + trend.Series(kv9::ChPv)[1]->count(), 20);
    EXPECT_EQ(trend.Series(kv9::ChPv)[1]->count(), 5);
}

TEST(MonitorWindowLines, PauseClearBoundFollowAndSave)
{
    FakeHost host;
    MonitorWindow monitor(&host, nullptr);
    monitor.resize(600, 300);
    monitor.show();
    MonitorLineView *view = monitor.View();
    for (int i = 0; i < 50; ++i)
        monitor.AddLine(QStringLiteral("line %1").arg(i));
    monitor.FlushNow();
    EXPECT_EQ(view->LineCount(), 50);
    QScrollBar *bar = view->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "follows the end";

    // Scrolled up: new lines do not move the view.
    bar->setValue(3);
    monitor.AddLine(QStringLiteral("line 50"));
    monitor.FlushNow();
    EXPECT_EQ(view->Line(view->FirstShown()), QStringLiteral("line 3"));

    // Paused: lines wait and come in order when the pause ends.
    monitor.SetPaused(true);
    monitor.AddLine(QStringLiteral("held"));
    monitor.FlushNow();
    EXPECT_FALSE(view->Text().contains(QStringLiteral("held")));
    monitor.SetPaused(false);
    EXPECT_TRUE(view->Text().endsWith(QStringLiteral("held")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    QString error;
    ASSERT_TRUE(monitor.SaveTo(path, &error)) << error.toStdString();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), view->Text() + QLatin1Char('\n'));

    monitor.Clear();
    EXPECT_TRUE(view->Text().isEmpty());

    // Bounded: the oldest lines go.
    for (int i = 0; i < MonitorWindow::MaxLines + 500; ++i)
        monitor.AddLine(QStringLiteral("n%1").arg(i));
    monitor.FlushNow();
    EXPECT_EQ(view->LineCount(), MonitorWindow::MaxLines);
    EXPECT_TRUE(view->Text().startsWith(QStringLiteral("n500\n")));
    EXPECT_EQ(bar->value(), bar->maximum()) << "still following after the oldest went";
    EXPECT_EQ(view->Line(view->FirstShown() + view->LinesShown() - 1),
              QStringLiteral("n%1").arg(MonitorWindow::MaxLines + 499));

    // Scrolled up while the oldest lines go: the lines shown stay the same lines.
    bar->setValue(2000);
    const QString shown = view->Line(view->FirstShown());
    for (int i = 0; i < 300; ++i)
        monitor.AddLine(QStringLiteral("m%1").arg(i));
    monitor.FlushNow();
    EXPECT_EQ(view->Line(view->FirstShown()), shown);
}

TEST(MonitorWindowLines, CountersShowTheHostsCounters)
{
    FakeHost host;
    host.counters.ReadSent();
    host.counters.ReadSent();
    kv9::ReceiveOutcome o;
    kv9::Piece p;
    p.Kind = kv9::PieceKind::BadCrc;
    o.Pieces.push_back(p);
    host.counters.Delivery(o, 0);
    MonitorWindow monitor(&host, nullptr);
    const QString text = monitor.CountersText();
    EXPECT_TRUE(text.contains(QStringLiteral("请求 2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("CRC 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("中位 —"))) << text.toStdString();
}

} // namespace
