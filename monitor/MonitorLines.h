#pragma once

// The monitor's lines for each thing that happens on the line: a request sent, each piece of a
// delivery, a write that ended without a frame of its own, the link lost or back. The monitor
// window and the trace file of every program show the same lines.

#include "MonitorWording.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kv9 {

// `localMs`: the local wall-clock time the line is stamped with (MonitorLine::LocalMs).
MonitorLine ReadSentLine(std::int64_t localMs, const Frame &frame, std::uint8_t phase);
MonitorLine WriteSentLine(std::int64_t localMs, const Frame &frame);
// One line per piece, with the reply time of a piece that answered a request (`at` is the
// rules' time the pieces' request times are on); bytes nothing could be made of are one line.
std::vector<MonitorLine> DeliveryLines(std::int64_t localMs, const std::uint8_t *bytes,
                                       std::size_t length, const ReceiveOutcome &outcome,
                                       Millis at);
// None for the ends a piece of a delivery already tells (confirmed, refused).
std::optional<MonitorLine> WriteEndLine(std::int64_t localMs, const WriteOutcome &outcome);
std::optional<MonitorLine> LinkLine(std::int64_t localMs, LinkEvent event);

} // namespace kv9
