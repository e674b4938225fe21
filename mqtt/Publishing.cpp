#include "Publishing.h"

#include <algorithm>

namespace kv9::mqtt {

namespace {

// The state without its leading "time" member: two states of the same values at different
// moments compare equal. StateJson always writes the time first, as a string without quotes in it.
std::string_view WithoutTime(std::string_view payload)
{
    constexpr std::string_view head = "{\"time\":\"";
    if (payload.substr(0, head.size()) != head)
        return payload;
    const std::size_t close = payload.find('"', head.size());
    if (close == std::string_view::npos)
        return payload;
    return payload.substr(close + 1);
}

} // namespace

bool ShouldPublishState(const std::optional<PublishedState> &last, std::string_view payload,
                        Millis now)
{
    if (!last)
        return true;
    // A clock that went back counts as time enough.
    if (now - last->At >= StateRepublishMs || now < last->At)
        return true;
    return WithoutTime(payload) != WithoutTime(last->Payload);
}

Millis ReconnectBackoff::NextDelay()
{
    const Millis delay = m_next;
    m_next = std::min(m_next * 2, MostMs);
    return delay;
}

} // namespace kv9::mqtt
