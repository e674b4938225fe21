/*
 * Builds the topics and JSON texts by which Home Assistant learns of a controller's values.
 * DiscoveryMessages derives the node id once, makes one message for each row of the sensor table
 * and adds the alarm entity. Each config is put together from encoded members: Common gives the
 * part that all entities repeat, EntityConfig joins it with the entity's own part. The functions
 * keep no state and send nothing, so the same prefix, line and address give the same messages
 * again.
 */
#include "Discovery.h"

#include "HistoryRow.h"
#include "StateJson.h"
#include "Topics.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace kv9::mqtt {

namespace {

// One row of the sensor table. Key is used for the unit, the value template, the config topic and
// the unique id, so changing it makes Home Assistant see a new entity.
struct Entity
{
    std::string_view Key; // the column name in the state's "values"
    std::string_view Name;
    std::string_view DeviceClass; // empty: none fits
};

constexpr std::array<Entity, 7> Sensors{{
    {"pv_c", "PV", "temperature"},
    {"sv_c", "SV", "temperature"},
    {"output_pct", "输出量", ""},
    {"current_r_a", "R 相电流", "current"},
    {"current_s_a", "S 相电流", "current"},
    {"current_t_a", "T 相电流", "current"},
    {"voltage_v", "电压", "voltage"},
}};

// The unit is taken from the history's columns and not repeated in the table above. A key without
// a column gives an empty unit.
std::string_view UnitOf(std::string_view key)
{
    const auto column = std::find_if(HistoryColumns.begin(), HistoryColumns.end(),
                                     [&](const HistoryColumn &c) { return c.Name == key; });
    return column == HistoryColumns.end() ? std::string_view() : column->Unit;
}

// The value is always written as a JSON string. Arrays and objects must be joined to their key by
// hand, as Common does, or they would be quoted as text.
std::string Member(std::string_view key, std::string_view text)
{
    return JsonString(key) + ":" + JsonString(text);
}

// Members and elements are appended one at a time: GCC 12 at -O3 takes `"," + std::string` for
// an overlapping copy (-Wrestrict), and the Release build with warnings as errors stops.
std::string Joined(char open, const std::vector<std::string> &parts, char close)
{
    std::string out(1, open);
    for (const std::string &part : parts) {
        // The opening bracket is already in, so a size above one means that a part went before and
        // a comma is due. No parts at all give "{}" or "[]".
        if (out.size() > 1)
            out += ',';
        out += part;
    }
    out += close;
    return out;
}

std::string Object(const std::vector<std::string> &members)
{
    return Joined('{', members, '}');
}

std::string AvailabilityOf(const std::string &topic)
{
    return Object({Member("topic", topic), Member("payload_available", Online),
                   Member("payload_not_available", Offline)});
}

// What every entity of the controller shares: its state, its availability and its device. The
// line's status is asked too: a program killed outright leaves the controller's availability
// retained as "online", and only the will on the status says that nobody reads it any more.
std::vector<std::string> Common(std::string_view line, std::uint8_t address,
                                std::string_view node, std::string_view key)
{
    // Mode "all" asks both topics to say "online"; one of them alone is not enough. The device's
    // identifiers hold the node without the key, which is what groups the entities into one
    // device, while unique_id adds the key: "kv9_A_3_pv_c" for line "A", address 3.
    return {
        Member("unique_id", std::string(node) + "_" + std::string(key)),
        Member("state_topic", StateTopic(line, address)),
        JsonString("availability") + ":" +
            Joined('[', {AvailabilityOf(StatusTopic(line)),
                         AvailabilityOf(AvailabilityTopic(line, address))}, ']'),
        Member("availability_mode", "all"),
        JsonString("device") + ":" +
            Object({JsonString("identifiers") + ":" + Joined('[', {JsonString(node)}, ']'),
                    Member("name", "KV9 " + std::string(line) + " #" + std::to_string(address)),
                    Member("model", "KV9")}),
    };
}

// An entity's members: its name, what it shares with the others, then its own.
std::string EntityConfig(std::string_view name, std::vector<std::string> common,
                         std::vector<std::string> own)
{
    // Both lists came in by value, so their strings can be moved out instead of copied.
    std::vector<std::string> members{Member("name", name)};
    members.insert(members.end(), std::make_move_iterator(common.begin()),
                   std::make_move_iterator(common.end()));
    members.insert(members.end(), std::make_move_iterator(own.begin()),
                   std::make_move_iterator(own.end()));
    return Object(members);
}

// "values" is read by subscript: value_json.values would be the dictionary's method.
std::string ValueOf(std::string_view key)
{
    return "value_json['values']['" + std::string(key) + "']";
}

} // namespace

