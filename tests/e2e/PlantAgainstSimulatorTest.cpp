// The panel on the plant network: its extras' plant link against the simulator and Debian's
// broker, both started here. What a remote command does on the panel, and that a broker which
// stops answering never holds the panel up.

#include "SimFixture.h"

#include "LineEngine.h"
#include "MosquittoBroker.h"
#include "PanelExtras.h"
#include "PanelOverview.h"
#include "PlantOptions.h"
#include "RemoteWrites.h"
#include "StatusLine.h"
#include "Waiting.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>

#include <algorithm>

namespace {

class PlantAgainstSimulator : public SimFixture
{
protected:
    void TearDown() override
    {
        extras.reset();
        SimFixture::TearDown();
    }

    // Controllers 1 (shown) and 2 on the line, the panel polling both, its line on the broker
    // as "P".
    void StartPanelOnTheBroker(const std::string &writes,
                               const std::vector<std::uint8_t> &listed = {1, 2})
    {
        ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();
        StartSimulatorWithSlaves(QStringLiteral("1-2"), 5, {QStringLiteral("--static")});
        form = std::make_unique<TForm1>();
        extras = std::make_unique<PanelExtras>(form.get(), QStringList{QStringLiteral(KV9_EXTRAS_DIR)});
        extras->Overview()->UseControllers(listed);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        Child<QComboBox>("ComboBox4")->setCurrentText(port);
        QTest::mouseClick(Child<QPushButton>("BitBtn7"), Qt::LeftButton);
        Child<QCheckBox>("CheckBox2")->click();

        kv9::mqtt::PlantOptions options;
        options.Enabled = true;
        options.Broker.Host = "127.0.0.1";
        options.Broker.Port = broker.Port();
        if (!writes.empty())
            options.Writes = *kv9::mqtt::ParseMqttWrites(writes).Value;
        QString error;
        ASSERT_TRUE(extras->StartPlantLink(options, "P", &error)) << error.toStdString();
    }

    QString Status() const { return form->StatusLineWidget()->text(); }

    bool Publish(const QString &topic, const QString &message)
    {
        return PublishAnonymously(broker, topic, message);
    }

    static bool BothUp(const MqttSubscriber &s)
    {
        return s.Last("kv9/P/status") == "online" && s.Last("kv9/P/1/state") &&
               s.Last("kv9/P/2/state") && s.Last("kv9/P/1/availability") == "online" &&
               s.Last("kv9/P/2/availability") == "online";
    }

    static std::string OutcomeOf(const MqttSubscriber &s, const std::string &topic)
    {
        const auto payload = s.Last(topic);
        if (!payload)
            return {};
        return QJsonDocument::fromJson(QByteArray::fromStdString(*payload))
            .object()
            .value(QStringLiteral("outcome"))
            .toString()
            .toStdString();
    }

