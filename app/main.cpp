// Start-up: the command line first (it needs no display), then the application, the main
// window, the hidden parameter dialog and the message loop until the main window closes.
// Without options the panel starts exactly as designed; --export-csv runs before any window.

#include "CRC16.h"
#include "CommandLine.h"
#include "ExtrasStart.h"
#include "PanelExtras.h"
#include "PanelLook.h"
#include "PanelOverview.h"
#include "PlantOptions.h"
#include "PortList.h"
#include "QtTranslations.h"
#include "Unit2.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    // QSettings (the port last opened) files its values under these names.
    QCoreApplication::setOrganizationName(QStringLiteral("kv9"));
    QCoreApplication::setApplicationName(QStringLiteral("kv9-panel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KV9_VERSION));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine command = ParseCommandLine(arguments);
    switch (command.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        std::fputs(command.text.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::ListPorts:
        std::fputs(PortListText(OfferedPorts(SystemPorts(), LastOpenedPort()))
                       .toLocal8Bit()
                       .constData(),
                   stdout);
        return 0;
    case CommandLine::Action::Error:
        std::fputs(command.text.toLocal8Bit().constData(), stderr);
        return CommandLine::ExitBadUsage;
    case CommandLine::Action::ExportCsv: {
        QCoreApplication core(argc, argv);
        return RunExportCsv(command.extras.exportCsv, command.extras.from, command.extras.to,
                            command.extras.address);
    }
    case CommandLine::Action::Run:
        break;
    }

    QApplication app(argc, argv);
    LoadQtTranslations(app);
    InstallFontSubstitutes();

    TForm1 Form1;
    // Never shown; it lives as long as the main window.
    TForm2 Form2;
    // F9, F11, F12 and the status line's menu; loads nothing of the extras until used.
    PanelExtras extras(&Form1);
    const CommandLineOptions &options = command.options;
    Form1.TypeStartSettings(options.port, options.baud, options.format, options.address);
    if (options.controllers)
        extras.Overview()->UseControllers(*options.controllers);
    Form1.show();
    StartExtras(extras, command.extras.history, command.extras.trace);
    if (command.extras.mqtt.Enabled) {
        // The line's name follows the port it was started on, so that its topics stay put
        // while the operator tries another port.
        QString error;
        if (!extras.StartPlantLink(command.extras.mqtt,
                                   kv9::mqtt::PlantLineName(command.extras.mqtt, Form1.Line()->PortName()),
                                   &error))
            std::fprintf(stderr, "kv9-panel: %s\n", error.toUtf8().constData());
    }
    if (options.connect)
        QTimer::singleShot(0, &Form1, &TForm1::ConnectAtStart);
    return app.exec();
}
