// MqttLink against Debian's broker: connecting, retained messages, the last will, reconnecting
// after the broker comes back, noticing a broker that froze, TLS and passwords.

#include "MqttLink.h"
#include "CredentialsFile.h"
#include "MosquittoBroker.h"
#include "Waiting.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Access = MosquittoBroker::Access;
using kv9::mqtt::MqttLink;

// A link to the broker as its owner would make it, with what it told counted.
struct Watched
{
    // Fills in only the settings left empty, so a test can override the host, the login or the CA
    // file one at a time and get the rest right for the broker.
    explicit Watched(const MosquittoBroker &broker, MqttLink::Settings settings = {})
    {
        // An empty host stands for "use this broker". The parsed URL is dereferenced unchecked, so
        // the fixture's own URL has to be one that ParseBrokerUrl accepts.
        if (settings.Broker.Host.empty())
            settings.Broker = *kv9::mqtt::ParseBrokerUrl(broker.Url().toStdString()).Value;
        if (broker.Kind() == Access::Password && !settings.Login)
            settings.Login = kv9::mqtt::Credentials{MosquittoBroker::User,
                                                    std::string(MosquittoBroker::Password)};
        if (broker.Kind() == Access::Tls && settings.CaFile.isEmpty())
            settings.CaFile = broker.CaFile();
        // Made once the settings are complete, and connected to before the test calls Start, so no
        // signal can be missed. The lambdas hold this, so a Watched must stay where it was made.
        link = std::make_unique<MqttLink>(settings);
        QObject::connect(link.get(), &MqttLink::Connected, link.get(), [this] { ++connected; });
        QObject::connect(link.get(), &MqttLink::Disconnected, link.get(),
                         [this](const QString &why) { reasons << why; });
        QObject::connect(link.get(), &MqttLink::MessageReceived, link.get(),
                         [this](const QString &topic, const QByteArray &payload) {
                             // Topic and payload are joined with a blank so that a test can
                             // compare one string, such as "kv9/L/7/set/sv_c 150.5".
                             received << topic + QLatin1Char(' ') + QString::fromUtf8(payload);
                         });
    }

    std::unique_ptr<MqttLink> link;
    int connected = 0;
    QStringList reasons;
    QStringList received;
};

TEST(MqttLink, PublishesARetainedMessageALateSubscriberSees)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();
    MqttLink::Settings settings;
    // A fixed client id lets the test find this link's own line in the broker's log.
    settings.ClientId = QStringLiteral("kv9-link-1");
    Watched w(broker, settings);
    // Start answers with the problem as text; an empty string means that it has begun.
    ASSERT_EQ(w.link->Start(), QString());
    EXPECT_FALSE(w.link->IsConnected()) << "Start returns before the broker answered";
    KV9_ASSERT_WITHIN(10000, w.connected == 1);
    EXPECT_TRUE(w.link->IsConnected());
    // The broker logs each client's keepalive: 10 s, so that either side notices the other gone.
    KV9_ASSERT_WITHIN(10000, broker.Log().contains(QStringLiteral(" as kv9-link-1 (")));
    // In mosquitto's log c1 is a clean session and k10 the keepalive in seconds. The wait above
    // looks for the shorter text, so a wrong option fails here with the log shown and not by
    // timing out.
    EXPECT_TRUE(broker.Log().contains(QStringLiteral(" as kv9-link-1 (p2, c1, k10)")))
        << broker.Log().toStdString();
    // The two publishes differ in the retain flag. The subscriber that comes afterwards must get
    // the first from the broker's store and never see the second.
    ASSERT_TRUE(w.link->Publish(QStringLiteral("kv9/L/7/state"), "{\"address\":7}", true));
    EXPECT_TRUE(w.link->Publish(QStringLiteral("kv9/L/7/live"), "not kept", false, 0));

    MqttSubscriber late(broker, "kv9/L/#");
    KV9_ASSERT_WITHIN(10000, late.Last("kv9/L/7/state").has_value());
    EXPECT_EQ(*late.Last("kv9/L/7/state"), "{\"address\":7}");
    EXPECT_TRUE(late.Messages().front().Retained);
    EXPECT_FALSE(late.Last("kv9/L/7/live").has_value()) << "only retained messages are kept";
    EXPECT_TRUE(w.reasons.isEmpty()) << w.reasons.join(QLatin1Char('\n')).toStdString();
}

