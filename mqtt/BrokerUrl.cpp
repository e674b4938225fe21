/*
 * Takes a broker address apart from left to right: the scheme sets TLS and the default port, then
 * the authority is cut off, and host and port are found inside it. Each step either narrows a view
 * of the caller's text or returns a refusal with its reason, so a BrokerUrl is given back only
 * when every part has passed. The order of the checks decides which reason the operator reads. The
 * host is judged by its characters alone; no name is looked up here.
 */
#include "BrokerUrl.h"

#include <algorithm>
#include <cctype>

namespace kv9::mqtt {

namespace {

// Only the text is lowered, so the prefix must be given in lower case. The size test comes first
// because std::equal reads as many characters of the text as the prefix has.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
               return std::tolower(static_cast<unsigned char>(t)) == p;
           });
}

bool IsNameChar(char c)
{
    // Without the cast a byte above 0x7F could reach isalnum as a negative value, which is
    // undefined.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool IsIpv6Char(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

std::string Quoted(std::string_view text)
{
    return "“" + std::string(text) + "”";
}

} // namespace

Checked<BrokerUrl> ParseBrokerUrl(std::string_view text)
{
    BrokerUrl url;
    std::string_view rest;
    if (StartsWithNoCase(text, "mqtts://")) {
        url.Tls = true;
        url.Port = MqttsPort;
        rest = text.substr(8);
    } else if (StartsWithNoCase(text, "mqtt://")) {
        rest = text.substr(7);
    } else {
        return Checked<BrokerUrl>::Refused("MQTT 地址 " + Quoted(text) +
                                           " 应以 mqtt:// 或 mqtts:// 开头");
    }

    // With no delimiter find_first_of gives npos, and substr then takes the whole rest.
    // "host:1884/x" splits into "host:1884" and "/x".
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::string_view after = rest.substr(authority.size());
    // Checked first, and without echoing the address: it may hold a password.
    if (authority.find('@') != std::string_view::npos)
        return Checked<BrokerUrl>::Refused(
            "MQTT 地址不能含用户名或密码，请写在 --mqtt-credentials 文件中");
    if (!after.empty() && after != "/")
        return Checked<BrokerUrl>::Refused("MQTT 地址 " + Quoted(text) +
                                           " 只能是 协议://主机[:端口]，不能带路径或参数");

    std::string_view host;
    std::string_view portText;
    bool hasPort = false;
    // The brackets keep the address's own colons apart from the port's: "[::1]:1884" gives the
    // host "::1" and the port text "1884".
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return Checked<BrokerUrl>::Refused("MQTT 地址 " + Quoted(text) +
                                               " 的 IPv6 地址缺少 “]”");
        host = authority.substr(1, close - 1);
        const std::string_view tail = authority.substr(close + 1);
        if (!tail.empty()) {
            if (tail.front() != ':')
                return Checked<BrokerUrl>::Refused("MQTT 地址 " + Quoted(text) +
                                                   " 的主机名后只能跟 “:端口”");
            hasPort = true;
            portText = tail.substr(1);
        }
        if (!host.empty() && (host.find(':') == std::string_view::npos ||
                              !std::all_of(host.begin(), host.end(), IsIpv6Char)))
            return Checked<BrokerUrl>::Refused("MQTT 地址 " + Quoted(text) + " 的 IPv6 地址 " +
                                               Quoted(host) + " 无效");
    } else {
        // Outside brackets the first colon ends the host. A bare "::1" therefore has an empty host
        // and is refused for that.
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
        if (!std::all_of(host.begin(), host.end(), IsNameChar))
            return Checked<BrokerUrl>::Refused("MQTT 地址 " + Quoted(text) + " 的主机名 " +
                                               Quoted(host) + " 含不允许的字符");
    }
    if (host.empty())
        return Checked<BrokerUrl>::Refused("MQTT 地址 " + Quoted(text) + " 缺少主机名");

    // hasPort tells "host:" from "host": the first is refused for its empty port, the second keeps
    // the scheme's default.
    if (hasPort) {
        unsigned long port = 0;
        // Five digits at most keep stoul from throwing or overflowing; "99999" then fails the
        // range test, while "00080" is taken as 80.
        const bool digits = !portText.empty() && portText.size() <= 5 &&
                            std::all_of(portText.begin(), portText.end(), [](char c) {
                                return std::isdigit(static_cast<unsigned char>(c));
                            });
        if (digits)
            port = std::stoul(std::string(portText));
        if (!digits || port < 1 || port > 65535)
            return Checked<BrokerUrl>::Refused("MQTT 地址 " + Quoted(text) + " 的端口 " +
                                               Quoted(portText) + " 无效，应为 1 到 65535");
        url.Port = static_cast<std::uint16_t>(port);
    }
    url.Host = std::string(host);
    return {std::move(url), {}};
}

} // namespace kv9::mqtt