    MosquittoBroker broker;
    std::unique_ptr<PanelExtras> extras;
};

TEST_F(PlantAgainstSimulator, ARemoteCommandWritesAndThePanelSaysSo)
{
    StartPanelOnTheBroker("sv_c");
    MqttSubscriber s(broker, "kv9/P/#");
    KV9_ASSERT_WITHIN(20000, BothUp(s));
    KV9_ASSERT_WITHIN(10000, broker.Log().contains(QStringLiteral("kv9/P/+/set/sv_c")));
    extras->ShowMonitor();

    // To the controller on the panel: the status line tells the operator, and the panel shows
    // the new value once its block is read again.
    ASSERT_TRUE(Publish(QStringLiteral("kv9/P/1/set/sv_c"), QStringLiteral("150")));
    KV9_ASSERT_WITHIN(10000, OutcomeOf(s, "kv9/P/1/result") == "confirmed");
    // (The status line puts the time first.)
    KV9_ASSERT_WITHIN(5000, Status().endsWith(QStringLiteral("  远程写入 从站 1：sv_c = 150 已确认")));
    EXPECT_EQ(Command(QStringLiteral("get 1 36")), QStringLiteral("1 r36: 1500"));
    KV9_ASSERT_WITHIN(10000, form->PanelState().RegisterImage[36] == 1500);

    // To the other controller: the monitor says so; the status line, which speaks of the shown
    // controller, does not.
    ASSERT_TRUE(Publish(QStringLiteral("kv9/P/2/set/sv_c"), QStringLiteral("70")));
    KV9_ASSERT_WITHIN(10000, OutcomeOf(s, "kv9/P/2/result") == "confirmed");
    EXPECT_EQ(Command(QStringLiteral("get 2 36")), QStringLiteral("2 r36: 700"));
    // The monitor's view, found as the plugin's class by name (the test sees it through Qt).
    QPlainTextEdit *lines = nullptr;
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->inherits("MonitorLineView"))
            lines = qobject_cast<QPlainTextEdit *>(w);
    }
    ASSERT_TRUE(lines);
    KV9_ASSERT_WITHIN(5000, lines->toPlainText().contains(QStringLiteral("远程写入 从站 2：sv_c = 70 已确认")));
    EXPECT_TRUE(lines->toPlainText().contains(QStringLiteral("远程写入 从站 1：sv_c = 150 …")));
    EXPECT_FALSE(Status().contains(QStringLiteral("从站 2"))) << Status().toStdString();

    // A command that cannot go: the operator hears of it too.
    ASSERT_TRUE(Publish(QStringLiteral("kv9/P/1/set/sv_c"), QStringLiteral("9999")));
    KV9_ASSERT_WITHIN(10000, Status().endsWith(
                                 QStringLiteral("  远程写入 从站 1：sv_c = 9999 未发送：数值超出寄存器范围")));
}

TEST_F(PlantAgainstSimulator, ABrokerThatStopsAnsweringNeverHoldsThePanelUp)
{
    StartPanelOnTheBroker({});
    {
        MqttSubscriber s(broker, "kv9/P/#");
        KV9_ASSERT_WITHIN(20000, BothUp(s));
    }
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> ticks;
    int stored = 0;
    QObject::connect(form->Line(), &LineEngine::PollTickDone, form.get(),
                     [&](const kv9::PollDecision &, kv9::Millis) { ticks.push_back(clock.elapsed()); });
    QObject::connect(form->Line(), &LineEngine::BlockStored, form.get(),
                     [&](std::uint8_t, std::uint8_t, kv9::Millis) { ++stored; });
    broker.Freeze();
    // Until the link's keepalive gives the broker up, which takes more than ten seconds.
    KV9_ASSERT_WITHIN(40000, Status().contains(QStringLiteral("MQTT 服务器连接中断")));
    broker.Thaw();
    ASSERT_GE(ticks.size(), 20u);
    qint64 widest = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        widest = std::max(widest, ticks[i] - ticks[i - 1]);
    // Loosely: a hang of the window thread would show as a gap of seconds.
    EXPECT_LT(widest, 1500) << "ticks held up while the broker was frozen";
    EXPECT_GE(stored, int(ticks.size()) / 2) << "the panel kept reading";

    MqttSubscriber after(broker, "kv9/P/#");
    KV9_ASSERT_WITHIN(40000, BothUp(after));
}

TEST_F(PlantAgainstSimulator, AControllerNoLongerPolledIsToldUnavailable)
{
    // 1 is shown but on no list: once the panel shows 2, nobody polls 1 any more.
    StartPanelOnTheBroker({}, {2});
    MqttSubscriber s(broker, "kv9/P/#");
    KV9_ASSERT_WITHIN(20000, BothUp(s));
    Child<QComboBox>("ComboBox1")->setCurrentText(QStringLiteral("2"));
    KV9_ASSERT_WITHIN(10000, s.Last("kv9/P/1/availability") == "offline");
    EXPECT_EQ(s.Last("kv9/P/2/availability"), "online");
}

} // namespace