// Nothing queues up while the broker is away: what the owner wants kept it publishes again on
// Connected.
TEST(MqttLink, KeepsNothingPublishedWhileTheBrokerIsAway)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();
    Watched w(broker);
    // Before Start there is no connection, so Publish refuses at once and says so by its answer.
    EXPECT_FALSE(w.link->Publish(QStringLiteral("kv9/L/early"), "1", true));
    ASSERT_EQ(w.link->Start(), QString());
    KV9_ASSERT_WITHIN(10000, w.connected == 1);
    // The link goes on trying the address it was given, so the broker has to come back at the same
    // port.
    const quint16 port = broker.Port();
    broker.Stop();
    // The link must have noticed the loss first; until then it may still take itself for connected
    // and accept the publish.
    KV9_ASSERT_WITHIN(10000, !w.reasons.isEmpty());
    EXPECT_FALSE(w.link->Publish(QStringLiteral("kv9/L/status"), "online", true, 1));
    ASSERT_TRUE(broker.Start(port)) << broker.Problem().toStdString();
    KV9_ASSERT_WITHIN(20000, w.connected == 2);

    MqttSubscriber late(broker, "kv9/#");
    // The mark is not retained, so the subscriber must be in place before it is sent.
    KV9_ASSERT_WITHIN(10000, late.Subscribed());
    ASSERT_TRUE(w.link->Publish(QStringLiteral("kv9/L/mark"), "1", false));
    // The mark bounds the wait for something that must not come. A message held back by the link
    // would have gone out on the reconnect, ahead of the mark, so its absence now means that it
    // was dropped.
    KV9_ASSERT_WITHIN(10000, late.Last("kv9/L/mark").has_value());
    EXPECT_FALSE(late.Last("kv9/L/status").has_value()) << "a publish while away was kept";
    EXPECT_FALSE(late.Last("kv9/L/early").has_value());
}

TEST(MqttLink, ReceivesTheMessagesOfItsSubscriptionsOnly)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();
    Watched w(broker);
    // Subscribing before Start is allowed: the link keeps the filter and asks the broker for it
    // once connected.
    ASSERT_TRUE(w.link->Subscribe(QStringLiteral("kv9/L/+/set/sv_c")));
    // # may stand only as the last level of a filter, so this is refused straight away.
    EXPECT_FALSE(w.link->Subscribe(QStringLiteral("kv9/#/x"))) << "not a filter";
    ASSERT_EQ(w.link->Start(), QString());
    KV9_ASSERT_WITHIN(10000, w.connected == 1);
    // The subscription is confirmed by the time a message published after it arrives.
    for (int i = 0; i < 50 && w.received.isEmpty(); ++i) {
        // Sent again and again because Connected comes before the broker has confirmed the
        // subscription, and a message sent too early may be lost. Fifty rounds of 200 ms give
        // about 10 s.
        ASSERT_TRUE(PublishAnonymously(broker, QStringLiteral("kv9/L/7/set/sv_c"),
                                          QStringLiteral("150.5")));
        (void)QTest::qWaitFor([&] { return !w.received.isEmpty(); }, 200);
    }
    ASSERT_FALSE(w.received.isEmpty());
    EXPECT_EQ(w.received.first(), QStringLiteral("kv9/L/7/set/sv_c 150.5"));
    // The unwanted message is sent first and the wanted one second. When the second has arrived
    // the first would have been there too, so its absence can be checked without a further wait.
    ASSERT_TRUE(
        PublishAnonymously(broker, QStringLiteral("kv9/L/7/set/p"), QStringLiteral("1")));
    ASSERT_TRUE(
        PublishAnonymously(broker, QStringLiteral("kv9/L/8/set/sv_c"), QStringLiteral("2")));
    KV9_ASSERT_WITHIN(10000, w.received.contains(QStringLiteral("kv9/L/8/set/sv_c 2")));
    EXPECT_FALSE(w.received.contains(QStringLiteral("kv9/L/7/set/p 1")));
}

