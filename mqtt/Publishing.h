#pragma once

// When a controller's state goes to the broker, and how long the client waits before it tries
// the broker again.

#include "PanelState.h"

#include <optional>
#include <string>
#include <string_view>

namespace kv9::mqtt {

// A state no value of which changed is still published this often, so that a subscriber can
// tell a quiet controller from a dead publisher by the state's time.
inline constexpr Millis StateRepublishMs = 10000;

struct PublishedState
{
    std::string Payload;
    Millis At = 0;
};

// Whether a new state payload (StateJson) goes out at `now`, after `last` went out (none since
// the client connected): when anything but its time differs, or StateRepublishMs have passed.
bool ShouldPublishState(const std::optional<PublishedState> &last, std::string_view payload,
                        Millis now);

// The wait before each attempt to reach the broker again: 1 s, doubled after each failure up to
// 30 s, and back to 1 s once a connection was accepted.
class ReconnectBackoff
{
public:
    static constexpr Millis FirstMs = 1000;
    static constexpr Millis MostMs = 30000;

    // The wait before the next attempt; the one after it is longer.
    Millis NextDelay();
    void Reset() { m_next = FirstMs; }

private:
    Millis m_next = FirstMs;
};

} // namespace kv9::mqtt