Checked<std::string> CheckDiscoveryPrefix(std::string_view prefix)
{
    // The empty test must stay first: front() and back() are undefined on an empty view.
    bool good = !prefix.empty() && prefix.front() != '/' && prefix.back() != '/' &&
                prefix.find("//") == std::string_view::npos && IsCleanUtf8(prefix);
    // "+" and "#" are MQTT's wildcards and may not stand in a topic that is published to.
    for (const char c : prefix)
        good = good && c != '+' && c != '#';
    if (!good)
        return Checked<std::string>::Refused(
            "--mqtt-discovery 的前缀 “" + std::string(prefix) +
            "” 无效：不能为空，不能含 +、# 或控制字符，各级之间只能有一个 /");
    return {std::string(prefix), {}};
}

std::string DiscoveryStatusTopic(std::string_view prefix)
{
    return std::string(prefix) + "/status";
}

std::string DiscoveryNodeId(std::string_view line, std::uint8_t address)
{
    std::string id = "kv9_";
    for (const char c : line) {
        // As a signed char, a byte above 0x7F would be widened to a negative number and print as
        // more than two hex digits. The ranges below are spelt out, so the id does not depend on
        // the locale.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
            b == '_') {
            id += c;
        } else {
            // Room for "-", two hex digits and the terminator. The fixed width keeps the id
            // unambiguous: "L1.a" at address 7 becomes "kv9_L1-2ea_7".
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "-%02x", unsigned(b));
            id += escaped;
        }
    }
    // Only digits follow the last "_", so the address can be told apart even when the line's name
    // holds "_" itself.
    return id + "_" + std::to_string(address);
}

std::vector<MqttMessage> DiscoveryMessages(std::string_view prefix, std::string_view line,
                                           std::uint8_t address)
{
    const std::string node = DiscoveryNodeId(line, address);
    const std::string base = std::string(prefix) + "/";
    std::vector<MqttMessage> messages;
    for (const Entity &e : Sensors) {
        std::vector<std::string> own{Member("value_template", "{{ " + ValueOf(e.Key) + " }}"),
                                     Member("unit_of_measurement", UnitOf(e.Key))};
        // The member is left out when no class fits, not written as an empty string.
        if (!e.DeviceClass.empty())
            own.push_back(Member("device_class", e.DeviceClass));
        own.push_back(Member("state_class", "measurement"));
        messages.push_back({base + "sensor/" + node + "/" + std::string(e.Key) + "/config",
                            EntityConfig(e.Name, Common(line, address, node, e.Key), own)});
    }
    constexpr std::string_view alarm = "alarm_bits";
    // Any set bit reads as ON. The int(0) filter turns a value that is no number into 0, which
    // reads as OFF. The template's two words must stay the same as payload_on and payload_off, or
    // Home Assistant would not recognise the state.
    messages.push_back(
        {base + "binary_sensor/" + node + "/" + std::string(alarm) + "/config",
         EntityConfig("警报", Common(line, address, node, alarm),
                      {Member("value_template",
                              "{{ 'ON' if " + ValueOf(alarm) + " | int(0) > 0 else 'OFF' }}"),
                       Member("payload_on", "ON"), Member("payload_off", "OFF"),
                       Member("device_class", "problem")})});
    return messages;
}

} // namespace kv9::mqtt
