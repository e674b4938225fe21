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
// The other controllers' exchanges, put on the line by the schedule: its request, a reply with
// the schedule's verdict, a request given up after its reply window, a controller offline or
// online again (none for Presence::Unknown).
MonitorLine OverviewRequestLine(std::int64_t localMs, const Frame &frame,
                                const LineRequest &request);
MonitorLine OverviewReplyLine(std::int64_t localMs, const std::uint8_t *frame, std::size_t length,
                              const ReplyJudgement &judgement);
MonitorLine OverviewExpiredLine(std::int64_t localMs, const LineRequest &request);
std::optional<MonitorLine> PresenceLine(std::int64_t localMs, std::uint8_t address,
                                        Presence presence);
// None for the ends a piece of a delivery already tells (confirmed, refused).
std::optional<MonitorLine> WriteEndLine(std::int64_t localMs, const WriteOutcome &outcome);
// `address`: the controller whose link it is (the one the last read went to).
std::optional<MonitorLine> LinkLine(std::int64_t localMs, LinkEvent event,
                                    std::optional<std::uint8_t> address);

} // namespace kv9
