// The extras against the simulator: the monitor's lines and counters over a scripted exchange
// with the simulator's fault modes, the trace file beside them, and the history's rows against
// what the display showed. The plugin is loaded as the panel loads it.

#include "SimFixture.h"

#include "ExtrasInterface.h"
#include "HistoryRow.h"
#include "ControllerTableModel.h"
#include "OverviewWindow.h"
#include "PanelExtras.h"
#include "PanelOverview.h"
#include "TiAnalogDisplay.h"
#include "TiAnalogOutput.h"
#include "TiLedRound.h"
#include "TiLinearGauge.h"
#include "TiSwitchLed.h"
#include "TrafficCounters.h"
#include "Waiting.h"

#include <QFile>
#include <QAbstractScrollArea>
#include <QSqlDatabase>
#include <QTableView>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// Adds the extras to the simulator fixture. A test passes in what must be running before the first
// request goes out, so that the monitor, the trace or the history misses nothing of the exchange
// it is later compared with.
class ExtrasAgainstSimulator : public SimFixture
{
protected:
    // The panel with its extras, then the port opened and "通讯" ticked as an operator would.
    void StartPanelWithExtras(const std::function<void()> &beforeOpening)
    {
        // The form has to exist before the extras, which are built on a pointer to it, and it is
        // shown before the callback runs. The port comes last: polling starts with the final
        // click, after everything the callback has set up.
        form = std::make_unique<TForm1>();
        extras = std::make_unique<PanelExtras>(form.get(), QStringList{QStringLiteral(KV9_EXTRAS_DIR)});
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        beforeOpening();
        Child<QComboBox>("ComboBox4")->setCurrentText(port);
        QTest::mouseClick(Child<QPushButton>("BitBtn7"), Qt::LeftButton);
        ASSERT_TRUE(Child<QLabel>("Image20")->isVisible());
        Child<QCheckBox>("CheckBox2")->click();
    }

    void TearDown() override
    {
        // The extras go before the base class destroys the form they were given a pointer to.
        extras.reset();
        SimFixture::TearDown();
    }

    std::unique_ptr<PanelExtras> extras;
    // Holds the trace and history files; it is removed with the fixture, which happens after
    // TearDown has let go of the extras.
    QTemporaryDir dir;
};

// Counts the lines that contain the part, not its occurrences: a line holding it twice adds one.
int Lines(const QString &text, const QString &part)
{
    int n = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        n += line.contains(part) ? 1 : 0;
    return n;
}

