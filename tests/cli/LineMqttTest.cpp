// kv9-line on the plant network: the program against the controller simulator and Debian's
// broker, both started here, seen through a subscriber of the tests' own.

#include "MosquittoBroker.h"
#include "SimulatorProcess.h"
#include "Waiting.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

using Access = MosquittoBroker::Access;

// An absent message and a text that is not a JSON object both give an empty object. Callers can
// look up keys without checking first; a missing key then yields an undefined value that fails the
// comparison.
QJsonObject Json(const std::optional<std::string> &text)
{
    if (!text)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(*text)).object();
}

// Holds the three parties of a test: the simulator from the base class, which supplies the port
// and takes commands, the broker, and the kv9-line process. Tests start broker and simulator
// first, then the line, because the line's arguments need the port and the URL of the other two.
class LineMqttTest : public testing::Test, protected SimulatorProcess
{
protected:
    void TearDown() override
    {
        // Runs after a failed assertion too, so a line still running is killed here. Waiting for
        // its end keeps QProcess from being destroyed with a live child.
        if (line.state() != QProcess::NotRunning) {
            line.kill();
            line.waitForFinished(3000);
        }
        StopSimulator();
    }

    // The broker, then the simulator with controllers 1 and 2 (frozen models).
    void StartBrokerAndLine(Access access = Access::Anonymous)
    {
        broker = std::make_unique<MosquittoBroker>(access);
        ASSERT_TRUE(broker->Start()) << broker->Problem().toStdString();
        StartSimulatorWithSlaves(QStringLiteral("1-2"), 5, {QStringLiteral("--static")});
    }

    // kv9-line polling 1 and listing 2 (and 9, which never answers), on the broker as line "L".
    void StartLine(const QStringList &more = {}, const QString &url = {})
    {
        // Can be called again within a test once the earlier process has ended, since a QProcess
        // runs one program at a time. Extra arguments go to the end, and an empty url means the
        // broker of this test.
        line.setProgram(QStringLiteral(KV9_LINE_BINARY));
        line.setArguments(QStringList{QStringLiteral("--port"), port, QStringLiteral("--controllers"),
                                      QStringLiteral("2,9"), QStringLiteral("--mqtt"),
                                      url.isEmpty() ? broker->Url() : url,
                                      QStringLiteral("--line-name"), QStringLiteral("L")} +
                          more);
        line.start();
        ASSERT_TRUE(line.waitForStarted(5000));
    }

    QString Err()
    {
        // Reading empties the process's buffer, so the text is collected in err. A condition
        // polled repeatedly can then still find a message that arrived during an earlier call.
        err += QString::fromUtf8(line.readAllStandardError());
        return err;
    }

    bool Publish(const QString &topic, const QString &message)
    {
        return PublishAnonymously(*broker, topic, message);
    }

    // Both controllers available with their states told.
    static bool BothUp(const MqttSubscriber &s)
    {
        // The two state terms only ask whether a message has arrived, while the others compare its
        // text. Controller 9 is left out because it never answers and would keep this false.
        return s.Last("kv9/L/status") == "online" && s.Last("kv9/L/1/availability") == "online" &&
               s.Last("kv9/L/2/availability") == "online" && s.Last("kv9/L/1/state") &&
               s.Last("kv9/L/2/state");
    }

    // Created in StartBrokerAndLine, as the kind of access differs from test to test.
    std::unique_ptr<MosquittoBroker> broker;
    QProcess line;
    QString err;
};

