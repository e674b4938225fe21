#pragma once

// One connection to an MQTT broker, through libmosquitto, driven from the thread's Qt event loop:
// the socket under two QSocketNotifiers (read; write while the library has bytes to send), the
// library's keepalive and retries on a 1 s timer. Nothing here waits for the network: a broker
// that is slow, frozen or gone never holds up the thread (see Start() on host names).
//
// The link keeps trying: after a connection is lost or refused it waits ReconnectBackoff's delay
// (1 s doubling to 30 s, back to 1 s once connected) and tries again, and subscribes again to
// every filter it was given. What was published is not kept: on Connected the owner publishes
// its retained topics (status, availability, state) again.

#include "BrokerUrl.h"
#include "Credentials.h"
#include "Publishing.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QSocketNotifier;
class QTimer;
struct mosquitto;
struct mosquitto_message;

namespace kv9::mqtt {

// Used from one thread, the one it lives in.
class MqttLink : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        BrokerUrl Broker;
        // For mqtts: the CA certificate (PEM) that signs the broker's; empty: the system's CAs.
        // The certificate and the host name are always verified.
        QString CaFile;
        std::optional<Credentials> Login;
        // Empty: the library makes one up, so that two processes never push each other off.
        QString ClientId;
        // The last will, published by the broker when the link dies without Stop(); retained,
        // QoS 1. Empty topic: no will.
        QString WillTopic;
        QByteArray WillPayload;
        int KeepaliveSeconds = 10;
    };

    explicit MqttLink(Settings settings, QObject *parent = nullptr);
    // Without Stop() first, the connection is dropped without a goodbye: the broker publishes
    // the last will, as it would for a crash.
    ~MqttLink() override;

    // Starts connecting and returns at once. Empty, or why the settings cannot work (a CA file
    // that cannot be read, a user name the library refuses); then nothing is tried. A broker's
    // name is looked up in Qt's lookup threads before each attempt, and once found the library
    // looks it up again inside its connect call, on this thread: a DNS server that does not
    // answer never holds the thread; one that answers slowly holds it for its second answer.
    QString Start();
    // A clean goodbye: whatever was published just before (the "offline" status) goes out first,
    // as far as the socket takes it without waiting; the broker does not publish the will. No
    // reconnect after it; Disconnected is not emitted for it. Start() connects again.
    void Stop();

    bool IsConnected() const { return m_connected; }

    // Sends now if connected (QoS 0 or 1); false, and nothing is kept, otherwise.
    bool Publish(const QString &topic, const QByteArray &payload, bool retained, int qos = 1);
    // Subscribes (QoS 1) now if connected, and again after every reconnect. False for a filter
    // the library refuses.
    bool Subscribe(const QString &topicFilter);

signals:
    // The broker accepted the connection (the first, or again after a loss).
    void Connected();
    // A connection was lost, refused or could not be made; the link tries again by itself.
    void Disconnected(const QString &reason);
    void MessageReceived(const QString &topic, const QByteArray &payload);

private:
    static void OnConnect(mosquitto *, void *self, int rc);
    static void OnDisconnect(mosquitto *, void *self, int rc);
    static void OnMessage(mosquitto *, void *self, const mosquitto_message *message);

    QString Create();
    void Attempt();
    void Connect();
    void AbortLookup();
    void Watch();
    void Unwatch();
    void ReadReady();
    void WriteReady();
    void Tick();
    void CheckLoopResult(int rc);
    void UpdateWriteInterest();
    void LinkDown(const QString &reason);
    bool SendSubscription(const QString &filter);

    Settings m_settings;
    mosquitto *m_mosq = nullptr;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QTimer *m_tick = nullptr;  // 1 s: keepalive, retries, a deadline for connecting
    QTimer *m_retry = nullptr; // the wait before the next attempt
    ReconnectBackoff m_backoff;
    QStringList m_subscriptions;
    bool m_connected = false;
    bool m_attempting = false; // between an attempt and its end
    bool m_stopped = true;
    int m_attemptSeconds = 0; // how long the current attempt has gone on
    int m_lookupId = -1;      // the broker's name being looked up for the current attempt
    QString m_refusal;        // why the broker refused the last attempt
};

} // namespace kv9::mqtt
