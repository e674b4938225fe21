#include "StopSignals.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <windows.h>

namespace {

QPointer<QObject> g_context;
std::function<void()> g_stop;

BOOL WINAPI OnConsoleEvent(DWORD)
{
    // Runs on a thread of the system's: hand the stop to the event loop.
    if (QObject *context = g_context.data())
        QMetaObject::invokeMethod(context, [] { g_stop(); }, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

void CatchStopSignals(QObject *context, std::function<void()> stop)
{
    g_context = context;
    g_stop = std::move(stop);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