MqttLink::Settings WithWill()
{
    MqttLink::Settings settings;
    settings.WillTopic = QStringLiteral("kv9/L/status");
    settings.WillPayload = "offline";
    return settings;
}

TEST(MqttLink, ALinkDroppedWithoutGoodbyeLeavesItsLastWill)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();
    // Subscribed before the link starts, so the watcher sees the status change live, first to
    // online and then to the will.
    MqttSubscriber watcher(broker, "kv9/L/status");
    KV9_ASSERT_WITHIN(10000, watcher.Subscribed());
    // On the heap so that the link can be destroyed in the middle of the test, without Stop.
    auto w = std::make_unique<Watched>(broker, WithWill());
    ASSERT_EQ(w->link->Start(), QString());
    KV9_ASSERT_WITHIN(10000, w->connected == 1);
    ASSERT_TRUE(w->link->Publish(QStringLiteral("kv9/L/status"), "online", true));
    // "online" must have arrived before the link goes; otherwise the later "offline" would not
    // prove that the will replaced it.
    KV9_ASSERT_WITHIN(10000, watcher.Last("kv9/L/status") == std::optional<std::string>("online"));

    w.reset(); // the socket closes without a DISCONNECT, as when the process dies
    KV9_ASSERT_WITHIN(10000, watcher.Last("kv9/L/status") == std::optional<std::string>("offline"));
    MqttSubscriber late(broker, "kv9/L/status");
    KV9_ASSERT_WITHIN(10000, late.Last("kv9/L/status") == std::optional<std::string>("offline"))
        << "the will is retained";
}

TEST(MqttLink, ACleanStopSendsWhatWasPublishedLastAndNoWill)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();
    MqttSubscriber watcher(broker, "kv9/L/#");
    KV9_ASSERT_WITHIN(10000, watcher.Subscribed());
    MqttLink::Settings settings = WithWill();
    // The will's text differs from the "offline" published by hand, so the watcher can tell which
    // of the two the broker sent.
    settings.WillPayload = "will";
    settings.ClientId = QStringLiteral("kv9-stopping");
    Watched w(broker, settings);
    ASSERT_EQ(w.link->Start(), QString());
    KV9_ASSERT_WITHIN(10000, w.connected == 1);
    ASSERT_TRUE(w.link->Publish(QStringLiteral("kv9/L/status"), "offline", true));
    // Called right after Publish with no wait between: Stop has to send what is still on its way,
    // and then the DISCONNECT, before it closes.
    w.link->Stop();
    EXPECT_FALSE(w.link->IsConnected());
    KV9_ASSERT_WITHIN(10000, watcher.Last("kv9/L/status") == std::optional<std::string>("offline"));
    // The broker's own word that the client said goodbye, rather than vanished.
    KV9_ASSERT_WITHIN(10000,
                      broker.Log().contains(QStringLiteral("Client kv9-stopping disconnected.")))
        << broker.Log().toStdString();
    // Anything the broker did for the goodbye comes before a message sent after it.
    ASSERT_TRUE(PublishAnonymously(broker, QStringLiteral("kv9/L/mark"), QStringLiteral("1")));
    KV9_ASSERT_WITHIN(10000, watcher.Last("kv9/L/mark").has_value());
    // Looked at again after the mark: a will sent on the goodbye would have turned the last status
    // into "will" by now.
    EXPECT_EQ(watcher.Last("kv9/L/status"), std::optional<std::string>("offline"));
    EXPECT_TRUE(w.reasons.isEmpty()) << "a stop is not a loss";

    ASSERT_EQ(w.link->Start(), QString()) << "a stopped link starts again";
    // The same link object is started again, so the count goes on from 1 to 2. The settings are
    // still those given when it was made.
    KV9_ASSERT_WITHIN(10000, w.connected == 2);
    ASSERT_TRUE(w.link->Publish(QStringLiteral("kv9/L/status"), "online", true));
    KV9_ASSERT_WITHIN(10000, watcher.Last("kv9/L/status") == std::optional<std::string>("online"));
}

