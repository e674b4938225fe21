#pragma once

// The plant network's options, the same for kv9-line and the panel: --mqtt URL, --mqtt-ca FILE,
// --mqtt-credentials FILE, --line-name NAME, --mqtt-writes NAMES, --mqtt-discovery PREFIX. Read
// with the rest of the command line, before any application object, so that a bad one (a
// credentials file others may read among them) ends the program with its reason and nothing
// opened.

#include "BrokerUrl.h"
#include "Commands.h"
#include "Credentials.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QCommandLineParser;

namespace kv9::mqtt {

struct PlantOptions
{
    // --mqtt was given; nothing else here counts without it.
    bool Enabled = false;
    BrokerUrl Broker;
    QString CaFile;
    std::optional<Credentials> Login;
    // Empty: DefaultLineName of the host and the port, once the port is known.
    std::string LineName;
    std::vector<NamedWrite> Writes;
    std::string DiscoveryPrefix;
};

// The options, for a program's parser.
struct PlantOptionSet
{
    PlantOptionSet();
    QList<QCommandLineOption> All() const;

    QCommandLineOption Url;
    QCommandLineOption Ca;
    QCommandLineOption CredentialsFile;
    QCommandLineOption LineName;
    QCommandLineOption Writes;
    QCommandLineOption Discovery;
};

// The reason the first bad one is refused, empty when `options` holds them.
QString ReadPlantOptions(const QCommandLineParser &parser, const PlantOptionSet &set,
                         PlantOptions *options);

// The line's name: the one given, or the host's and the port's.
std::string PlantLineName(const PlantOptions &options, const QString &portName);

} // namespace kv9::mqtt
