/*
 * Gathers the ports the system reports, adds their stable link names, and merges them with the
 * built-in COM names and the last opened port into one list without repeated names. SystemPorts
 * feeds WithStableNames, and its result can serve as the system list of OfferedPorts. The last
 * port's name is kept in QSettings between runs.
 */
#include "PortList.h"

#include "TComm.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSettings>
#include <QStringList>

namespace {

const QString kLastPortKey = QStringLiteral("port/lastOpened");
constexpr int kBuiltInComPorts = 9;

} // namespace

QList<PortOffer> SystemPorts()
{
    QList<PortOffer> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        // On Windows the name ("COM3") is what opens it; elsewhere the full path is clearer
        // than the bare kernel name and opens the same device.
#ifdef Q_OS_WIN
        const QString name = info.portName();
#else
        const QString name = info.systemLocation();
#endif
        ports.append({name, {}, info.description(), info.manufacturer()});
    }
    return WithStableNames(ports, QStringLiteral("/dev/serial/by-id"));
}

QList<PortOffer> WithStableNames(const QList<PortOffer> &kernelPorts, const QString &byIdFolder)
{
    const QDir folder(byIdFolder);
    // QDir::System is needed because the links lead to device nodes, which QDir::Files alone
    // leaves out. Without the folder there are no links, and the ports come back unchanged.
    const QFileInfoList links =
        folder.exists() ? folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot,
                                               QDir::Name)
                        : QFileInfoList();
    QList<PortOffer> ports;
    for (const PortOffer &port : kernelPorts) {
        ports.append(port);
        for (const QFileInfo &link : links) {
            // The target is an absolute path, so a link matches only a port named by its full
            // path, such as /dev/ttyUSB0.
            if (link.isSymLink() && link.symLinkTarget() == port.name)
                ports.append({link.absoluteFilePath(), port.name, port.description, port.maker});
        }
    }
    return ports;
}

QList<PortOffer> OfferedPorts(const QList<PortOffer> &system, const QString &lastOpened)
{
    QList<PortOffer> offers;
    QStringList names;
    // The first entry under a name wins, so the order of the calls below decides its position and
    // details.
    auto offer = [&](const PortOffer &port) {
        if (port.name.isEmpty() || names.contains(port.name))
            return;
        names.append(port.name);
        offers.append(port);
    };
    auto known = [&](const QString &name) -> PortOffer {
        for (const PortOffer &port : system) {
            if (port.name == name)
                return port;
        }
        return {name, {}, {}, {}};
    };

    for (int n = 1; n <= kBuiltInComPorts; ++n) {
        const QString name = QStringLiteral("COM%1").arg(n);
        const QString device = TComm::SystemPortName(name);
        // Details are looked up under the device before the entry is renamed: COM4 opening
        // /dev/ttyS3 takes that port's description, while /dev/ttyS3 keeps its own entry if the
        // system reports it.
        PortOffer port = known(device);
        port.name = name;
        port.device = device == name ? QString() : device;
        offer(port);
    }
    if (!lastOpened.isEmpty()) {
        PortOffer port = known(lastOpened);
        // A device already known from the system list, as for a by-id link, is kept.
        if (port.device.isEmpty() && TComm::SystemPortName(lastOpened) != lastOpened)
            port.device = TComm::SystemPortName(lastOpened);
        offer(port);
    }
    for (const PortOffer &port : system)
        offer(port);
    return offers;
}

QString PortSummary(const PortOffer &offer)
{
    QStringList parts;
    for (const QString &part : {offer.device, offer.description, offer.maker}) {
        if (!part.isEmpty() && !parts.contains(part))
            parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

QString LastOpenedPort()
{
    return QSettings().value(kLastPortKey).toString();
}

void RememberOpenedPort(const QString &name)
{
    QSettings settings;
    // An unchanged name is not written again.
    if (settings.value(kLastPortKey).toString() != name)
        settings.setValue(kLastPortKey, name);
}