TEST_F(ExtrasAgainstSimulator, MonitorAndCountersFollowAnExchangeWithFaults)
{
    StartSimulator({});
    const QString tracePath = dir.filePath(QStringLiteral("trace.txt"));
    StartPanelWithExtras([&] {
        extras->ShowMonitor();
        QString error;
        ASSERT_TRUE(extras->StartTrace(tracePath, &error)) << error.toStdString();
    });
    const kv9::TrafficCounters &c = extras->Counters();
    const auto linkLampLit = [&] { return Child<QLabel>("Image14")->isVisible(); };
    // Each step waits for what its fault brings, on the counters the monitor keeps.
    KV9_ASSERT_WITHIN(6000, c.GoodReplies() >= 4 && linkLampLit()); // a whole poll cycle
    form->IssueWrite(4, 800); // a knob's write: max output limit 80.0 %
    KV9_ASSERT_WITHIN(4000, c.Writes(kv9::WriteEnd::Confirmed) == 1);
    EXPECT_EQ(Command(QStringLiteral("fault crc:2")), QStringLiteral("fault: crc:2"));
    // Every second reply spoiled: good ones pass in between.
    KV9_ASSERT_WITHIN(6000, c.Count(kv9::PieceKind::BadCrc) >= 2);
    EXPECT_EQ(Command(QStringLiteral("fault addr:2")), QStringLiteral("fault: addr:2"));
    KV9_ASSERT_WITHIN(4000, c.Count(kv9::PieceKind::WrongAddress) >= 1);
    EXPECT_EQ(Command(QStringLiteral("fault exception:both:4")), QStringLiteral("fault: exception:both:4"));
    KV9_ASSERT_WITHIN(4000, c.Count(kv9::PieceKind::ReadException) >= 1);
    form->IssueWrite(5, 50); // min output limit 5.0 %, refused by the controller
    KV9_ASSERT_WITHIN(4000, c.Writes(kv9::WriteEnd::Refused) == 1);
    EXPECT_EQ(Command(QStringLiteral("fault silent")), QStringLiteral("fault: silent"));
    KV9_ASSERT_WITHIN(6000, c.TicksWithoutAnswer() >= 4 && !linkLampLit());
    EXPECT_EQ(Command(QStringLiteral("fault none")), QStringLiteral("fault: none"));
    const std::uint64_t goodBeforeBack = c.GoodReplies();
    // Back, and a whole poll cycle after it.
    KV9_ASSERT_WITHIN(5000, linkLampLit() && c.GoodReplies() >= goodBeforeBack + 4);
    // Polling stops, the last reply comes in, and the monitor's last batch reaches its view.
    Child<QCheckBox>("CheckBox2")->click();
    auto *monitor = form->findChild<QWidget *>(QStringLiteral("MonitorWindow"));
    ASSERT_NE(monitor, nullptr);
    auto *view = monitor->findChild<QAbstractScrollArea *>(QStringLiteral("MonitorView"));
    ASSERT_NE(view, nullptr);
    const auto shownText = [&] { return view->property("text").toString(); };
    KV9_ASSERT_WITHIN(
        5000, form->PanelState().OwedReadCount == 0 &&
                  Lines(shownText(), QStringLiteral("→ 从站 1  01 03 ")) == int(c.Requests()) &&
                  Lines(shownText(), QStringLiteral("正常应答，已存入块")) == int(c.GoodReplies()));

    EXPECT_GE(c.Requests(), 15u);
    EXPECT_GE(c.GoodReplies(), 6u);
    EXPECT_GE(c.Count(kv9::PieceKind::BadCrc), 1u);
    EXPECT_GE(c.TicksWithoutAnswer(), 4u) << "the silent spell";
    EXPECT_LE(c.GoodReplies() + c.Count(kv9::PieceKind::BadCrc), c.Requests());
    EXPECT_GE(c.Count(kv9::PieceKind::WrongAddress), 1u);
    EXPECT_GE(c.Count(kv9::PieceKind::ReadException), 1u);
    EXPECT_EQ(c.WritesSent(), 2u);
    EXPECT_EQ(c.Writes(kv9::WriteEnd::Confirmed), 1u);
    EXPECT_EQ(c.Writes(kv9::WriteEnd::Refused), 1u);
    ASSERT_TRUE(c.MedianReplyMs() && c.WorstReplyMs());
    // Over 100 ms of silence ends a delivery; the simulator answers at once.
    EXPECT_GT(*c.MedianReplyMs(), 100.0);
    EXPECT_LT(*c.MedianReplyMs(), 1000.0);
    EXPECT_GE(*c.WorstReplyMs(), *c.MedianReplyMs());

    ASSERT_TRUE(monitor->isVisible());
    const QString shown = shownText();
    // One line per frame: as many read requests as the counters saw, each good reply once.
    EXPECT_EQ(Lines(shown, QStringLiteral("→ 从站 1  01 03 ")), int(c.Requests()));
    EXPECT_EQ(Lines(shown, QStringLiteral("读请求：块 ")), int(c.Requests()));
    EXPECT_EQ(Lines(shown, QStringLiteral("正常应答，已存入块")), int(c.GoodReplies()));
    EXPECT_EQ(Lines(shown, QStringLiteral("CRC 错误")), int(c.Count(kv9::PieceKind::BadCrc)));
    EXPECT_EQ(Lines(shown, QStringLiteral("→ 从站 1  01 06 00 04 03 20 ")), 1);
    EXPECT_EQ(Lines(shown, QStringLiteral("写入已确认：寄存器 4 = 800")), 1);
    EXPECT_EQ(Lines(shown, QStringLiteral("地址错误（从站 2 应答")),
              int(c.Count(kv9::PieceKind::WrongAddress)));
    EXPECT_EQ(Lines(shown, QStringLiteral("异常应答，异常码 04（从站设备故障）")),
              int(c.Count(kv9::PieceKind::ReadException)));
    EXPECT_EQ(Lines(shown, QStringLiteral("写入被拒绝：寄存器 5，异常码 04")), 1);
    EXPECT_GE(Lines(shown, QStringLiteral("· 从站 1  通讯中断")), 1);
    EXPECT_GE(Lines(shown, QStringLiteral("· 从站 1  通讯恢复")), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d → 从站 1  01 03 00 00 00 0A C5 CD  读请求：块 0"),
                                   QRegularExpression::MultilineOption)
                    .match(shown)
                    .hasMatch())
        << shown.left(300).toStdString();

    // The README's picture of the monitor, as the operator sees it after this exchange.
    monitor->resize(980, 520);
    QTest::qWait(50);
    monitor->grab().save(QStringLiteral(KV9_ARTEFACT_DIR "/monitor.png"));

    // The trace file holds the same lines, written as they happened.
    QFile trace(tracePath);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QString traced = QString::fromUtf8(trace.readAll());
    // (the trace may already hold a line or two that waits for the view's next batch)
    EXPECT_TRUE(traced.startsWith(shown.trimmed())) << traced.size() << " " << shown.size();
    EXPECT_LE(Lines(traced, QStringLiteral("→ ")) - Lines(shown, QStringLiteral("→ ")), 0);
}

