// The floor of the stack: a bare Qt Widgets window of the panel's size, with nothing in it. What
// it costs to start, to keep resident and to idle is what any window of this toolkit costs here.

#include "Probe.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("QZ_Modbus RTU"));
    window.resize(801, 556);
    // --show: shown and left running, as a program is when the driver times its window from
    // outside and ends it.
    if (app.arguments().value(1) != QLatin1String("--show") &&
        !kv9::perf::StartCommonMode(&window, app.arguments())) {
        std::fprintf(stderr, "usage: kv9-perf-floor --show | --startup | --steady SECONDS\n");
        return 2;
    }
    window.show();
    return app.exec();
}
