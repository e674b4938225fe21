// The trend and monitor windows as glue: what the trend puts into its chart for a feed with a
// lost link, alarms and run/stop changes (series and points, no pixels), and the monitor's
// pause, clear, bound, following and saving.

#include "ExtrasCore.h"
#include "HistoryStore.h"
#include "MonitorLineView.h"
#include "MonitorWindow.h"
#include "PanelLook.h"
#include "TrafficCounters.h"
#include "TrendWindow.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLineSeries>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The host both windows talk to. Its buffer and counters are public, so a test fills them directly
// before it builds a window, and the window reads the same objects by reference. Declare it before
// the window in a test, so that it is destroyed after it.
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

// One poll cycle for the feed. Set value and output stay fixed, so what differs between two
// samples is the time, the process value, the alarm bits and the run state.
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
    // Oldest first, from now - 60 s to now - 2 s. The last four samples (n = 4..1) carry an alarm
    // bit, which makes one alarm period. n = 30..11 run and n = 10..1 are stopped, which makes one
    // change and so one mark.
    for (int n = 30; n > 0; --n)
        host.recent.Add(S(now - n * 2000, 20 + n % 5, n < 5 ? 1 : 0, n > 10));
    HistoryStore history;
    TrendWindow trend(history, &host, nullptr);

    // Samples 2 s apart with no lost link between them form a single stretch, so each channel has
    // one series.
    ASSERT_EQ(trend.StretchCount(), 1);
    const auto &pv = trend.Series(kv9::ChPv);
    ASSERT_EQ(pv.size(), 1u);
    EXPECT_EQ(pv[0]->count(), 30);
    EXPECT_EQ(trend.AlarmPeriods().size(), 1u);
    EXPECT_EQ(trend.MarkCount(), 1);
    // Ten minutes is the span a new window starts with, although the feed covers only one of them.
    const auto [from, to] = trend.ShownRange();
    EXPECT_EQ(to - from, kv9::SpanMs(kv9::TrendSpan::Minutes10));

    // One more cycle: appended to the same series, nothing rebuilt.
    QLineSeries *before = pv[0];
    // The pointer and the count are checked together: a rebuilt chart could also reach 31 points,
    // but in a new series object. This sample runs after the stopped ones, so it adds the second
    // mark.
    trend.AddSample(S(now, 25, 1, true));
    EXPECT_EQ(trend.Series(kv9::ChPv)[0], before);
    EXPECT_EQ(before->count(), 31);
    // The link goes; the next cycle starts a series of its own for every channel.
    trend.AddLink({now + 500, false});
    trend.AddLink({now + 9000, true});
    // The new stretch begins with this sample and not with the returning link, hence exactly one
    // point in each second series. It is stopped where the sample before the gap was running,
    // which gives the third mark.
    trend.AddSample(S(now + 9500, 26, 0, false));
    EXPECT_EQ(trend.StretchCount(), 2);
    // The hidden channels must break as well, or switching one on later would show a line drawn
    // across the gap.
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
    // Declared before the store, so the store is destroyed first and its directory is removed only
    // afterwards.
    QTemporaryDir dir;
    HistoryStore history;
    TrendWindow trend(history, &host, nullptr);
    // Nothing to show yet: the host's buffer is empty and the store is not recording.
    EXPECT_EQ(trend.StretchCount(), 0);

    history.Start(dir.filePath(QStringLiteral("h.sqlite")), 30);
    // Starting completes later, so events have to run before the store says it is recording. The
    // rows below are appended only after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.Recording(); }, 5000));
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    // Each cycle is appended twice, once with the block that counts as a trend point and once with
    // block 0. If the window took both, the total below would be 40 and not 20.
    for (int n = 20; n > 0; --n) {
        kv9::HistoryRow row;
        row.TimeMs = now - n * 2000;
        row.Block = kv9::TrendSampleBlock;
        row.Values[kv9::HvPv] = n;
        history.Append(row);
        row.Block = 0; // not a cycle's end: not a trend point
        history.Append(row);
    }
    // Appended after all the rows but dated between two of them: n = 6 is at now - 12 s and n = 5
    // at now - 10 s. The split therefore has to follow the times, leaving 15 points before the gap
    // and 5 after it.
    history.Link(now - 10'500, false);
    // The rows and the lost link must be handed on before the reload asks for them. The answer
    // arrives through the event loop, which is why the test waits for two stretches.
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
    // Called after each batch, so that the view holds the lines by the time it is asked about them
    // and the test need not wait for the window's own pace.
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
    // A flush must not get round the pause; the line stays held.
    monitor.FlushNow();
    EXPECT_FALSE(view->Text().contains(QStringLiteral("held")));
    // Ending the pause brings in the held lines by itself, with no flush in between.
    monitor.SetPaused(false);
    EXPECT_TRUE(view->Text().endsWith(QStringLiteral("held")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    QString error;
    ASSERT_TRUE(monitor.SaveTo(path, &error)) << error.toStdString();
    QFile saved(path);
    // Opened without text translation, so the comparison covers the bytes: UTF-8, bare line feeds,
    // and one more line feed at the end than the view's text has.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), view->Text() + QLatin1Char('\n'));

    // The bar was left at 3, away from the end. With no lines its range is empty, so the view is
    // at the end again and the lines added next are followed.
    monitor.Clear();
    EXPECT_TRUE(view->Text().isEmpty());

    // Bounded: the oldest lines go.
    for (int i = 0; i < MonitorWindow::MaxLines + 500; ++i)
        monitor.AddLine(QStringLiteral("n%1").arg(i));
    monitor.FlushNow();
    EXPECT_EQ(view->LineCount(), MonitorWindow::MaxLines);
    // Of n0 to n(MaxLines + 499) the first 500 are dropped. The line feed is part of the test text
    // so that a first line such as "n5000" cannot pass.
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
    // Two requests and one piece with a bad CRC are counted, but no answer was ever timed, so the
    // median has to appear as a dash and not as 0.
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

// Paint events of one widget and the regions they asked for.
class PaintSpy : public QObject
{
public:
    // The spy only watches the widget and does not own it. Qt drops the event filter when the spy
    // is destroyed.
    explicit PaintSpy(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }

    // Lets everything pending be painted, then counts afresh.
    void Settle()
    {
        Deliver();
        Regions.clear();
    }
    static void Deliver()
    {
        // Handling one event may post another, as when a layout change asks for an update, so a
        // single round could leave a paint event behind to be counted in the next step.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    QRegion Painted() const
    {
        // The union of the regions. Its bounding rectangle also spans the untouched space between
        // two separate pieces.
        QRegion all;
        for (const QRegion &r : Regions)
            all += r;
        return all;
    }

    std::vector<QRegion> Regions;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Noted before the widget handles the event. Returning false lets the event go on, so the
        // widget paints as it would without the spy.
        if (watched == m_widget && event->type() == QEvent::Paint)
            Regions.push_back(static_cast<QPaintEvent *>(event)->region());
        return false;
    }

private:
    QWidget *m_widget;
};

// What a widget shows on the screen (its window's backing store, painted a piece at a time)
// against the same widget drawn whole now: they differ where a piece was left out or stale.
QImage Shown(QWidget &widget)
{
    // The grab is made by the window's id, so the widget's place inside its window is needed; for
    // a top-level widget that is (0, 0).
    const QPoint at = widget.mapTo(widget.window(), QPoint());
    return QGuiApplication::primaryScreen()
        ->grabWindow(widget.window()->winId(), at.x(), at.y(), widget.width(), widget.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage Fresh(QWidget &widget)
{
    // Grabbing runs the widget's paint code, so a PaintSpy on it or on a child of it records these
    // paints too. Check or clear its regions with that in mind. Both images get the same format,
    // so that comparing them compares colours only.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

const QString Counts = QStringLiteral("请求 %1　正常应答 %2　错误应答 %3（CRC 0，地址 0）　无应答周期 0\n"
                                      "写入：发送 3，确认 3　应答时间：最近 %4，中位 12 ms");

TEST(MonitorCounterLines, OnlyWhatChangedIsDrawnAgainAndTheResultIsTheWholeText)
{
    CounterLines lines(2);
    lines.resize(760, lines.sizeHint().height());
    lines.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lines));
    PaintSpy spy(&lines);
    lines.SetText(Counts.arg(7).arg(7).arg(0).arg(QStringLiteral("12 ms")));
    spy.Settle();
    // Width of the first line as it stands before the steps; the limits below are measured against
    // it.
    const int textWidth = lines.fontMetrics().horizontalAdvance(lines.Text().section('\n', 0, 0));

    struct Step
    {
        const char *what;
        QString text;
        // With 0 no paint event at all may arrive; a positive value is the widest the bounding
        // rectangle of all repainted regions may be.
        int maxPaintedWidth; // of the region drawn again; -1: to the end of the text at least
    };
    // Each step starts from the text the step before left, so their order matters. 7 to 8 keeps
    // every later character in place, and both counts lie in the first half of the line. 8 to 10
    // moves all that follows, so the repaint must reach the line's end. The last limit is wider
    // than the widget and so limits nothing: only the text and the picture are checked there.
    const Step steps[] = {
        {"the same text", Counts.arg(7).arg(7).arg(0).arg(QStringLiteral("12 ms")), 0},
        {"two counts move on in place", Counts.arg(8).arg(8).arg(0).arg(QStringLiteral("12 ms")),
         textWidth / 2},
        {"a count gains a digit and pushes the rest aside",
         Counts.arg(10).arg(8).arg(0).arg(QStringLiteral("12 ms")), -1},
        {"a time becomes a dash (a piece less)", Counts.arg(10).arg(8).arg(0).arg(QStringLiteral("—")),
         textWidth},
        {"both lines change", Counts.arg(11).arg(9).arg(1).arg(QStringLiteral("10 ms")), textWidth},
        {"a time loses a digit and what follows moves back",
         Counts.arg(11).arg(9).arg(1).arg(QStringLiteral("9 ms")), textWidth},
        {"one line only", QStringLiteral("请求 11"), 100000},
    };
    for (const Step &step : steps) {
        lines.SetText(step.text);
        PaintSpy::Deliver();
        const QRegion painted = spy.Painted();
        if (step.maxPaintedWidth == 0)
            EXPECT_TRUE(spy.Regions.empty()) << step.what;
        else if (step.maxPaintedWidth > 0)
            EXPECT_LE(painted.boundingRect().width(), step.maxPaintedWidth) << step.what;
        else
            EXPECT_GE(painted.boundingRect().right(), textWidth - 4) << step.what;
        EXPECT_EQ(lines.Text(), step.text) << step.what;
        EXPECT_TRUE(Shown(lines) == Fresh(lines)) << step.what << ": what is shown is not the text";
        // Fresh has just painted the widget under the spy's eyes; without this the next step would
        // count that paint as its own.
        spy.Regions.clear();
    }
}

TEST(MonitorLineViewDrawing, LinesLookAsTheyDoDrawnAsText)
{
    // The monitor's own font: the fixed face, then the panel's caption face for the Chinese
    // (registered as the panel does at start-up; its subset is no full Chinese font to Qt).
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The order decides which face is used: characters the fixed face has come from it, and the
    // others fall through to the caption face.
    mono.setFamilies({QFontInfo(mono).family(), CaptionFamily()});
    ASSERT_EQ(CaptionFamily(), QStringLiteral("KV9 Hei"));
    MonitorLineView view(100);
    view.setFont(mono);
    view.resize(900, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QStringList lines = {
        QStringLiteral("12:00:01.250 → 01 03 00 00 00 0A C5 CD  读请求：块 0（寄存器 0–9）"),
        QStringLiteral("12:00:01.361 ← 01 83 02 C0 F1  异常应答，异常码 02（非法数据地址）（块 0）"),
        QStringLiteral("12:00:02.000 — “通讯”　写入未发送：寄存器 35，未勾选 Ω ½"),
        // Beyond the plane the monitor writes in, and a combining mark: drawn as text.
        QStringLiteral("12:00:03.000 ! \U0001F600 e\u0301"),
    };
    view.Append(lines);

    QImage expected(view.viewport()->size(), QImage::Format_RGB32);
    expected.fill(view.palette().color(QPalette::Base));
    {
        QPainter painter(&expected);
        painter.setFont(view.font());
        painter.setPen(view.palette().color(QPalette::Text));
        const QFontMetrics metrics(view.font());
        for (qsizetype i = 0; i < lines.size(); ++i)
            painter.drawText(4, int(i) * metrics.lineSpacing() + metrics.ascent(), lines[i]);
    }
    const QImage drawn = Fresh(*view.viewport());
    ASSERT_EQ(drawn.size(), expected.size());
    // Compared row by row, so that a failure names the line whose characters differ.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int h = QFontMetrics(view.font()).lineSpacing();
        EXPECT_TRUE(drawn.copy(0, int(i) * h, drawn.width(), h) == expected.copy(0, int(i) * h, drawn.width(), h))
            << "line " << i;
    }
}

TEST(MonitorWindowLines, BarsAreDrawnAgainOnlyWhenTheyChangeAndTheWindowShowsWhatItHolds)
{
    FakeHost host;
    MonitorWindow monitor(&host, nullptr);
    monitor.resize(700, 400);
    monitor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&monitor));
    MonitorLineView *view = monitor.View();
    const auto line = [](int i) {
        return QStringLiteral("12:00:%1.000 → 01 03 14 00 0A 00 14 00 1E 00 28 读取应答 已存入 块 %2")
            .arg(i % 60, 2, 10, QLatin1Char('0'))
            .arg(i % 4 * 10);
    };
    // Runs on through the whole test, so line(n - 1) is the last line added.
    int n = 0;
    // One second of traffic: four lines that reach the view in one flush, then the painting they
    // cause.
    const auto second = [&] {
        for (int k = 0; k < 4; ++k)
            monitor.AddLine(line(n++));
        monitor.FlushNow();
        PaintSpy::Deliver();
    };

    // Few lines: each second's lines shrink the slider, so the bar is drawn again.
    second();
    second();
    PaintSpy vertical(view->verticalScrollBar());
    PaintSpy horizontal(view->horizontalScrollBar());
    vertical.Settle();
    for (int i = 0; i < 20; ++i)
        second();
    EXPECT_FALSE(vertical.Regions.empty());
    EXPECT_TRUE(Shown(monitor) == Fresh(monitor)) << "while the slider shrinks";

    // Many lines: the slider is at its shortest and at the end; more lines change nothing of it.
    for (int i = 0; i < 3000; ++i)
        monitor.AddLine(line(n++));
    monitor.FlushNow();
    vertical.Settle();
    horizontal.Settle();
    for (int i = 0; i < 5; ++i) {
        second();

    }
    // Checked before Fresh is called below, because drawing the whole window paints the bars too
    // and would fill these lists.
    EXPECT_TRUE(vertical.Regions.empty());
    EXPECT_TRUE(horizontal.Regions.empty());
    EXPECT_EQ(view->Line(view->FirstShown() + view->LinesShown() - 1), line(n - 1)) << "follows";
    EXPECT_TRUE(Shown(monitor) == Fresh(monitor)) << "after lines that only scrolled";

    // A line wider than the view brings the horizontal bar, and its range shows the line's end.
    const QString wide = line(n) + QStringLiteral(" 附加说明").repeated(12);
    monitor.AddLine(wide);
    monitor.FlushNow();
    PaintSpy::Deliver();
    QScrollBar *h = view->horizontalScrollBar();
    EXPECT_TRUE(h->isVisible());
    const int advance = view->fontMetrics().horizontalAdvance(wide);
    // Scrolled fully to the right, the line's end must be in sight with at most 12 pixels to
    // spare. For a line of 1200 pixels in a viewport of 680 the maximum has to lie between 520 and
    // 532.
    EXPECT_GE(h->maximum() + view->viewport()->width(), advance);
    EXPECT_LE(h->maximum() + view->viewport()->width(), advance + 12);
    EXPECT_TRUE(Shown(monitor) == Fresh(monitor)) << "with the horizontal bar";
}

// Every area a drawing fills with a pattern, as the painter hands it to its engine.
class PatternFills : public QPaintDevice
{
public:
    explicit PatternFills(QSize size) : m_engine(this), m_size(size) {}
    QPaintEngine *paintEngine() const override { return &m_engine; }

    std::vector<QRect> Areas;

protected:
    // Only the size varies. 96 dpi and a pixel ratio of 1 keep widget coordinates equal to device
    // pixels, so heights in Areas are rows.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        // All features are claimed so that the painter passes pattern brushes and transforms on as
        // they are; for a feature an engine lacks it may draw something else in its place.
        explicit Engine(PatternFills *owner) : QPaintEngine(AllFeatures), m_owner(owner) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        // The draw calls carry neither brush nor transform, so the last ones are kept here. Only
        // the parts marked dirty are read, since the others have not changed.
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyBrush)
                m_brush = state.brush();
            if (state.state() & DirtyTransform)
                m_transform = state.transform();
        }
        void drawRects(const QRect *rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                Fill(QRectF(rects[i]));
        }
        void drawRects(const QRectF *rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                Fill(rects[i]);
        }
        void drawPath(const QPainterPath &path) override { Fill(path.boundingRect()); }
        // A polyline is an open stroke and fills nothing, so it is left out.
        void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
        {
            if (mode != PolylineMode)
                Fill(QPolygonF(QList<QPointF>(points, points + count)).boundingRect());
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}

    private:
        // Keeps the fills whose brush is one of the dense or hatched patterns; no brush, solid
        // colours, gradients and textures lie outside this range. The area is mapped to the device
        // and rounded outwards: from y = 0.5 to 10.7 counts as 11 rows.
        void Fill(const QRectF &area)
        {
            const Qt::BrushStyle style = m_brush.style();
            if (style >= Qt::Dense1Pattern && style <= Qt::DiagCrossPattern)
                m_owner->Areas.push_back(m_transform.mapRect(area).toAlignedRect());
        }
        PatternFills *m_owner;
        QBrush m_brush;
        QTransform m_transform;
    };
    // Mutable because paintEngine() is const but has to return an engine the painter can change.
    mutable Engine m_engine;
    QSize m_size;
};