TEST(MqttLink, ComesBackAfterTheBrokerRestartsAndItsOwnerPublishesAgain)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();
    Watched w(broker);
    // The owner's part: everything retained goes out again on each connection.
    QObject::connect(w.link.get(), &MqttLink::Connected, w.link.get(),
                     [&] { w.link->Publish(QStringLiteral("kv9/L/status"), "online", true); });
    // Asked for once, before the first connection. The restarted broker knows nothing of it, so
    // the link must send it again by itself.
    ASSERT_TRUE(w.link->Subscribe(QStringLiteral("kv9/L/+/set/#")));
    ASSERT_EQ(w.link->Start(), QString());
    KV9_ASSERT_WITHIN(10000, w.connected == 1);

    const quint16 port = broker.Port();
    broker.Stop(); // the broker keeps nothing: no persistence
    // Waits for the loss to be told, as IsConnected may still be true just after the broker
    // stopped.
    KV9_ASSERT_WITHIN(10000, !w.reasons.isEmpty());
    EXPECT_FALSE(w.link->IsConnected());
    EXPECT_NE(w.reasons.first().indexOf(QStringLiteral("断开")), -1)
        << w.reasons.first().toStdString();
    ASSERT_TRUE(broker.Start(port)) << broker.Problem().toStdString();
    // The attempts while it was gone failed at 1 s and 2 s: the next comes within 4 s more.
    KV9_ASSERT_WITHIN(20000, w.connected == 2);

    MqttSubscriber late(broker, "kv9/L/status");
    // The status was held by the old broker process alone, so finding it here shows that the
    // handler on Connected published it a second time.
    KV9_ASSERT_WITHIN(10000, late.Last("kv9/L/status") == std::optional<std::string>("online"));
    // And the subscription is back without being asked for again.
    for (int i = 0; i < 50 && w.received.isEmpty(); ++i) {
        ASSERT_TRUE(PublishAnonymously(broker, QStringLiteral("kv9/L/3/set/running"),
                                          QStringLiteral("1")));
        (void)QTest::qWaitFor([&] { return !w.received.isEmpty(); }, 200);
    }
    ASSERT_FALSE(w.received.isEmpty());
    EXPECT_EQ(w.received.first(), QStringLiteral("kv9/L/3/set/running 1"));
}

// Each failed attempt emits Disconnected, although the link was never connected, so the times of
// that signal show the waits between attempts.
TEST(MqttLink, WaitsLongerAfterEachFailedAttempt)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();
    // Made while the broker runs, to take its address, and the broker is stopped before Start, so
    // the first attempt already fails.
    Watched w(broker);
    broker.Stop(); // nobody at the port
    QElapsedTimer clock;
    clock.start();
    QList<qint64> at;
    QObject::connect(w.link.get(), &MqttLink::Disconnected, w.link.get(),
                     [&] { at << clock.elapsed(); });
    ASSERT_EQ(w.link->Start(), QString());
    // Four failures are needed for three waits to compare.
    KV9_ASSERT_WITHIN(20000, at.size() == 4);
    // Attempts at about 0, 1, 3 and 7 s: each wait twice the one before. Loose bounds, so a
    // loaded machine does not fail it, that a fixed interval would still fail.
    const qint64 first = at[1] - at[0], second = at[2] - at[1], third = at[3] - at[2];
    // With failures at 0, 1000, 3000 and 7000 ms the waits are 1000, 2000 and 4000: above 900,
    // above 1500 and above 3000. A fixed 1000 ms would fail at the second bound.
    EXPECT_GE(first, 900);
    EXPECT_GT(second, first + 500);
    EXPECT_GT(third, second + 1000);
    EXPECT_EQ(w.connected, 0);
}

