#pragma once

// kv9-line without a display: the line engine polling one controller, a line on standard output
// for every completed poll cycle (a readable table line, or a JSON object), or one write by name
// and its outcome; optionally the process history and the trace file, as the panel records them.

#include "LineCommandLine.h"
#include "LineEngine.h"
#include "MonitorWording.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>

class EnginePlantLine;
class HistoryStore;
namespace kv9::mqtt {
class PlantService;
}
class QTimer;
class TraceFile;

class LineProgram : public QObject
{
    Q_OBJECT

public:
    // How long --once waits for a complete cycle.
    static constexpr int OnceTimeoutMs = 5000;

    LineProgram(const LineCommandLine &options, std::FILE *out, std::FILE *err,
                QObject *parent = nullptr);
    ~LineProgram() override;

    // Opens the port, the history and the trace and starts polling (or the write). False with
    // the reason on the error stream when something could not be opened: exit with code 1.
    bool Start();
    // Ends cleanly: the history committed and closed, the port closed; then `exit` is called
    // with `code`.
    void Stop(int code);
    // Called once with the exit code when the program is done.
    void SetExit(std::function<void(int)> exit) { Exit = std::move(exit); }

    LineEngine &Line() { return *Engine; }

private:
    void BlockStored(std::uint8_t phase, std::uint8_t address, kv9::Millis at);
    void LinkChanged(kv9::LinkEvent event);
    void WriteFinished(const kv9::WriteOutcome &outcome);
    void PrintCycle(std::uint8_t address, const std::array<std::int32_t, kv9::PanelState::RegisterCount> &registers);
    void ControllerStored(std::uint8_t address, std::uint8_t phase);
    void ControllerPresence(std::uint8_t address, kv9::Presence presence);
    void PrintLink(std::uint8_t address, bool up);
    void ScanDone(const QList<quint8> &found, bool cancelled);
    bool StartPlant();
    void Print(const QString &line);
    void Trace(const kv9::MonitorLine &line);
    std::string IsoNow() const;

    LineCommandLine Options;
    std::FILE *Out;
    std::FILE *Err;
    std::unique_ptr<LineEngine> Engine;
    HistoryStore *History = nullptr;
    std::unique_ptr<TraceFile> TraceOut;
    std::unique_ptr<EnginePlantLine> PlantSide;
    std::unique_ptr<kv9::mqtt::PlantService> Plant;
    QTimer *OnceDeadline = nullptr;
    // Blocks stored since the last line printed.
    std::array<bool, 4> Stored{};
    // Likewise for every other controller of the line, by address; and which of them were
    // offline, so that their return is news.
    std::array<std::uint8_t, 256> OthersStored{};
    std::array<bool, 256> OthersLost{};
    bool HeaderPrinted = false;
    bool LinkWasLost = false;
    bool Stopping = false;
    std::function<void(int)> Exit;
};