TEST_F(LineMqttTest, EveryControllersStateAndAvailabilityAreRetainedForALateSubscriber)
{
    StartBrokerAndLine();
    MqttSubscriber early(*broker, "kv9/L/#");
    // The line may start only once this subscription stands; otherwise its first messages could be
    // missed and the order checked below would mean nothing.
    KV9_ASSERT_WITHIN(10000, early.Subscribed());
    StartLine();
    KV9_ASSERT_WITHIN(20000, BothUp(early));

    // Each state is its own controller's: SV starts at 590 + 10 x address in the simulator.
    for (int address : {1, 2}) {
        const QJsonObject state = Json(early.Last("kv9/L/" + std::to_string(address) + "/state"));
        EXPECT_EQ(state.value(QStringLiteral("address")).toInt(), address);
        EXPECT_EQ(state.value(QStringLiteral("link")).toString(), QStringLiteral("ok"));
        // Register units are tenths: controller 2 starts at 590 + 20 = 610, published as 61.0,
        // which is 59.0 + 2. Swapped states would fail for both addresses.
        EXPECT_DOUBLE_EQ(state.value(QStringLiteral("values")).toObject().value(QStringLiteral("sv_c")).toDouble(),
                         59.0 + address);
    }
    // Availability comes with the first good reply, never before, and never for a silent one.
    for (const MqttSubscriber::Message &m : early.Messages())
        EXPECT_NE(m.Topic, "kv9/L/9/availability") << m.Payload;
    // One copy is searched for both topics, so the positions can be compared even if messages keep
    // coming in.
    const auto messages = early.Messages();
    const auto firstOf = [&](const std::string &topic) {
        return std::find_if(messages.begin(), messages.end(),
                            [&](const auto &m) { return m.Topic == topic; }) - messages.begin();
    };
    EXPECT_LT(firstOf("kv9/L/1/availability"), firstOf("kv9/L/1/state"));

    // Subscribes after everything was published, so what it gets at first can only be what the
    // broker retained.
    MqttSubscriber late(*broker, "kv9/L/#");
    KV9_ASSERT_WITHIN(10000, BothUp(late));
    for (const MqttSubscriber::Message &m : late.Messages()) {
        if (m.Topic.ends_with("/state") || m.Topic.ends_with("/availability") ||
            m.Topic == "kv9/L/status") {
            // Only the first matching message is judged. A broker sets the retained flag on what
            // it delivers because of a new subscription and clears it on live updates, and later
            // messages here may be live.
            EXPECT_TRUE(m.Retained) << m.Topic;
            break;
        }
    }
}

TEST_F(LineMqttTest, ACleanStopSaysOfflineAndAKilledLineLeavesItToTheWill)
{
    StartBrokerAndLine();
    MqttSubscriber s(*broker, "kv9/L/#");
    KV9_ASSERT_WITHIN(10000, s.Subscribed());
    StartLine();
    KV9_ASSERT_WITHIN(20000, BothUp(s));
    ::kill(pid_t(line.processId()), SIGTERM);
    // SIGTERM has to lead to an orderly end with exit code 0, not to death by the signal.
    ASSERT_TRUE(line.waitForFinished(10000));
    EXPECT_EQ(line.exitCode(), 0) << Err().toStdString();
    // Told by the line itself, before it went: the broker had no reason to use the will.
    KV9_ASSERT_WITHIN(5000, s.Last("kv9/L/status") == "offline");
    KV9_ASSERT_WITHIN(5000, s.Last("kv9/L/1/availability") == "offline");
    KV9_ASSERT_WITHIN(5000, s.Last("kv9/L/2/availability") == "offline");
    // The broker logs a connection closed by a proper goodbye as "disconnected", and one that just
    // broke off as "closed". The check after this one rules out the second for the line's client.
    KV9_ASSERT_WITHIN(5000, broker->Log().contains(QStringLiteral(" disconnected.")))
        << broker->Log().toStdString();
    // (The broker's own readiness probe closes without a goodbye, as "<unknown>".)
    EXPECT_FALSE(broker->Log().contains(QRegularExpression(QStringLiteral("Client auto-\\S+ closed"))))
        << broker->Log().toStdString();

    StartLine();
    // The subscriber still holds "offline" from the first stop, so this can pass only on messages
    // of the second run.
    KV9_ASSERT_WITHIN(20000, BothUp(s));
    // This kill cannot be caught, so the line has no time to say anything and "offline" can only
    // come from the broker.
    line.kill();
    ASSERT_TRUE(line.waitForFinished(5000));
    // Only the line's status is asked for, since an MQTT connection carries a single will.
    KV9_ASSERT_WITHIN(15000, s.Last("kv9/L/status") == "offline");
}

TEST_F(LineMqttTest, AfterTheBrokerRestartsEverythingIsPublishedAgain)
{
    StartBrokerAndLine();
    StartLine();
    {
        MqttSubscriber s(*broker, "kv9/L/#");
        KV9_ASSERT_WITHIN(20000, BothUp(s));
    }
    // The running line keeps the URL it was started with, so the new broker must listen on the
    // same port.
    const quint16 at = broker->Port();
    broker->Stop();
    // Waits until the line has noticed the loss (the text says that the connection to the MQTT
    // server broke). The restart is then a real reconnection from the line's side.
    KV9_ASSERT_WITHIN(20000, Err().contains(QStringLiteral("MQTT 服务器连接中断")));
    // A broker without persistence forgets every retained message: what the new one holds was
    // published after it came back.
    ASSERT_TRUE(broker->Start(at)) << broker->Problem().toStdString();
    // A new subscriber, because an old one would still remember the messages from before the
    // restart.
    MqttSubscriber s(*broker, "kv9/L/#");
    // The longer limit has to cover the line's reconnection as well as the publishing.
    KV9_ASSERT_WITHIN(35000, BothUp(s));
    // The same process has come through the outage; nothing restarted it.
    EXPECT_EQ(line.state(), QProcess::Running);
}