// The name is looked up away from the thread before the library is given it; one that is not
// found is told as such, and tried again like a broker that is away.
TEST(MqttLink, ABrokerNameThatIsNotFoundIsToldAndTriedAgain)
{
    MqttLink::Settings settings;
    // The .invalid domain is reserved never to exist, so the lookup fails on whatever network the
    // test runs. The port is not reached.
    settings.Broker = {"kv9-no-such-broker.invalid", 1883, false};
    MqttLink link(settings);
    QStringList reasons;
    QObject::connect(&link, &MqttLink::Disconnected, &link,
                     [&](const QString &why) { reasons << why; });
    ASSERT_EQ(link.Start(), QString());
    // The first reason shows that the failure is told, the second that the link tried again. The
    // long limit leaves room for a slow resolver.
    KV9_ASSERT_WITHIN(40000, reasons.size() >= 2);
    for (const QString &why : reasons) {
        EXPECT_TRUE(why.startsWith(QStringLiteral("找不到 MQTT 服务器 “kv9-no-such-broker.invalid”")))
            << why.toStdString();
    }
    EXPECT_FALSE(link.IsConnected());
}

// A name that is found, as a hosts file gives it, connects; so does TLS by name (below).
TEST(MqttLink, ConnectsToABrokerGivenByName)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();
    MqttLink::Settings settings;
    // The host is set here, so Watched leaves it alone and the link has to resolve the name
    // itself.
    settings.Broker = {"localhost", broker.Port(), false};
    Watched w(broker, settings);
    ASSERT_EQ(w.link->Start(), QString());
    KV9_ASSERT_WITHIN(10000, w.connected == 1);
    w.link->Stop();
}

TEST(MqttLink, NoticesABrokerThatStoppedAnsweringByTheKeepalive)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();
    Watched w(broker);
    ASSERT_EQ(w.link->Start(), QString());
    KV9_ASSERT_WITHIN(10000, w.connected == 1);
    // A frozen broker doesn't close the connection, so no error comes from the socket: only the
    // missing answer to a ping can give the loss away.
    broker.Freeze();
    // A ping after 10 s of silence, given up 10 s later when no answer came.
    KV9_ASSERT_WITHIN(35000, !w.reasons.isEmpty());
    // The reason must speak of the keepalive, which sets this apart from a connection closed by
    // the broker, told with other words.
    EXPECT_NE(w.reasons.first().indexOf(QStringLiteral("保活")), -1)
        << w.reasons.first().toStdString();
    broker.Thaw();
    // Once thawed the broker answers again, and the link must come back without a new Start.
    KV9_ASSERT_WITHIN(40000, w.connected == 2);
}

TEST(MqttLink, TlsConnectsWithTheRightCaAndHostOnly)
{
    MosquittoBroker broker(Access::Tls);
    ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();

    // The right CA and host first, which shows that the broker can be reached and that the two
    // failures below come from the changed setting.
    Watched good(broker);
    ASSERT_EQ(good.link->Start(), QString());
    KV9_ASSERT_WITHIN(10000, good.connected == 1);
    ASSERT_TRUE(good.link->Publish(QStringLiteral("kv9/L/status"), "online", true));
    MqttSubscriber late(broker, "kv9/L/status");
    KV9_ASSERT_WITHIN(10000, late.Last("kv9/L/status") == std::optional<std::string>("online"));

    MqttLink::Settings otherCa;
    // With a CA file set, Watched doesn't put the right one in; host and port still come from the
    // broker.
    otherCa.CaFile = broker.OtherCaFile();
    Watched wrongCa(broker, otherCa);
    ASSERT_EQ(wrongCa.link->Start(), QString());
    KV9_ASSERT_WITHIN(10000, !wrongCa.reasons.isEmpty());
    EXPECT_NE(wrongCa.reasons.first().indexOf(QStringLiteral("TLS")), -1)
        << wrongCa.reasons.first().toStdString();

    // The certificate names localhost only: the same broker by its address fails the host check.
    MqttLink::Settings byAddress;
    byAddress.Broker = {"127.0.0.1", broker.Port(), true};
    // CaFile was left empty, so the right one is filled in and the host is the single difference
    // from the good link.
    Watched wrongHost(broker, byAddress);
    ASSERT_EQ(wrongHost.link->Start(), QString());
    KV9_ASSERT_WITHIN(10000, !wrongHost.reasons.isEmpty());

    // Checked after both have told a failure, so a 0 here is not merely a connection still being
    // made.
    EXPECT_EQ(wrongCa.connected, 0);
    EXPECT_EQ(wrongHost.connected, 0);
}

