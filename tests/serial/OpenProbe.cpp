// kv9-open-probe PORT: opens PORT with TComm and prints the reason the open failed (its
// OpenFailure as a number) or "opened". The serial tests run it as another user, since the
// tests themselves run as root, which no permission stops; a fresh process rather than a fork
// of the test, which has threads.

#include "TComm.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kv9-open-probe PORT\n");
        return 2;
    }
    TComm comm;
    comm.setCommName(QString::fromLocal8Bit(argv[1]));
    try {
        comm.StartComm();
    } catch (const ECommsError &e) {
        std::printf("%d\n", int(e.reason()));
        return 0;
    }
    comm.StopComm();
    std::printf("opened\n");
    return 0;
}
