/*
 * Runs a real broker process in a temporary folder and a client that records what the broker
 * delivers. The constructor prepares the password file or certificates, and Start() then writes
 * the configuration, launches the process and probes the port until it accepts. The first problem
 * recorded makes later starts fail. The subscriber drives libmosquitto on its own thread, where
 * callbacks fill the state that the test reads under a mutex.
 */
#include "MosquittoBroker.h"

#include "MosquittoLibrary.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char *kBroker = "/usr/sbin/mosquitto";

sockaddr_in Loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port on 127.0.0.1 nobody listens on now: the kernel's choice for a socket bound to port 0.
quint16 FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    quint16 port = 0;
    // If either call fails the port stays 0. The socket is closed before the broker starts, so the
    // number is only a likely candidate, not a reservation.
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// A complete TCP connect, closed at once. It shows that somebody listens on the port, not that it
// is this broker, so Start() checks the process state as well.
bool Accepts(quint16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    const bool ok =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

} // namespace

MosquittoBroker::MosquittoBroker(Access access) : m_access(access)
{
    m_process.setProgram(QString::fromLatin1(kBroker));
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Needs a running event loop or a waiting call on the process to collect output; Stop()
    // fetches whatever is left.
    QObject::connect(&m_process, &QProcess::readyRead, &m_process,
                     [this] { m_log += m_process.readAll(); });
    if (!m_dir.isValid()) {
        m_problem = QStringLiteral("no temporary folder");
        return;
    }
    // The result of Run() is not needed here: a failure sets m_problem, and Start() then returns
    // false.
    if (access == Access::Password)
        Run(QStringLiteral("mosquitto_passwd"),
            {QStringLiteral("-c"), QStringLiteral("-b"), m_dir.filePath(QStringLiteral("passwd")),
             QString::fromLatin1(User), QString::fromLatin1(Password)});
    if (access == Access::Tls)
        MakeCertificates();
}

MosquittoBroker::~MosquittoBroker()
{
    // Ends the broker while its folder still exists; m_dir deletes the files when the members are
    // destroyed.
    Stop();
}

bool MosquittoBroker::Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Relative names in the arguments, such as ca.key or server.csr, therefore end up in the
    // temporary folder.
    process.setWorkingDirectory(m_dir.path());
    process.start(program, arguments);
    // Ends by itself in well under a second; the bound only catches a hang.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // Keeps the first failure, since later ones are often only its consequence.
        if (m_problem.isEmpty())
            m_problem = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                        QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll());
        return false;
    }
    return true;
}

