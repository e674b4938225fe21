// Start-up: the application, the main window, the hidden parameter dialog, then the message loop
// until the main window closes. Without arguments the panel starts exactly as it always has; the
// extras' options (history, trace, CSV export) are read first, and the export runs before any
// window exists, so it needs no display.

#include "CRC16.h"
#include "CommandLine.h"
#include "PanelExtras.h"
#include "PanelLook.h"
#include "Unit2.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    AddExtrasOptions(parser);
    ExtrasOptions options;
    QString error;
    // Options of Qt itself (-platform, -style) are left to QApplication.
    if ((!parser.parse(arguments) && parser.unknownOptionNames().isEmpty()) ||
        !ExtrasOptionsFrom(parser, &options, &error)) {
        std::fprintf(stderr, "kv9-panel: %s\n",
                     (error.isEmpty() ? parser.errorText() : error).toUtf8().constData());
        return 2;
    }
    if (!options.ExportCsv.isEmpty()) {
        QCoreApplication core(argc, argv);
        return RunExportCsv(options);
    }

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("kv9"));
    QCoreApplication::setApplicationName(QStringLiteral("kv9-panel"));
    InstallFontSubstitutes();

    TForm1 Form1;
    // Never shown; it lives as long as the main window.
    TForm2 Form2;
    // F11, F12 and the status line's menu; loads nothing until used.
    PanelExtras extras(&Form1);
    Form1.show();
    ApplyExtrasOptions(extras, options);
    return app.exec();
}
