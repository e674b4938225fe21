#pragma once

// Debian's MQTT broker (/usr/sbin/mosquitto) for a test: on 127.0.0.1 at a free port, with a
// configuration written into a folder of its own, started and stopped by the test (by its
// process id). Anonymous, with a password file (mosquitto_passwd), or TLS with a CA and a
// server certificate for "localhost" made with the openssl command. POSIX only, like the broker.
//
// MqttSubscriber is a client of the tests' own (libmosquitto, on its own thread) that collects
// the messages of one topic filter, to see what a broker holds without the code under test.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

class MosquittoBroker
{
public:
    enum class Access
    {
        Anonymous,
        Password,
        Tls
    };

    // For Access::Password: the only user the broker knows.
    static constexpr const char *User = "kv9-test";
    static constexpr const char *Password = "pa55 word";

    // Writes the configuration (and makes the password file or the certificates); Problem()
    // says what failed.
    explicit MosquittoBroker(Access access = Access::Anonymous);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    // Starts the broker, at `port` or (0) a free one, and returns once it takes connections.
    // False, with Problem() set, if it did not within 10 s. A restart keeps port and files.
    bool Start(quint16 port = 0);
    // SIGTERM to the broker's process id, SIGKILL if it has not ended 5 s later.
    void Stop();
    // SIGSTOP / SIGCONT: a broker that is there but never answers.
    void Freeze();
    void Thaw();

    Access Kind() const { return m_access; }
    bool IsRunning() const { return m_process.state() != QProcess::NotRunning; }
    quint16 Port() const { return m_port; }
    // What clients connect to: 127.0.0.1, or "localhost" for TLS (the name its certificate has).
    QString Host() const;
    // mqtt://127.0.0.1:PORT or mqtts://localhost:PORT
    QString Url() const;
    // The CA that signed the broker's certificate, and one that signed nothing of it.
    QString CaFile() const { return m_dir.filePath(QStringLiteral("ca.crt")); }
    QString OtherCaFile() const { return m_dir.filePath(QStringLiteral("other-ca.crt")); }
    QString Problem() const { return m_problem; }
    // Everything the broker logged.
    QString Log() const { return QString::fromUtf8(m_log); }

private:
    bool Run(const QString &program, const QStringList &arguments);
    bool MakeCertificates();
    bool WriteConfiguration();

    Access m_access;
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_log;
    quint16 m_port = 0;
    QString m_problem;
};

// One message (QoS 1) to an anonymous broker with Debian's mosquitto_pub, as a plant's program
// would send it; whether the command says it went.
bool PublishAnonymously(const MosquittoBroker &broker, const QString &topic,
                           const QString &message);

class MqttSubscriber
{
public:
    struct Message
    {
        std::string Topic;
        std::string Payload;
        bool Retained = false;
    };

    // Connects to the broker (as its user, with `caFile` for TLS, by default the broker's own
    // CA) and subscribes to the filter; Subscribed() once the broker confirmed it.
    MqttSubscriber(const MosquittoBroker &broker, const std::string &filter,
                   std::optional<QString> caFile = std::nullopt);
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber &) = delete;
    MqttSubscriber &operator=(const MqttSubscriber &) = delete;

    bool Subscribed() const;
    std::vector<Message> Messages() const;
    // The last payload received on the topic, if any.
    std::optional<std::string> Last(const std::string &topic) const;
    // How many times the connection failed, was lost, or could not be made again.
    int Failures() const;

private:
    static void OnConnect(mosquitto *, void *self, int rc);
    static void OnSubscribe(mosquitto *, void *self, int, int, const int *);
    static void OnDisconnect(mosquitto *, void *self, int rc);
    static void OnMessage(mosquitto *, void *self, const mosquitto_message *message);

    mosquitto *m_mosq = nullptr;
    std::string m_filter;
    mutable std::mutex m_mutex;
    bool m_subscribed = false;
    int m_failures = 0;
    std::vector<Message> m_messages;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};