bool MosquittoBroker::MakeCertificates()
{
    const QString openssl = QStringLiteral("openssl");
    // P-256 keys: made in milliseconds, where RSA keys take a noticeable part of a second.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"),
                            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                            QStringLiteral("-nodes")};
    // Two independent self-signed CAs: "ca" signs the server certificate below, while "other-ca"
    // signs nothing and lets a test offer a client the wrong CA.
    for (const QString &ca : {QStringLiteral("ca"), QStringLiteral("other-ca")}) {
        if (!Run(openssl,
                 QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                     QStringList{QStringLiteral("-keyout"), ca + QStringLiteral(".key"),
                                 QStringLiteral("-out"), ca + QStringLiteral(".crt"),
                                 QStringLiteral("-days"), QStringLiteral("2"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=kv9 test ") + ca}))
            return false;
    }
    QFile extensions(m_dir.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    // The name only, no IP address: a client that connects to 127.0.0.1 must fail the host check.
    extensions.write("subjectAltName=DNS:localhost\n");
    extensions.close();
    // First a key and a signing request, then the certificate signed by "ca"; the && skips signing
    // if the request failed. The extension file belongs to the second step, because that is where
    // the certificate's contents are fixed.
    return Run(openssl,
               QStringList{QStringLiteral("req")} + ecKey +
                   QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                               QStringLiteral("-out"), QStringLiteral("server.csr"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=localhost")}) &&
           Run(openssl,
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                QStringLiteral("server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-extfile"), QStringLiteral("server.ext")});
}

// Called for each start attempt, because the listener line holds the port, which may differ from
// the last attempt.
bool MosquittoBroker::WriteConfiguration()
{
    QByteArray text = "listener " + QByteArray::number(m_port) +
                      " 127.0.0.1\n"
                      "persistence false\n"
                      "log_dest stderr\n"
                      "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
                      // Subscriptions too, so that a test can tell what a client asked for.
                      "log_type subscribe\n";
    // As root the broker would change to the user "mosquitto", who cannot read this folder.
    if (geteuid() == 0)
        text += "user root\n";
    if (m_access == Access::Anonymous || m_access == Access::Tls)
        text += "allow_anonymous true\n";
    if (m_access == Access::Password)
        text += "allow_anonymous false\npassword_file " +
                m_dir.filePath(QStringLiteral("passwd")).toUtf8() + "\n";
    if (m_access == Access::Tls)
        text += "cafile " + CaFile().toUtf8() + "\ncertfile " +
                m_dir.filePath(QStringLiteral("server.crt")).toUtf8() + "\nkeyfile " +
                m_dir.filePath(QStringLiteral("server.key")).toUtf8() + "\n";
    QFile file(m_dir.filePath(QStringLiteral("mosquitto.conf")));
    // The text is flushed when `file` goes out of scope, which is before Start() launches the
    // process that reads it.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        m_problem = QStringLiteral("cannot write the configuration");
        return false;
    }
    return true;
}

bool MosquittoBroker::Start(quint16 port)
{
    // A recorded problem is not cleared, so after a failed preparation or start this object
    // refuses further starts.
    if (!m_problem.isEmpty() || IsRunning())
        return false;
    // A free port may be taken by someone else before the broker binds it: then another one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // With 0 a new port is picked for each attempt, also after a Stop(); to come back where
        // clients expect the broker, pass the earlier Port().
        m_port = port ? port : FreePort();
        if (!WriteConfiguration())
            return false;
        m_process.setArguments(
            {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf"))});
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            m_problem = QStringLiteral("cannot start ") + QString::fromLatin1(kBroker);
            return false;
        }
        // The wait handles events, so the log keeps filling, and it ends early if the process
        // exits, for example because the port was taken.
        const quint16 listening = m_port;
        (void)QTest::qWaitFor(
            [&] { return m_process.state() == QProcess::NotRunning || Accepts(listening); }, 10000);
        // The wait also ends on an exit or a timeout, so both conditions are tested again. An
        // accepted connection alone could come from another process that took the port.
        if (m_process.state() == QProcess::Running && Accepts(listening))
            return true;
        Stop();
        // A port the caller asked for gets one attempt: Start(1883) tries once, Start() up to five
        // times with different ports.
        if (port)
            break;
    }
    m_problem = QStringLiteral("the broker did not take connections: ") + Log();
    return false;
}

void MosquittoBroker::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    const pid_t pid = pid_t(m_process.processId());
    // A frozen broker would never see the SIGTERM.
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
    // Takes at most about 10 s: 5 s for an orderly end, then 5 s more after SIGKILL, which a
    // process cannot ignore.
    if (!m_process.waitForFinished(5000)) {
        kill(pid, SIGKILL);
        m_process.waitForFinished(5000);
    }
    // Output that came just before the end; readAll() empties the buffer, so nothing is logged
    // twice.
    m_log += m_process.readAll();
}

void MosquittoBroker::Freeze()
{
    // The stopped process still counts as running, and the kernel still completes TCP connections
    // to its listening socket. Clients thus connect but get no MQTT answer.
    if (IsRunning())
        kill(pid_t(m_process.processId()), SIGSTOP);
}

void MosquittoBroker::Thaw()
{
    if (IsRunning())
        kill(pid_t(m_process.processId()), SIGCONT);
}

QString MosquittoBroker::Host() const
{
    return m_access == Access::Tls ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
}

QString MosquittoBroker::Url() const
{
    return (m_access == Access::Tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) +
           Host() + QLatin1Char(':') + QString::number(m_port);
}

MqttSubscriber::MqttSubscriber(const MosquittoBroker &broker, const std::string &filter,
                               std::optional<QString> caFile)
    : m_filter(filter)
{
    kv9::mqtt::UseMosquittoLibrary();
    // No client id and a clean session: the broker keeps nothing for this client between
    // connections. `this` comes back to the callbacks as `self`.
    m_mosq = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(m_mosq, &MqttSubscriber::OnConnect);
    mosquitto_subscribe_callback_set(m_mosq, &MqttSubscriber::OnSubscribe);
    mosquitto_disconnect_callback_set(m_mosq, &MqttSubscriber::OnDisconnect);
    mosquitto_message_callback_set(m_mosq, &MqttSubscriber::OnMessage);
    if (broker.Kind() == MosquittoBroker::Access::Password)
        mosquitto_username_pw_set(m_mosq, MosquittoBroker::User, MosquittoBroker::Password);
    if (broker.Kind() == MosquittoBroker::Access::Tls) {
        // A given file replaces the broker's own CA; with OtherCaFile() the handshake is refused
        // and shows up in Failures().
        const QByteArray ca = caFile.value_or(broker.CaFile()).toLocal8Bit();
        mosquitto_tls_set(m_mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
    }
    const QByteArray host = broker.Host().toLatin1();
    // A failure here is not reported at once: the thread starts with `up` false, counts it as one
    // failure, waits 100 ms and tries to reconnect.
    const bool connected =
        mosquitto_connect(m_mosq, host.constData(), broker.Port(), 10) == MOSQ_ERR_SUCCESS;
    // The library's own loop on a thread of ours, so that each failure (a TLS handshake refused
    // included, which the library's threaded loop retries without a word) is counted.
    m_thread = std::thread([this, connected] {
        bool up = connected;
        while (!m_stop) {
            // The 100 ms timeout also bounds how long an idle loop takes to notice m_stop, and so
            // how long the destructor waits.
            const int rc = up ? mosquitto_loop(m_mosq, 100, 1) : MOSQ_ERR_NO_CONN;
            if (rc == MOSQ_ERR_SUCCESS)
                continue;
            {
                // The inner block releases the lock before the sleep, so readers in the test are
                // not held up.
                std::lock_guard lock(m_mutex);
                ++m_failures;
            }
            // Paces the retries of a helper thread; no test waits on it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Uses the host and port of the first connect. If it fails, the next pass counts that
            // as another failure.
            up = mosquitto_reconnect(m_mosq) == MOSQ_ERR_SUCCESS;
        }
    });
}

MqttSubscriber::~MqttSubscriber()
{
    // The order matters: the thread must have left mosquitto_loop() before the handle is
    // destroyed.
    m_stop = true;
    m_thread.join();
    mosquitto_disconnect(m_mosq);
    mosquitto_destroy(m_mosq);
}

bool MqttSubscriber::Subscribed() const
{
    std::lock_guard lock(m_mutex);
    return m_subscribed;
}

std::vector<MqttSubscriber::Message> MqttSubscriber::Messages() const
{
    // Returns a copy made under the lock, as the thread may append while the test looks at the
    // result.
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::optional<std::string> MqttSubscriber::Last(const std::string &topic) const
{
    std::lock_guard lock(m_mutex);
    // Searches from the newest message back: after "1" and then "2" on the same topic it returns
    // "2".
    for (auto m = m_messages.rbegin(); m != m_messages.rend(); ++m) {
        if (m->Topic == topic)
            return m->Payload;
    }
    return std::nullopt;
}

int MqttSubscriber::Failures() const
{
    std::lock_guard lock(m_mutex);
    return m_failures;
}

void MqttSubscriber::OnConnect(mosquitto *mosq, void *self, int rc)
{
    auto *subscriber = static_cast<MqttSubscriber *>(self);
    // The broker answered but refused, for example because of a wrong password. The loop may
    // report the same attempt as an error too, so one refusal can raise the count by more than
    // one.
    if (rc != 0) {
        std::lock_guard lock(subscriber->m_mutex);
        ++subscriber->m_failures;
        return;
    }
    // Done on every successful connect, because a clean session loses its subscriptions when the
    // connection ends.
    mosquitto_subscribe(mosq, nullptr, subscriber->m_filter.c_str(), 1);
}

void MqttSubscriber::OnSubscribe(mosquitto *, void *self, int, int, const int *)
{
    auto *subscriber = static_cast<MqttSubscriber *>(self);
    std::lock_guard lock(subscriber->m_mutex);
    subscriber->m_subscribed = true;
}

void MqttSubscriber::OnDisconnect(mosquitto *, void *self, int)
{
    auto *subscriber = static_cast<MqttSubscriber *>(self);
    std::lock_guard lock(subscriber->m_mutex);
    // False until the broker confirms the subscription of the next connection; messages already
    // collected stay.
    subscriber->m_subscribed = false;
}

void MqttSubscriber::OnMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *subscriber = static_cast<MqttSubscriber *>(self);
    std::lock_guard lock(subscriber->m_mutex);
    // The library frees the message after the callback, so topic and payload are copied. The
    // payload has no terminating zero, hence the explicit length. The retain flag tells a stored
    // message, sent on subscribing, from a live one.
    subscriber->m_messages.push_back(
        {message->topic,
         std::string(static_cast<const char *>(message->payload), std::size_t(message->payloadlen)),
         message->retain});
}

bool PublishAnonymously(const MosquittoBroker &broker, const QString &topic,
                           const QString &message)
{
    QProcess pub;
    pub.start(QStringLiteral("mosquitto_pub"),
              {QStringLiteral("-h"), broker.Host(), QStringLiteral("-p"),
               QString::number(broker.Port()), QStringLiteral("-t"), topic, QStringLiteral("-m"),
               message, QStringLiteral("-q"), QStringLiteral("1")});
    // With QoS 1 the command waits for the broker's acknowledgement before it ends. Blocks the
    // caller for up to 20 s; a command that cannot start gives false as well.
    return pub.waitForFinished(20000) && pub.exitCode() == 0;
}