TEST_F(ExtrasAgainstSimulator, HistoryRowsHoldWhatTheDisplayShowed)
{
    // A controller at another address than the built-in one: its rows and link events say so.
    StartSimulator({QStringLiteral("--slave"), QStringLiteral("12")});
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    struct Shown
    {
        int block;
        std::array<double, kv9::HvRealCount> values;
        bool running;
        int alarms;
    };
    std::vector<Shown> shown;
    StartPanelWithExtras([&] {
        Child<QComboBox>("ComboBox1")->setCurrentText(QStringLiteral("12"));
        extras->StartHistory(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return extras->Loaded()->HistoryRecording(); }, 5000));
        // Right after each store (the extras' handler ran first), the display is refreshed and
        // read back off the widgets.
        QObject::connect(form->Line(), &LineEngine::DeliveryJudged, form.get(),
                         [&](const QByteArray &, const kv9::ReceiveOutcome &outcome, kv9::Millis) {
                             for (const kv9::Piece &p : outcome.Pieces) {
                                 if (p.Kind != kv9::PieceKind::Stored)
                                     continue;
                                 form->Timer2Timer();
                                 const auto d = [&](const char *n) {
                                     return Child<TiAnalogDisplay>(n)->Value();
                                 };
                                 const auto o = [&](const char *n) {
                                     return Child<TiAnalogOutput>(n)->Value();
                                 };
                                 Shown s{*p.Phase, {}, false, 0};
                                 s.values = {o("iAnalogOutput2"), o("iAnalogOutput4"),
                                             o("iAnalogOutput1"), d("iAnalogDisplay7"),
                                             d("iAnalogDisplay8"), d("iAnalogDisplay9"),
                                             d("iAnalogDisplay10"), d("iAnalogDisplay11"),
                                             d("iAnalogDisplay12"), d("iAnalogDisplay5"),
                                             d("iAnalogDisplay6"), d("iAnalogDisplay1"),
                                             d("iAnalogDisplay2"), d("iAnalogDisplay3"),
                                             d("iAnalogDisplay4"),
                                             Child<TiLinearGauge>("iLinearGauge1")->PositionMax()};
                                 s.running = Child<TiSwitchLed>("iSwitchLed1")->Caption() ==
                                             QStringLiteral("STOP");
                                 for (int k = 0; k < 9; ++k) {
                                     const QByteArray name = "iLedRound" + QByteArray::number(k + 1);
                                     if (Child<TiLedRound>(name.constData())->ActiveColor() == QColor(255, 0, 0))
                                         s.alarms |= 1 << k;
                                 }
                                 shown.push_back(s);
                             }
                         });
    });
    // The run state in play: running, from the first cycle on.
    Command(QStringLiteral("set 3 1"));
    const auto linkLampLit = [&] { return Child<QLabel>("Image14")->isVisible(); };
    // Two cycles at least, running, with one of the model's alarms on.
    KV9_ASSERT_WITHIN(
        10000,
        shown.size() >= 8 &&
            std::any_of(shown.begin(), shown.end(), [](const Shown &s) { return s.running; }) &&
            std::any_of(shown.begin(), shown.end(), [](const Shown &s) { return s.alarms != 0; }));
    Command(QStringLiteral("fault silent"));
    KV9_ASSERT_WITHIN(5000, !linkLampLit());
    Command(QStringLiteral("fault none"));
    const std::size_t rowsBeforeBack = shown.size();
    KV9_ASSERT_WITHIN(5000, linkLampLit() && shown.size() > rowsBeforeBack);
    extras->Loaded()->StopHistory();
    ASSERT_GE(shown.size(), 8u);

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM samples ORDER BY rowid")));
        std::size_t i = 0;
        bool sawAlarm = false;
        bool sawRunning = false;
        for (; q.next(); ++i) {
            ASSERT_LT(i, shown.size());
            const Shown &s = shown[i];
            EXPECT_EQ(q.value(1).toInt(), s.block) << "row " << i;
            for (std::size_t v = 0; v < kv9::HvRealCount; ++v)
                EXPECT_EQ(q.value(int(kv9::HistoryFirstValueColumn + v)).toDouble(), s.values[v])
                    << kv9::HistoryColumns[kv9::HistoryFirstValueColumn + v].Name << ", row " << i;
            EXPECT_EQ(q.value(int(kv9::HistoryRunningColumn)).toInt() != 0, s.running) << "row " << i;
            EXPECT_EQ(q.value(int(kv9::HistoryAlarmColumn)).toInt(), s.alarms) << "row " << i;
            EXPECT_EQ(q.value(int(kv9::HistoryAddressColumn)).toInt(), 12) << "row " << i;
            sawAlarm = sawAlarm || s.alarms != 0;
            sawRunning = sawRunning || s.running;
        }
        EXPECT_EQ(i, shown.size());
        EXPECT_TRUE(sawAlarm) << "the model's alarms were never on";
        EXPECT_TRUE(sawRunning);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT state, address FROM link_events ORDER BY time_ms")));
        QStringList states;
        while (q.next()) {
            states << q.value(0).toString();
            EXPECT_EQ(q.value(1).toInt(), 12) << states.back().toStdString();
        }
        EXPECT_TRUE(states.join(QLatin1Char(',')).contains(QStringLiteral("lost,back")))
            << states.join(QLatin1Char(',')).toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

} // namespace

