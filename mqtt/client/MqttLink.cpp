#include "MqttLink.h"

#include "MosquittoLibrary.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <mosquitto.h>

namespace kv9::mqtt {

namespace {

QString Why(int rc)
{
    switch (rc) {
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("与 MQTT 服务器的连接断开");
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("MQTT 服务器无应答（保活超时）");
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        return QStringLiteral("与 MQTT 服务器的 TLS 握手失败（证书或主机名未通过验证）");
    default:
        return QStringLiteral("MQTT 连接失败：%1")
            .arg(QString::fromLocal8Bit(mosquitto_strerror(rc)));
    }
}

// The return codes of CONNACK in MQTT 3.1.1.
QString Refusal(int code)
{
    QString why;
    switch (code) {
    case 1:
        why = QStringLiteral("协议版本不被接受");
        break;
    case 2:
        why = QStringLiteral("客户端标识被拒绝");
        break;
    case 3:
        why = QStringLiteral("服务暂不可用");
        break;
    case 4:
        why = QStringLiteral("用户名或密码错误");
        break;
    case 5:
        why = QStringLiteral("未获授权");
        break;
    default:
        why = QStringLiteral("代码 %1").arg(code);
    }
    return QStringLiteral("MQTT 服务器拒绝连接：%1").arg(why);
}

} // namespace

MqttLink::MqttLink(Settings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_tick(new QTimer(this)),
      m_retry(new QTimer(this))
{
    m_tick->setInterval(1000);
    m_retry->setSingleShot(true);
    connect(m_tick, &QTimer::timeout, this, &MqttLink::Tick);
    connect(m_retry, &QTimer::timeout, this, &MqttLink::Attempt);
}

MqttLink::~MqttLink()
{
    m_stopped = true;
    delete m_readNotifier;
    delete m_writeNotifier;
    m_readNotifier = m_writeNotifier = nullptr;
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

QString MqttLink::Start()
{
    if (!m_stopped)
        return {};
    if (!m_mosq) {
        if (QString problem = Create(); !problem.isEmpty())
            return problem;
    }
    m_stopped = false;
    m_tick->start();
    Attempt();
    return {};
}

QString MqttLink::Create()
{
    UseMosquittoLibrary();
    const QByteArray id = m_settings.ClientId.toUtf8();
    m_mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    if (!m_mosq)
        return QStringLiteral("无法创建 MQTT 客户端");
    mosquitto_connect_callback_set(m_mosq, &MqttLink::OnConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttLink::OnDisconnect);
    mosquitto_message_callback_set(m_mosq, &MqttLink::OnMessage);
    // Small messages go out at once rather than waiting to be joined with the next.
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);

    QString problem;
    if (m_settings.Login) {
        const Credentials &login = *m_settings.Login;
        if (mosquitto_username_pw_set(m_mosq, login.User.c_str(),
                                      login.Password ? login.Password->c_str() : nullptr) !=
            MOSQ_ERR_SUCCESS)
            problem = QStringLiteral("MQTT 用户名无效");
    }
    if (problem.isEmpty() && !m_settings.WillTopic.isEmpty()) {
        const QByteArray topic = m_settings.WillTopic.toUtf8();
        if (mosquitto_will_set(m_mosq, topic.constData(), int(m_settings.WillPayload.size()),
                               m_settings.WillPayload.constData(), 1, true) != MOSQ_ERR_SUCCESS)
            problem = QStringLiteral("MQTT 遗嘱主题 “%1” 无效").arg(m_settings.WillTopic);
    }
    if (problem.isEmpty() && m_settings.Broker.Tls) {
        int rc = MOSQ_ERR_SUCCESS;
        if (m_settings.CaFile.isEmpty()) {
            rc = mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            const QByteArray ca = m_settings.CaFile.toLocal8Bit();
            rc = mosquitto_tls_set(m_mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        }
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(m_mosq, false);
        if (rc != MOSQ_ERR_SUCCESS)
            problem = QStringLiteral("无法使用 CA 证书文件 “%1”").arg(m_settings.CaFile);
    }
    if (!problem.isEmpty()) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
    return problem;
}

void MqttLink::Stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_retry->stop();
    m_tick->stop();
    AbortLookup();
    if (m_connected) {
        // Queued behind what was published last, and written as far as the socket takes it.
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_write(m_mosq, 1);
    }
    Unwatch();
    m_connected = false;
    m_attempting = false;
}

bool MqttLink::Publish(const QString &topic, const QByteArray &payload, bool retained, int qos)
{
    if (!m_connected)
        return false;
    const QByteArray name = topic.toUtf8();
    const int rc = mosquitto_publish(m_mosq, nullptr, name.constData(), int(payload.size()),
                                     payload.constData(), qos, retained);
    if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO) {
        LinkDown(Why(rc));
        return false;
    }
    UpdateWriteInterest();
    return rc == MOSQ_ERR_SUCCESS;
}

bool MqttLink::Subscribe(const QString &topicFilter)
{
    if (mosquitto_sub_topic_check(topicFilter.toUtf8().constData()) != MOSQ_ERR_SUCCESS)
        return false;
    if (!m_subscriptions.contains(topicFilter))
        m_subscriptions << topicFilter;
    if (m_connected)
        SendSubscription(topicFilter);
    return true;
}

bool MqttLink::SendSubscription(const QString &filter)
{
    const int rc = mosquitto_subscribe(m_mosq, nullptr, filter.toUtf8().constData(), 1);
    UpdateWriteInterest();
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttLink::Attempt()
{
    if (m_stopped)
        return;
    m_refusal.clear();
    m_attempting = true;
    m_attemptSeconds = 0;
    const QString host = QString::fromStdString(m_settings.Broker.Host);
    if (!QHostAddress(host).isNull()) {
        Connect();
        return;
    }
    // The library looks a name up inside its connect call, and a DNS server that does not answer
    // would hold this thread (the line, the window) for its whole timeout at every attempt. The
    // name is asked in Qt's lookup threads first; the library's own lookup then follows one
    // that has just been answered. The attempt's deadline (Tick) covers the lookup too.
    m_lookupId = QHostInfo::lookupHost(host, this, [this](const QHostInfo &info) {
        if (info.lookupId() != m_lookupId || m_stopped || !m_attempting)
            return;
        m_lookupId = -1;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            LinkDown(QStringLiteral("找不到 MQTT 服务器 “%1”：%2")
                         .arg(QString::fromStdString(m_settings.Broker.Host), info.errorString()));
            return;
        }
        Connect();
    });
}

void MqttLink::AbortLookup()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
}

