#pragma once

// The panel's window onto its extras: the traffic monitor, the trace file, the process history
// and its export, and the trend window. They need Qt SQL and Qt Charts, which the panel itself
// must not load (each costs start-up time and resident memory even unused), so they live in a
// plugin that QPluginLoader brings in on first use. This header is all the panel sees of it.

#include "ExtrasInterfaceId.h"
#include "Frames.h"
#include "LineSchedule.h"
#include "PanelState.h"
#include "PollCycle.h"

#include <QtPlugin>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

class QString;
class QWidget;

namespace kv9 {
class TrendBuffer;
class TrafficCounters;
} // namespace kv9
namespace kv9::mqtt {
class PlantLine;
struct PlantOptions;
} // namespace kv9::mqtt

// What the panel offers the extras.
class ExtrasHost
{
public:
    virtual ~ExtrasHost() = default;
    // The main window, as parent of the extras' windows.
    virtual QWidget *HostWindow() = 0;
    // A line on the panel's status line.
    virtual void ShowStatus(const QString &text) = 0;
    // The samples of the last hour, kept by the panel since start-up.
    virtual const kv9::TrendBuffer &RecentTrend() const = 0;
    // The line's counters, kept by the panel since the port was opened.
    virtual kv9::TrafficCounters &Counters() = 0;
    // The slave address the panel polls now, whose controller the trend shows; none while the
    // address box names no slave.
    virtual std::optional<std::uint8_t> SlaveAddress() const = 0;
    // The line as the plant network link sees it (its controllers' values and the write path);
    // none where no line is behind the host.
    virtual kv9::mqtt::PlantLine *LineForPlant() { return nullptr; }
};

class Extras
{
public:
    // The panel's register image.
    using Registers = std::array<std::int32_t, kv9::PanelState::RegisterCount>;

    virtual ~Extras() = default;

    // Without a window: the history file as CSV on `out`, samples from `from` (inclusive) to
    // `to` (exclusive), either empty for no bound, of the controller at `address` alone when
    // given. Returns the exit code; on failure `error` says why, in Chinese.
    virtual int ExportCsv(const QString &historyPath, const QString &from, const QString &to,
                          std::optional<std::uint8_t> address, std::FILE *out,
                          QString *error) = 0;

    // Everything below needs the host, which must outlive the extras.
    virtual void Attach(ExtrasHost *host) = 0;
    // Starts recording to the file. The file is opened in the history's own thread, so the
    // outcome comes later, on the status line: recording, or why not.
    virtual void StartHistory(const QString &path) = 0;
    virtual void StopHistory() = 0;
    virtual bool HistoryRecording() const = 0;
    // Appends every monitor line to the file as it happens; false with `error` set when the
    // file cannot be opened for appending.
    virtual bool StartTrace(const QString &path, QString *error) = 0;
    virtual void ShowTrend() = 0;
    virtual void ShowMonitor() = 0;

    // What the panel sent and received and what it made of it, on the window thread, as it
    // happens. `wallMs` is the wall-clock time in milliseconds since 1970 UTC; `at` is the
    // rules' monotonic time the pieces' request times are on.
    virtual void ReadSent(const kv9::Frame &frame, std::uint8_t phase, std::int64_t wallMs) = 0;
    virtual void WriteSent(const kv9::Frame &frame, std::int64_t wallMs) = 0;
    // `registers` is the register image after the delivery was handled; each stored piece's
    // first byte is the slave address it came from.
    virtual void Delivery(const std::uint8_t *bytes, std::size_t length,
                          const kv9::ReceiveOutcome &outcome, kv9::Millis at,
                          std::int64_t wallMs,
                          const Registers &registers) = 0;
    virtual void WriteEnded(const kv9::WriteOutcome &outcome, std::int64_t wallMs) = 0;
    // The link to the controller at `address` (the one the last read went to) was lost or is
    // back.
    virtual void LinkChanged(kv9::LinkEvent event, std::uint8_t address, std::int64_t wallMs) = 0;
    // Another controller of the line (not the one shown) had block `phase` stored in its own
    // `registers`; and it went offline or came back.
    virtual void ControllerStored(std::uint8_t address, std::uint8_t phase,
                                  const Registers &registers, std::int64_t wallMs) = 0;
    virtual void ControllerLink(std::uint8_t address, bool up, std::int64_t wallMs) = 0;
    // The other controllers' exchanges, for the monitor and the trace: a request the schedule
    // put on the line, one reply frame and its verdict, a request given up after its window.
    virtual void OverviewRequestSent(const kv9::Frame &frame, const kv9::LineRequest &request,
                                     std::int64_t wallMs) = 0;
    virtual void OverviewReply(const std::uint8_t *frame, std::size_t length,
                               const kv9::ReplyJudgement &judgement, std::int64_t wallMs) = 0;
    virtual void OverviewRequestExpired(const kv9::LineRequest &request, std::int64_t wallMs) = 0;
    // The counters were reset (port opened, or the operator asked).
    virtual void CountersReset() = 0;

    // Every controller of the line on the plant's broker (--mqtt), as line `lineName`: empty,
    // or why it cannot start. It runs until the extras go (a clean "offline" then).
    virtual QString StartPlantLink(const kv9::mqtt::PlantOptions &options,
                                   const std::string &lineName) = 0;
    // The port was opened, or closed or lost.
    virtual void PortChanged(bool open, std::int64_t wallMs) = 0;
};

// Kv9Extras_iid, from ExtrasInterfaceId.h (made by the build, see extras/CMakeLists.txt): the
// version and a digest of the declarations both sides share. QPluginLoader reads it from a
// plugin's metadata without loading it; one from another build is refused.
Q_DECLARE_INTERFACE(Extras, Kv9Extras_iid)