TEST_F(LineMqttTest, WithoutMqttWritesNothingIsSubscribedAndNoMessageWrites)
{
    StartBrokerAndLine();
    MqttSubscriber s(*broker, "kv9/L/#");
    StartLine();
    KV9_ASSERT_WITHIN(20000, BothUp(s));
    // A true result only says that the message was published, not that the line took notice of it.
    ASSERT_TRUE(Publish(QStringLiteral("kv9/L/1/set/sv_c"), QStringLiteral("150")));
    // The broker logs every subscription; the line made none.
    const QString log = broker->Log();
    EXPECT_FALSE(log.contains(QStringLiteral("/set/"))) << log.toStdString();
    EXPECT_FALSE(s.Last("kv9/L/1/result"));
    // 600 is the starting value of controller 1, 590 + 10. Had the 150 been carried out, the
    // register would hold 1500.
    EXPECT_EQ(Command(QStringLiteral("get 1 36")), QStringLiteral("1 r36: 600"));
}

TEST_F(LineMqttTest, EachCommandIsAnsweredWithItsOutcome)
{
    StartBrokerAndLine();
    MqttSubscriber s(*broker, "kv9/L/#");
    KV9_ASSERT_WITHIN(10000, s.Subscribed());
    StartLine({QStringLiteral("--mqtt-writes"), QStringLiteral("sv_c,running")});
    KV9_ASSERT_WITHIN(20000, BothUp(s));
    // The broker's log shows when the line has subscribed to its command topics. Commands
    // published before that could pass it by.
    KV9_ASSERT_WITHIN(10000, broker->Log().contains(QStringLiteral("kv9/L/+/set/running")));

    struct Step
    {
        // Also sent as the command's id and used to find its result, so it must be unique among
        // the steps for one controller.
        const char *name;
        int address;
        QString payload;
        const char *outcome;
        // Compared only for not_sent and refused; for the other outcomes it stays empty and is
        // ignored.
        const char *reasonOrCode; // reason of not_sent, code of refused
    };
    // Works in two passes: first it waits for a result with the step's id on the controller's
    // topic, then it judges the first such message. A wrong outcome therefore fails at once with
    // its payload, and a missing one is reported as "no result" after ten seconds.
    const auto result = [&](int address, const Step &step) -> testing::AssertionResult {
        const std::string topic = "kv9/L/" + std::to_string(address) + "/result";
        const auto has = [&] {
            for (const MqttSubscriber::Message &m : s.Messages()) {
                const QJsonObject o = Json(m.Payload);
                if (m.Topic == topic && o.value(QStringLiteral("id")).toString() ==
                                            QLatin1String(step.name))
                    return true;
            }
            return false;
        };
        // qWaitFor keeps the event loop running between tries, which lets Qt objects such as the
        // QProcess go on working during the wait.
        if (!QTest::qWaitFor(has, 10000))
            return testing::AssertionFailure() << step.name << ": no result";
        for (const MqttSubscriber::Message &m : s.Messages()) {
            const QJsonObject o = Json(m.Payload);
            if (m.Topic != topic ||
                o.value(QStringLiteral("id")).toString() != QLatin1String(step.name))
                continue;
            if (o.value(QStringLiteral("outcome")).toString() != QLatin1String(step.outcome))
                return testing::AssertionFailure() << step.name << ": " << m.Payload;
            if (std::string(step.outcome) == "not_sent" &&
                o.value(QStringLiteral("reason")).toString() != QLatin1String(step.reasonOrCode))
                return testing::AssertionFailure() << step.name << ": " << m.Payload;
            // The code is a number in the JSON and text in the step, so it is turned into text
            // first: 3 matches "3".
            if (std::string(step.outcome) == "refused" &&
                QString::number(o.value(QStringLiteral("code")).toInt()) !=
                    QLatin1String(step.reasonOrCode))
                return testing::AssertionFailure() << step.name << ": " << m.Payload;
            // A retained result would be handed to later subscribers as if it were the answer to a
            // new command.
            if (m.Retained)
                return testing::AssertionFailure() << step.name << ": a result is not retained";
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure();
    };
    // A bare value is wrapped together with the step's name: payload 150.0 of the step "shown" is
    // sent as {"value": 150.0, "id": "shown"}. A payload that is empty or already starts with a
    // brace goes out unchanged.
    const auto send = [&](const Step &step) {
        const QString payload = step.payload.startsWith(u'{') || step.payload.isEmpty()
                                    ? step.payload
                                    : QStringLiteral("{\"value\": %1, \"id\": \"%2\"}")
                                          .arg(step.payload, QLatin1String(step.name));
        return Publish(QStringLiteral("kv9/L/%1/set/sv_c").arg(step.address), payload);
    };

    const Step steps[] = {
        {"shown", 1, QStringLiteral("150.0"), "confirmed", ""},
        {"other", 2, QStringLiteral("70"), "confirmed", ""},
        {"range", 1, QStringLiteral("99999"), "not_sent", "value_out_of_range"},
        {"silent-one", 9, QStringLiteral("10"), "not_sent", "controller_offline"},
    };
    // Each result is awaited before the next command is sent, so the steps do not overlap.
    for (const Step &step : steps) {
        ASSERT_TRUE(send(step));
        EXPECT_TRUE(result(step.address, step));
    }
    // The writes went to the register of each one's own controller, in display units scaled.
    EXPECT_EQ(Command(QStringLiteral("get 1 36")), QStringLiteral("1 r36: 1500"));
    // Read after the whole table, so these two values also show that the out-of-range step changed
    // nothing: controller 1 still holds the 1500 of the step "shown".
    EXPECT_EQ(Command(QStringLiteral("get 2 36")), QStringLiteral("2 r36: 700"));

    // A payload that is not a command: its result has no id to bind it by, so it is the only one
    // on that controller's result topic with a null id.
    ASSERT_TRUE(Publish(QStringLiteral("kv9/L/2/set/sv_c"), QStringLiteral("warm")));
    KV9_ASSERT_WITHIN(10000, [&] {
        for (const MqttSubscriber::Message &m : s.Messages()) {
            const QJsonObject o = Json(m.Payload);
            // isNull is true for a JSON null but not for a missing key, so the result has to carry
            // the id explicitly as null.
            if (m.Topic == "kv9/L/2/result" && o.value(QStringLiteral("id")).isNull() &&
                o.value(QStringLiteral("reason")).toString() == QStringLiteral("bad_payload"))
                return true;
        }
        return false;
    }());

    // The simulator's reply only has to be non-empty here. From now on controller 2 answers writes
    // with exception 3.
    ASSERT_EQ(Command(QStringLiteral("fault 2 exception:write:3")).isEmpty(), false);
    const Step refused{"refused", 2, QStringLiteral("80"), "refused", "3"};
    ASSERT_TRUE(send(refused));
    EXPECT_TRUE(result(2, refused));
    // The register keeps the 700 of the earlier step "other"; the refused 80 would have made it
    // 800.
    EXPECT_EQ(Command(QStringLiteral("get 2 36")), QStringLiteral("2 r36: 700"));

    // The shown controller goes silent: it is still taken as available for the two seconds its
    // link takes to be called lost, and the write waits for an echo that never comes.
    ASSERT_EQ(Command(QStringLiteral("fault 1 silent")).isEmpty(), false);
    const Step unanswered{"unanswered", 1, QStringLiteral("120"), "no_answer", ""};
    ASSERT_TRUE(send(unanswered));
    EXPECT_TRUE(result(1, unanswered));
    // The order counts: the write had to go out while the controller was still taken as available.
    // Had this wait come first, the outcome could have been not_sent with controller_offline, as
    // for the silent controller 9.
    KV9_ASSERT_WITHIN(10000, s.Last("kv9/L/1/availability") == "offline");
    // The silence of one controller leaves the other available, and so does the refused write,
    // since an exception is still an answer.
    EXPECT_EQ(s.Last("kv9/L/2/availability"), "online");

    // Without the line's port nothing can be written, and every controller is unavailable.
    StopSimulator();
    // Waits until the line has noticed the loss, so that the next command meets a closed port and
    // is not left waiting for an echo. TearDown stops the simulator a second time, which
    // StopSimulator has to tolerate.
    KV9_ASSERT_WITHIN(10000, s.Last("kv9/L/2/availability") == "offline");
    const Step closed{"closed", 2, QStringLiteral("75"), "not_sent", "port_closed"};
    ASSERT_TRUE(send(closed));
    EXPECT_TRUE(result(2, closed));
}

TEST_F(LineMqttTest, ACredentialsFileOthersMayReadIsRefusedAndAPrivateOneLogsIn)
{
    StartBrokerAndLine(Access::Password);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("login"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file has the user on its first line and the password on the second.
    file.write(QByteArray(MosquittoBroker::User) + '\n' + MosquittoBroker::Password + '\n');
    // Closing writes the buffered text to disk before the line reads it.
    file.close();
    // Read permission for the group is the one thing wrong with this file; the second run below
    // uses the same content without it.
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    StartLine({QStringLiteral("--mqtt-credentials"), path});
    // The line must end by itself, with exit code 2.
    ASSERT_TRUE(line.waitForFinished(10000));
    EXPECT_EQ(line.exitCode(), 2);
    EXPECT_TRUE(Err().contains(path)) << err.toStdString();
    // The message names the file but must not repeat the password from it. The err member is read
    // directly because the call above has just collected the output.
    EXPECT_FALSE(err.contains(QLatin1String(MosquittoBroker::Password)));
    // Cleared so that the last check sees only what the second run wrote.
    err.clear();

    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    MqttSubscriber s(*broker, "kv9/L/#");
    StartLine({QStringLiteral("--mqtt-credentials"), path});
    KV9_ASSERT_WITHIN(20000, BothUp(s));
    EXPECT_FALSE(Err().contains(QLatin1String(MosquittoBroker::Password)));
}

TEST_F(LineMqttTest, TlsConnectsWithTheBrokersCaAndNotWithAnother)
{
    StartBrokerAndLine(Access::Tls);
    MqttSubscriber s(*broker, "kv9/L/#");
    KV9_ASSERT_WITHIN(10000, s.Subscribed());
    // The CA given here is not the one that the broker's certificate can be verified with.
    StartLine({QStringLiteral("--mqtt-ca"), broker->OtherCaFile()});
    KV9_ASSERT_WITHIN(20000, Err().contains(QStringLiteral("MQTT 服务器连接中断")));
    // The subscriber was connected before the line started, so a status sent over the unverified
    // connection would have shown up here.
    EXPECT_FALSE(s.Last("kv9/L/status")) << "nothing published without a verified broker";
    line.kill();
    // The first process must be gone before StartLine uses the same QProcess again.
    line.waitForFinished(3000);

    StartLine({QStringLiteral("--mqtt-ca"), broker->CaFile()});
    KV9_ASSERT_WITHIN(20000, BothUp(s));
}

TEST_F(LineMqttTest, DiscoveryDescribesEveryControllerAndIsSentAgainWhenHomeAssistantStarts)
{
    StartBrokerAndLine();
    MqttSubscriber s(*broker, "homeassistant/#");
    KV9_ASSERT_WITHIN(10000, s.Subscribed());
    StartLine({QStringLiteral("--mqtt-discovery"), QStringLiteral("homeassistant")});
    // Counts messages and not topics, so a configuration sent twice counts twice. The resending at
    // the end of the test is recognised by this.
    const auto configsOf = [&](int address) {
        int n = 0;
        // The slashes on both sides make the match exact: "/kv9_L_1/" does not match a node such
        // as kv9_L_12.
        const std::string node = "/kv9_L_" + std::to_string(address) + "/";
        for (const MqttSubscriber::Message &m : s.Messages()) {
            if (m.Topic.find(node) != std::string::npos && m.Topic.ends_with("/config"))
                ++n;
        }
        return n;
    };
    // Seven values and the alarms for each controller of the line, the silent one included.
    KV9_ASSERT_WITHIN(20000, configsOf(1) == 8 && configsOf(2) == 8 && configsOf(9) == 8);
    const QJsonObject pv =
        Json(s.Last("homeassistant/sensor/kv9_L_2/pv_c/config"));
    EXPECT_EQ(pv.value(QStringLiteral("state_topic")).toString(), QStringLiteral("kv9/L/2/state"));
    // Available while the controller answers and the line is there: a killed line's will
    // takes its controllers' values off the dashboard too.
    const QJsonArray availability = pv.value(QStringLiteral("availability")).toArray();
    ASSERT_EQ(availability.size(), 2);
    EXPECT_EQ(availability[0].toObject().value(QStringLiteral("topic")).toString(),
              QStringLiteral("kv9/L/status"));
    EXPECT_EQ(availability[1].toObject().value(QStringLiteral("topic")).toString(),
              QStringLiteral("kv9/L/2/availability"));
    // With "all", Home Assistant shows the value as available only while both topics above say so.
    EXPECT_EQ(pv.value(QStringLiteral("availability_mode")).toString(), QStringLiteral("all"));

    // Plays the message that Home Assistant sends at its start. The subscriber receives it too,
    // but it matches no node and is not counted.
    ASSERT_TRUE(Publish(QStringLiteral("homeassistant/status"), QStringLiteral("online")));
    // Eight configurations from the start and eight sent again make 16 for each of these
    // controllers.
    KV9_ASSERT_WITHIN(10000, configsOf(1) == 16 && configsOf(2) == 16);
}

} // namespace