TEST(MonitorScrollBars, GrooveIsFilledInBandsAndLooksAsThePlainStyleDrawsIt)
{
    // The raster engine hands a patterned fill of 96 rows or more to its thread pool and waits.
    constexpr int ThreadedRows = 96;
    MonitorLineView view(1000);
    view.resize(500, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines.append(QStringLiteral("12:00:00.%1 → 01 03 00 00 00 0A").arg(i, 3, 10, QLatin1Char('0')));
    view.Append(lines);
    PaintSpy::Deliver();
    QScrollBar *bar = view.verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // With the slider at one end, a groove filled in one piece would then be well over the limit,
    // so the test can tell bands from a single fill.
    ASSERT_GT(bar->height(), 3 * ThreadedRows);

    QScrollBar plain(Qt::Vertical);
    // setStyle does not take ownership, so the style is held here. The factory returns null for a
    // style it does not know.
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_TRUE(windows);
    plain.setStyle(windows.get());
    // Palette, size, range and page step all have to match, since they decide the colours and the
    // slider's place and length; any difference would show up as a false mismatch.
    plain.setPalette(bar->palette());
    plain.resize(bar->size());
    plain.setRange(bar->minimum(), bar->maximum());
    plain.setPageStep(bar->pageStep());

    // The three places a slider can leave a groove: below it only, on both sides, and above it
    // only.
    for (int value : {bar->minimum(), bar->maximum() / 2, bar->maximum()}) {
        bar->setValue(value);
        plain.setValue(value);
        PaintSpy::Deliver();
        PatternFills fills(bar->size());
        {
            // The inner block ends the painter before the recorded areas are read.
            QPainter painter(&fills);
            bar->render(&painter);
        }
        // Without any area the loop below would pass without checking anything.
        ASSERT_FALSE(fills.Areas.empty()) << "the groove is a pattern, at " << value;
        int filledRows = 0;
        for (const QRect &area : fills.Areas) {
            EXPECT_LT(area.height(), ThreadedRows) << "at " << value;
            filledRows += area.height();
        }
        // The bands together must still cover most of the bar, so a few thin fills beside a groove
        // painted some other way do not pass.
        EXPECT_GT(filledRows, bar->height() / 2) << "at " << value;
        EXPECT_TRUE(Fresh(*bar) == Fresh(plain)) << "at " << value;
    }
}

} // namespace
