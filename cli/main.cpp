// kv9-line: the serial line of a KV9 controller on the command line, without a display. The
// command line is read before any application object; the rest runs on a QCoreApplication.

#include "LineCommandLine.h"
#include "LineProgram.h"
#include "StopSignals.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("kv9"));
    QCoreApplication::setApplicationName(QStringLiteral("kv9-line"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KV9_VERSION));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const LineCommandLine command = ParseLineCommandLine(arguments);
    switch (command.action) {
    case LineCommandLine::Action::Help:
    case LineCommandLine::Action::Version:
        std::fputs(command.text.toUtf8().constData(), stdout);
        return 0;
    case LineCommandLine::Action::Error:
        std::fputs(command.text.toUtf8().constData(), stderr);
        return LineCommandLine::ExitBadUsage;
    case LineCommandLine::Action::Run:
        break;
    }

    QCoreApplication app(argc, argv);
    LineProgram program(command, stdout, stderr);
    program.SetExit([](int code) { QCoreApplication::exit(code); });
    CatchStopSignals(&program, [&program] { program.Stop(0); });
    if (!program.Start())
        return 1;
    return app.exec();
}