namespace {

TEST_F(ExtrasAgainstSimulator, TheOverviewShowsEveryControllerAndADoubleClickSwitchesAtOnce)
{
    // SV starts at 590 + 10 × address in the simulator.
    StartSimulatorWithSlaves(QStringLiteral("1-3"), 5, {QStringLiteral("--static")});
    StartPanelWithExtras([this] { extras->Overview()->UseControllers({1, 2, 3}); });
    extras->ShowOverview();
    OverviewWindow *window = extras->Overview()->Window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("控制器总览"));
    ControllerTableModel *model = window->Model();
    const auto everyRowKnown = [&] {
        if (model->Rows().size() != 3)
            return false;
        for (const kv9::OverviewRow &row : model->Rows()) {
            if (!row.Sv || row.Online != kv9::ControllerLink::Online)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(everyRowKnown, 15000));
    for (const kv9::OverviewRow &row : model->Rows())
        EXPECT_DOUBLE_EQ(*row.Sv, 59.0 + row.Address) << int(row.Address);

    // A double-click (activated) on controller 3 types its address into the box, and the panel
    // shows 3's values at once, under a lit lamp.
    const int row = model->RowOf(3);
    ASSERT_GE(row, 0);
    emit window->Table()->activated(model->index(row, 0));
    EXPECT_EQ(Child<QComboBox>("ComboBox1")->currentText(), QStringLiteral("3"));
    EXPECT_EQ(form->PanelState().RegisterImage[36], 620);
    EXPECT_TRUE(form->PanelState().LinkUp);
}

} // namespace

