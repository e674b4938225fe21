#pragma once

// The broker's address as the operator gives it: mqtt://host[:port] or mqtts://host[:port].

#include "Checked.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kv9::mqtt {

inline constexpr std::uint16_t MqttPort = 1883;
inline constexpr std::uint16_t MqttsPort = 8883;

struct BrokerUrl
{
    std::string Host; // a name, an IPv4 address, or an IPv6 address without its brackets
    std::uint16_t Port = MqttPort;
    bool Tls = false;
};

// Refused, with the reason, for another scheme, an empty host, a port that is not 1..65535, a
// path, a query, or a user name or password (they go in the credentials file, where no process
// list or shell history shows them; the reason then does not repeat the address). A lone
// trailing "/" is taken. The scheme may be in any case.
Checked<BrokerUrl> ParseBrokerUrl(std::string_view text);

} // namespace kv9::mqtt
