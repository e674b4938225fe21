#pragma once

// SIGINT and SIGTERM (Ctrl+C, Ctrl+Break and closing the console on Windows) end the program
// cleanly: `stop` runs on the thread of `context`'s event loop, never inside the signal handler.

#include <QObject>

#include <functional>

void CatchStopSignals(QObject *context, std::function<void()> stop);
