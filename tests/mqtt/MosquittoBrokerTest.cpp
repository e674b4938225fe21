// The broker fixture itself, checked with Debian's own command-line client: each kind of broker
// starts, keeps a retained message and hands it to a subscriber that comes later.

#include "MosquittoBroker.h"
#include "Waiting.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

using Access = MosquittoBroker::Access;

// mosquitto_pub with the options each kind of broker needs; its exit code.
int PublishWithTheCommand(const MosquittoBroker &broker, const QString &topic,
                          const QString &message, const QString &caFile = {})
{
    // -r has the broker keep the message. With -q 1 the client waits for the broker's
    // acknowledgement, so exit code 0 means that the message was taken and not just sent.
    QStringList args{QStringLiteral("-h"), broker.Host(),
                     QStringLiteral("-p"), QString::number(broker.Port()),
                     QStringLiteral("-t"), topic,
                     QStringLiteral("-m"), message,
                     QStringLiteral("-r"), QStringLiteral("-q"),
                     QStringLiteral("1")};
    if (broker.Kind() == Access::Password)
        args << QStringLiteral("-u") << QString::fromLatin1(MosquittoBroker::User)
             << QStringLiteral("-P") << QString::fromLatin1(MosquittoBroker::Password);
    // A caller can name another CA file to see the connection refused; left empty, the broker's
    // own is used.
    if (broker.Kind() == Access::Tls)
        args << QStringLiteral("--cafile") << (caFile.isEmpty() ? broker.CaFile() : caFile);
    QProcess pub;
    pub.start(QStringLiteral("mosquitto_pub"), args);
    // False when the program did not start or took over 20 s. Both give -1, as a crash does below,
    // where the exit code would mean nothing.
    if (!pub.waitForFinished(20000))
        return -1;
    return pub.exitStatus() == QProcess::NormalExit ? pub.exitCode() : -1;
}

class BrokerKinds : public testing::TestWithParam<Access>
{
};

// The publisher has exited before the subscriber is made, so the message can reach it only from
// the broker's store. The Retained flag confirms that, as a live delivery doesn't carry it.
TEST_P(BrokerKinds, KeepARetainedMessageForALateSubscriber)
{
    MosquittoBroker broker(GetParam());
    ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();
    ASSERT_EQ(
        PublishWithTheCommand(broker, QStringLiteral("kv9/t/status"), QStringLiteral("online")), 0)
        << broker.Log().toStdString();

    MqttSubscriber late(broker, "kv9/t/#");
    // Compared as an optional: while nothing has arrived it is merely unequal, and the wait goes
    // on. Once it holds, Messages is not empty and front may be used.
    KV9_ASSERT_WITHIN(10000, late.Last("kv9/t/status") == std::optional<std::string>("online"));
    EXPECT_TRUE(late.Messages().front().Retained);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrokerKinds,
                         testing::Values(Access::Anonymous, Access::Password, Access::Tls),
                         [](const auto &info) {
                             // Each kind needs a name of its own. The return after the switch is
                             // for the compiler, since an enum could hold a value outside its
                             // list.
                             switch (info.param) {
                             case Access::Anonymous:
                                 return std::string("Anonymous");
                             case Access::Password:
                                 return std::string("Password");
                             case Access::Tls:
                                 return std::string("Tls");
                             }
                             return std::string();
                         });

TEST(PasswordBroker, RefusesAClientWithoutItsPassword)
{
    MosquittoBroker broker(Access::Password);
    ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();
    QProcess pub;
    // Started directly because PublishWithTheCommand would fill in the right password. The user
    // name is the right one, so the password alone is at fault.
    pub.start(QStringLiteral("mosquitto_pub"),
              {QStringLiteral("-h"), broker.Host(), QStringLiteral("-p"),
               QString::number(broker.Port()), QStringLiteral("-t"), QStringLiteral("x"),
               QStringLiteral("-m"), QStringLiteral("y"), QStringLiteral("-u"),
               QString::fromLatin1(MosquittoBroker::User), QStringLiteral("-P"),
               QStringLiteral("wrong")});
    ASSERT_TRUE(pub.waitForFinished(20000));
    EXPECT_NE(pub.exitCode(), 0);
}

TEST(TlsBroker, IsReachedOnlyWithTheCaThatSignedItsCertificate)
{
    MosquittoBroker broker(Access::Tls);
    ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();
    // Checked with both clients: the command here, and the subscriber below that the other tests
    // use.
    EXPECT_NE(PublishWithTheCommand(broker, QStringLiteral("kv9/t/x"), QStringLiteral("1"),
                                    broker.OtherCaFile()),
              0);
    MqttSubscriber wrongCa(broker, "kv9/#", broker.OtherCaFile());
    // Waits for a failure to be counted before looking at Subscribed, which would also be false
    // while the connection is still being made.
    KV9_ASSERT_WITHIN(10000, wrongCa.Failures() > 0);
    EXPECT_FALSE(wrongCa.Subscribed());
}

TEST(Broker, RestartsAtTheSamePortAndIsStoppedByItsProcessId)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Problem().toStdString();
    // Kept before Stop and handed to the second Start, so that a client set to this address finds
    // the broker again. The publish at the end shows that it takes connections there.
    const quint16 port = broker.Port();
    broker.Stop();
    EXPECT_FALSE(broker.IsRunning());
    ASSERT_TRUE(broker.Start(port)) << broker.Problem().toStdString();
    EXPECT_EQ(broker.Port(), port);
    EXPECT_EQ(PublishWithTheCommand(broker, QStringLiteral("a"), QStringLiteral("b")), 0);
}

} // namespace
