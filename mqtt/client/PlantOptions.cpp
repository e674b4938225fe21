/*
 * Turns the plant network's command-line options into one PlantOptions. The parser must have been
 * given the options of PlantOptionSet::All before it parses; ReadPlantOptions then looks them up
 * through the same set and stops at the first problem, returned as text for the user. Enabled is
 * set last, after each given option has passed its check. PlantLineName settles the line's name
 * separately, since the default also needs the port's name.
 */
#include "PlantOptions.h"

#include "CredentialsFile.h"
#include "Discovery.h"
#include "RemoteWrites.h"
#include "Topics.h"

#include <QCommandLineParser>
#include <QSysInfo>

namespace kv9::mqtt {

namespace {

QString Text(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The length is counted in UTF-8 bytes, not characters: “线” is one QChar but three bytes.
std::string Std(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

} // namespace

PlantOptionSet::PlantOptionSet()
    : Url(QStringLiteral("mqtt"),
          QStringLiteral("把线路上每个控制器的数值发布到 MQTT 服务器 URL（mqtt://主机[:端口]，"
                         "mqtts://主机[:端口] 为 TLS）。"),
          QStringLiteral("URL")),
      Ca(QStringLiteral("mqtt-ca"),
         QStringLiteral("签发服务器证书的 CA 证书文件（PEM）；证书与主机名都会校验。"),
         QStringLiteral("FILE")),
      CredentialsFile(QStringLiteral("mqtt-credentials"),
                      QStringLiteral("用户名（第一行）和密码（第二行）的文件；组或其他用户可读时拒绝。"),
                      QStringLiteral("FILE")),
      LineName(QStringLiteral("line-name"),
               QStringLiteral("主题中的线路名称，默认为主机名与端口名。"), QStringLiteral("NAME")),
      Writes(QStringLiteral("mqtt-writes"),
             QStringLiteral("允许经 MQTT 写入的名称，逗号分隔（%1）；不给出则不接受任何命令。")
                 .arg(QStringLiteral("sv_c,running …")),
             QStringLiteral("NAMES")),
      Discovery(QStringLiteral("mqtt-discovery"),
                QStringLiteral("以 Home Assistant 的 MQTT 自动发现格式发布设备，前缀 PREFIX "
                               "（通常为 homeassistant）。"),
                QStringLiteral("PREFIX"))
{
}

QList<QCommandLineOption> PlantOptionSet::All() const
{
    return {Url, Ca, CredentialsFile, LineName, Writes, Discovery};
}

// Empty means success. After a refusal, options holds whatever was accepted before it, so the
// caller must not use it.
QString ReadPlantOptions(const QCommandLineParser &parser, const PlantOptionSet &set,
                         PlantOptions *options)
{
    *options = PlantOptions{};
    if (!parser.isSet(set.Url)) {
        // Without a URL the other options would have no effect, so the first one found is refused
        // by name: --mqtt-ca alone gives “--mqtt-ca 需要 --mqtt URL”. With none given, the defaults
        // stand and that is no error.
        for (const QCommandLineOption *o :
             {&set.Ca, &set.CredentialsFile, &set.LineName, &set.Writes, &set.Discovery}) {
            if (parser.isSet(*o))
                return QStringLiteral("--%1 需要 --mqtt URL").arg(o->names().constFirst());
        }
        return {};
    }
    const auto broker = ParseBrokerUrl(Std(parser.value(set.Url)));
    if (!broker)
        return QStringLiteral("--mqtt：%1").arg(Text(broker.Problem));
    options->Broker = *broker.Value;
    if (parser.isSet(set.Ca)) {
        if (!options->Broker.Tls)
            return QStringLiteral("--mqtt-ca 只用于 mqtts:// 的服务器");
        options->CaFile = parser.value(set.Ca);
        // MqttLink takes an empty CaFile as the system's CAs, so an empty value must not pass for
        // a chosen file.
        if (options->CaFile.isEmpty())
            return QStringLiteral("--mqtt-ca 需要一个文件名");
    }
    if (parser.isSet(set.CredentialsFile)) {
        const auto login = ReadCredentialsFile(parser.value(set.CredentialsFile));
        if (!login)
            return Text(login.Problem);
        options->Login = *login.Value;
    }
    if (parser.isSet(set.LineName)) {
        const auto name = CheckLineName(Std(parser.value(set.LineName)));
        if (!name)
            return QStringLiteral("--line-name：%1").arg(Text(name.Problem));
        options->LineName = *name.Value;
    }
    if (parser.isSet(set.Writes)) {
        const auto writes = ParseMqttWrites(Std(parser.value(set.Writes)));
        if (!writes)
            return QStringLiteral("--mqtt-writes：%1").arg(Text(writes.Problem));
        options->Writes = *writes.Value;
    }
    if (parser.isSet(set.Discovery)) {
        const auto prefix = CheckDiscoveryPrefix(Std(parser.value(set.Discovery)));
        if (!prefix)
            return QStringLiteral("--mqtt-discovery：%1").arg(Text(prefix.Problem));
        options->DiscoveryPrefix = *prefix.Value;
    }
    options->Enabled = true;
    return {};
}

// A name given with --line-name wins, and portName then plays no part.
std::string PlantLineName(const PlantOptions &options, const QString &portName)
{
    if (!options.LineName.empty())
        return options.LineName;
    return DefaultLineName(Std(QSysInfo::machineHostName()), Std(portName));
}

} // namespace kv9::mqtt