namespace {

// Controllers 2 and 3 beside the shown 1, 3 silent: the monitor shows their exchanges with
// their addresses (requests, replies, the requests given up, 3 going offline), and the overview
// shows each controller's counts as the monitor's counters keep them.
TEST_F(ExtrasAgainstSimulator, TheMonitorShowsEveryControllerAndTheOverviewTheirCounts)
{
    StartSimulatorWithSlaves(QStringLiteral("1-3"), 5,
                             {QStringLiteral("--static"), QStringLiteral("--fault"),
                              QStringLiteral("3:silent")});
    StartPanelWithExtras([this] {
        extras->Overview()->UseControllers({1, 2, 3});
        extras->ShowMonitor();
    });
    extras->ShowOverview();
    const kv9::TrafficCounters &c = extras->Counters();
    PanelOverview *overview = extras->Overview();
    const auto rowOf = [&](std::uint8_t address) {
        for (const kv9::OverviewRow &row : overview->Rows(form->Line()->Now())) {
            if (row.Address == address)
                return row;
        }
        return kv9::OverviewRow{};
    };
    KV9_ASSERT_WITHIN(15000, rowOf(2).Replies >= 8 && rowOf(1).Replies >= 8 &&
                                 rowOf(3).Online == kv9::ControllerLink::Offline);
    // Polling stops; what is on the line comes in.
    Child<QCheckBox>("CheckBox2")->click();
    KV9_ASSERT_WITHIN(3000, form->PanelState().OwedReadCount == 0 &&
                                !form->Line()->Schedule().Outstanding());

    for (const std::uint8_t address : {1, 2, 3}) {
        const kv9::OverviewRow row = rowOf(address);
        const kv9::ControllerCounters *counted = c.Controller(address);
        ASSERT_NE(counted, nullptr) << int(address);
        EXPECT_EQ(row.Requests, counted->Requests) << int(address);
        EXPECT_EQ(row.Replies, counted->Replies) << int(address);
        EXPECT_EQ(row.NoReplies, counted->NoReplies) << int(address);
        EXPECT_EQ(row.Errors, counted->Errors + counted->NoReplies) << int(address);
        EXPECT_EQ(row.ReplyWorstMs.has_value(), counted->Times.Worst().has_value()) << int(address);
    }
    EXPECT_GE(rowOf(3).NoReplies, 2u);
    EXPECT_EQ(rowOf(3).Replies, 0u);
    EXPECT_FALSE(rowOf(3).ReplyMedianMs);
    ASSERT_TRUE(rowOf(2).ReplyMedianMs);
    // Whole frames: an exchange takes its wire time and the turnaround, not 100 ms of silence.
    EXPECT_LT(*rowOf(2).ReplyMedianMs, 100);
    EXPECT_EQ(c.Requests(), rowOf(1).Requests + rowOf(2).Requests + rowOf(3).Requests);

    auto *monitor = form->findChild<QWidget *>(QStringLiteral("MonitorWindow"));
    ASSERT_NE(monitor, nullptr);
    auto *view = monitor->findChild<QAbstractScrollArea *>(QStringLiteral("MonitorView"));
    auto *counters = monitor->findChild<QLabel *>(QStringLiteral("MonitorCounters"));
    ASSERT_TRUE(view && counters);
    const QString shownOwn = QStringLiteral("\n从站 1（面板显示）：请求 %1，正常应答 %2，")
                                 .arg(rowOf(1).Requests)
                                 .arg(rowOf(1).Replies);
    // The monitor's next batch.
    KV9_ASSERT_WITHIN(3000, Lines(view->property("text").toString(), QStringLiteral("→ 从站 2  02 03 ")) ==
                                    int(rowOf(2).Requests) &&
                                counters->text().contains(shownOwn));
    const QString shown = view->property("text").toString();
    EXPECT_EQ(Lines(shown, QStringLiteral("→ 从站 2  02 03 ")), int(rowOf(2).Requests));
    EXPECT_EQ(Lines(shown, QStringLiteral("→ 从站 3  03 03 ")), int(rowOf(3).Requests));
    EXPECT_EQ(Lines(shown, QStringLiteral("← 从站 2  02 03 14 ")), int(rowOf(2).Replies));
    EXPECT_EQ(Lines(shown, QStringLiteral("· 从站 3  请求超时：块 0")), int(rowOf(3).NoReplies));
    EXPECT_EQ(Lines(shown, QStringLiteral("· 从站 3  离线：")), 1);
    EXPECT_EQ(Lines(shown, QStringLiteral("· 从站 2  在线：收到有效应答")), 1);
    EXPECT_EQ(Lines(shown, QStringLiteral("→ 从站 1  01 03 ")), int(rowOf(1).Requests));
}

} // namespace
