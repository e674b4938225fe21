// The floor of the line without a display: a bare QCoreApplication holding a QSerialPort open on
// the port it is given, and nothing else. What it costs to keep resident and to idle is what any
// program of Qt Core and Qt SerialPort costs here; kv9-line is measured beside it. The driver
// reads both from outside and ends this one with a signal.

#include <QCoreApplication>
#include <QSerialPort>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kv9-perf-core-floor PORT\n");
        return 2;
    }
    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "kv9-perf-core-floor: %s\n", port.errorString().toLocal8Bit().constData());
        return 1;
    }
    return app.exec();
}