void MqttLink::Connect()
{
    // The name, not an address found above: the certificate is checked against it, and the
    // library tries each of its addresses in turn.
    const QByteArray host = QByteArray::fromStdString(m_settings.Broker.Host);
    // Non-blocking: the TCP connection, the TLS handshake and CONNACK complete in ReadReady and
    // WriteReady.
    const int rc = mosquitto_connect_async(m_mosq, host.constData(), m_settings.Broker.Port,
                                           m_settings.KeepaliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        LinkDown(Why(rc));
        return;
    }
    Watch();
}

void MqttLink::Watch()
{
    Unwatch();
    const int fd = mosquitto_socket(m_mosq);
    if (fd < 0) {
        LinkDown(Why(MOSQ_ERR_NO_CONN));
        return;
    }
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &MqttLink::ReadReady);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &MqttLink::WriteReady);
    UpdateWriteInterest();
}

void MqttLink::Unwatch()
{
    // Possibly called from inside a notifier's own signal: disabled now, deleted later.
    for (QSocketNotifier **n : {&m_readNotifier, &m_writeNotifier}) {
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
}

void MqttLink::ReadReady()
{
    CheckLoopResult(mosquitto_loop_read(m_mosq, 1));
    UpdateWriteInterest();
}

void MqttLink::WriteReady()
{
    CheckLoopResult(mosquitto_loop_write(m_mosq, 1));
    UpdateWriteInterest();
}

void MqttLink::Tick()
{
    if (!m_connected && !m_attempting)
        return;
    if (!m_connected && ++m_attemptSeconds > 2 * m_settings.KeepaliveSeconds) {
        LinkDown(QStringLiteral("连接 MQTT 服务器超时"));
        return;
    }
    // Pings the broker when the keepalive is due and gives it up when it does not answer.
    CheckLoopResult(mosquitto_loop_misc(m_mosq));
    UpdateWriteInterest();
}

void MqttLink::CheckLoopResult(int rc)
{
    if (rc != MOSQ_ERR_SUCCESS)
        LinkDown(m_refusal.isEmpty() ? Why(rc) : m_refusal);
}

void MqttLink::UpdateWriteInterest()
{
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(mosquitto_want_write(m_mosq));
}

void MqttLink::LinkDown(const QString &reason)
{
    if (!m_connected && !m_attempting)
        return;
    AbortLookup();
    Unwatch();
    m_connected = false;
    m_attempting = false;
    if (m_stopped)
        return;
    m_retry->start(int(m_backoff.NextDelay()));
    QMetaObject::invokeMethod(
        this, [this, reason] { emit Disconnected(reason); }, Qt::QueuedConnection);
}

// The callbacks run inside the library's calls made above, on this thread; the signals go out
// queued, so that a slot never runs, nor deletes the link, in the middle of a library call.
void MqttLink::OnConnect(mosquitto *, void *self, int rc)
{
    auto *link = static_cast<MqttLink *>(self);
    if (rc != 0) {
        link->m_refusal = Refusal(rc);
        return;
    }
    link->m_connected = true;
    link->m_attempting = false;
    link->m_backoff.Reset();
    for (const QString &filter : std::as_const(link->m_subscriptions))
        link->SendSubscription(filter);
    QMetaObject::invokeMethod(
        link, [link] { emit link->Connected(); }, Qt::QueuedConnection);
}

void MqttLink::OnDisconnect(mosquitto *, void *self, int rc)
{
    auto *link = static_cast<MqttLink *>(self);
    link->LinkDown(link->m_refusal.isEmpty() ? Why(rc == 0 ? MOSQ_ERR_CONN_LOST : rc)
                                             : link->m_refusal);
}

void MqttLink::OnMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *link = static_cast<MqttLink *>(self);
    const QString topic = QString::fromUtf8(message->topic);
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    QMetaObject::invokeMethod(
        link, [link, topic, payload] { emit link->MessageReceived(topic, payload); },
        Qt::QueuedConnection);
}

} // namespace kv9::mqtt