TEST(MqttLink, ACaFileThatCannotBeReadIsRefusedAtStart)
{
    MqttLink::Settings settings;
    // The link is never connected to anything: the file is looked at within Start, and the problem
    // comes back as its answer, naming the path, rather than later through Disconnected.
    settings.Broker = {"localhost", 8883, true};
    settings.CaFile = QStringLiteral("/nonexistent/ca.crt");
    MqttLink link(settings);
    EXPECT_NE(link.Start().indexOf(QStringLiteral("/nonexistent/ca.crt")), -1);
}

TEST(MqttLink, LogsInWithItsPasswordAndIsRefusedWithAWrongOne)
{
    MosquittoBroker broker(Access::Password);
    ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();
    Watched good(broker);
    ASSERT_EQ(good.link->Start(), QString());
    KV9_ASSERT_WITHIN(10000, good.connected == 1);

    MqttLink::Settings wrong;
    // A login that is set is not replaced by Watched, so the right user goes out with a wrong
    // password.
    wrong.Login = kv9::mqtt::Credentials{MosquittoBroker::User, std::string("guess")};
    Watched refused(broker, wrong);
    ASSERT_EQ(refused.link->Start(), QString());
    KV9_ASSERT_WITHIN(10000, !refused.reasons.isEmpty());
    EXPECT_NE(refused.reasons.first().indexOf(QStringLiteral("拒绝连接")), -1)
        << refused.reasons.first().toStdString();
    // The reason may end up in front of a user, so the password must not appear in it.
    EXPECT_EQ(refused.reasons.first().indexOf(QStringLiteral("guess")), -1);
    EXPECT_EQ(refused.connected, 0);
}

TEST(CredentialsFile, IsReadOnlyWhenNeitherGroupNorOthersMayReadIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mqtt.cred"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Line ends of CR and LF, and a blank within the password: the first must go and the second
    // must stay.
    file.write("operator\r\nse cret\r\n");
    file.close();

    // The permissions are set explicitly, as those of a new file depend on the umask. Owner read
    // and write with group read make 0640, the mode the reason has to show.
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    auto read = kv9::mqtt::ReadCredentialsFile(path);
    EXPECT_FALSE(read);
    EXPECT_NE(read.Problem.find("0640"), std::string::npos) << read.Problem;
    // The refusal must not give away what the file holds.
    EXPECT_EQ(read.Problem.find("se cret"), std::string::npos);

    // The same file with its content untouched, now 0600, so the mode alone turns the refusal into
    // a login.
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    read = kv9::mqtt::ReadCredentialsFile(path);
    ASSERT_TRUE(read) << read.Problem;
    EXPECT_EQ(read.Value->User, "operator");
    EXPECT_EQ(read.Value->Password, std::optional<std::string>("se cret"));

    // A file that doesn't exist also gives a problem text, and a different one from that for a
    // mode that is too open.
    read = kv9::mqtt::ReadCredentialsFile(dir.filePath(QStringLiteral("none")));
    EXPECT_FALSE(read);
    EXPECT_NE(read.Problem.find("无法读取凭据文件"), std::string::npos) << read.Problem;
}

} // namespace
