#pragma once

// kv9-line's command line: one struct of what was asked and one function that reads it, before
// any application object exists, so that --help and every refusal work anywhere.

#include "PlantOptions.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct LineCommandLine
{
    enum class Action
    {
        Run,     // poll (or write once) with the options below
        Help,    // print `text` on standard output, exit 0
        Version, // likewise
        Error    // print `text` on standard error, exit ExitBadUsage
    };

    // Exit codes: 0 done (a write confirmed), 1 the port could not be opened or --once saw no
    // cycle, 2 a bad command line (nothing was written), 3 the write was refused, 4 it had no
    // answer.
    static constexpr int ExitBadUsage = 2;
    static constexpr int ExitRefused = 3;
    static constexpr int ExitNoAnswer = 4;

    Action action = Action::Run;
    QString text;

    QString port;
    QString baud;    // empty: 19200
    QString format;  // empty: 8_N_2
    QString address; // empty: 1
    bool json = false;
    bool once = false;
    // --set NAME=VALUE: the name, and the value in display units.
    QString setName;
    double setValue = 0;
    bool set = false;
    QString history;
    QString trace;
    // --controllers LIST: the other controllers of the line, polled in its idle time.
    std::vector<std::uint8_t> controllers;
    // --scan: ask every address once, print the ones that answer, exit.
    bool scan = false;
    // --mqtt and its companions: every controller of the line on the plant's broker.
    kv9::mqtt::PlantOptions mqtt;
};

// Reads `arguments` (the program name first, as in argv).
LineCommandLine ParseLineCommandLine(const QStringList &arguments);
