/*
 * Checks what goes out over MQTT: when a controller's state is worth publishing again, how long to
 * wait between connection attempts, and what discovery announces. The publishing cases compare a
 * new payload with the last one sent, both built through the same display and history code as a
 * real state. The discovery cases go from the prefix and the node id up to whole messages, then
 * tie those messages back to the state by looking up each template's key in a generated payload.
 */
#include "Publishing.h"
#include "Discovery.h"
#include "StateJson.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace kv9::mqtt;

// Zero registers except one pass through ComputeDisplay and BuildHistoryRow into StateJson, so two
// calls with the same pv differ only in the time text.
std::string State(const char *time, double pv)
{
    std::array<std::int32_t, kv9::PanelState::RegisterCount> r{};
    // The register counts in tenths: 150 is stored as 1500 and 150.1 as 1501, the smallest step
    // that makes two states differ.
    r[35] = static_cast<std::int32_t>(pv * 10);
    return kv9::StateJson(time, 3, kv9::BuildHistoryRow(0, 3, kv9::ComputeDisplay(r), 3));
}

struct PublishRow
{
    const char *name;
    // When false, the test leaves the last state empty, and lastAt and lastPayload are not used.
    bool hasLast;
    kv9::Millis lastAt;
    std::string lastPayload;
    std::string payload;
    kv9::Millis now;
    bool publish;
};

// With a last send at 1000, unchanged values wait at 10999 (9999 ms later) and go out at 11000,
// exactly ten seconds on. A later time text alone is no change, but 150 to 150.1 goes out after 1
// ms, and so does a link payload following a state. A clock that has stepped back from 5000 to
// 4000 also publishes, so unchanged values aren't held until the clock catches up.
const PublishRow kPublish[] = {
    {"FirstStateGoesOut", false, 0, "", State("T1", 150), 5, true},
    {"SameValuesLaterTimeWaits", true, 1000, State("T1", 150), State("T2", 150), 10999, false},
    {"SameValuesAfterTenSeconds", true, 1000, State("T1", 150), State("T2", 150), 11000, true},
    {"ValueChangedAtOnce", true, 1000, State("T1", 150), State("T2", 150.1), 1001, true},
    {"SamePayloadSameMoment", true, 1000, State("T1", 150), State("T1", 150), 1000, false},
    {"LinkJsonAfterState", true, 1000, State("T1", 150), kv9::LinkJson("T2", 3, false), 1500, true},
    {"ClockBackwards", true, 5000, State("T1", 150), State("T2", 150), 4000, true},
};

class PublishTable : public testing::TestWithParam<PublishRow>
{
};

TEST_P(PublishTable, GoesOutWhenAValueChangedOrTenSecondsPassed)
{
    const PublishRow &row = GetParam();
    std::optional<PublishedState> last;
    if (row.hasLast)
        last = PublishedState{row.lastPayload, row.lastAt};
    EXPECT_EQ(ShouldPublishState(last, row.payload, row.now), row.publish);
}

// The row name becomes part of the test name, so it must be unique in the table and made of
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Rows, PublishTable, testing::ValuesIn(kPublish),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReconnectBackoff, DoublesFromOneSecondToThirtyAndStartsOverAfterAConnection)
{
    ReconnectBackoff backoff;
    std::vector<kv9::Millis> waits;
    for (int i = 0; i < 8; ++i)
        waits.push_back(backoff.NextDelay());
    // After 16000 doubling would give 32000; the cap makes it 30000, and further calls stay there.
    EXPECT_EQ(waits,
              (std::vector<kv9::Millis>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    // The second call after the reset shows that doubling restarts too, instead of jumping back to
    // the cap.
    backoff.Reset();
    EXPECT_EQ(backoff.NextDelay(), 1000);
    EXPECT_EQ(backoff.NextDelay(), 2000);
}

TEST(DiscoveryPrefix, IsOneOrMoreNonEmptyLevelsWithoutWildcards)
{
    for (const char *good : {"homeassistant", "plant/ha", "家"})
        EXPECT_TRUE(CheckDiscoveryPrefix(good)) << good;
    // A slash at either end or two in a row makes an empty level, + and # are MQTT wildcards, and
    // the last entry holds a tab.
    for (const char *bad : {"", "/ha", "ha/", "a//b", "ha/+", "ha#", "h\ta"}) {
        const auto checked = CheckDiscoveryPrefix(bad);
        EXPECT_FALSE(checked) << bad;
        // The message has to name the option, so that the user knows which setting to correct.
        EXPECT_NE(checked.Problem.find("--mqtt-discovery"), std::string::npos);
    }
    EXPECT_EQ(DiscoveryStatusTopic("homeassistant"), "homeassistant/status");
}

// A byte that can't stay becomes a dash and two lowercase hex digits: "." gives -2e, and a Chinese
// character gives one group per UTF-8 byte.
TEST(DiscoveryNodeId, KeepsIdCharactersAndEscapesTheRestSoThatLinesNeverShareOne)
{
    EXPECT_EQ(DiscoveryNodeId("line_1", 7), "kv9_line_1_7");
    EXPECT_EQ(DiscoveryNodeId("a.b", 12), "kv9_a-2eb_12");
    EXPECT_EQ(DiscoveryNodeId("a-b", 12), "kv9_a-2db_12");
    EXPECT_EQ(DiscoveryNodeId("车", 1), "kv9_-e8-bd-a6_1");
    std::set<std::string> ids;
    // The dash must be escaped as well. If it were kept, "a.b" and "a-2eb" would both end up as
    // a-2eb; escaped, the latter becomes a-2d2eb.
    for (const char *line : {"a.b", "a_b", "a-b", "a-2eb", "a b"})
        ids.insert(DiscoveryNodeId(line, 1));
    EXPECT_EQ(ids.size(), 5u);
}

TEST(Discovery, OneSensorPerValueAndABinarySensorForTheAlarms)
{
    const auto messages = DiscoveryMessages("homeassistant", "L1", 7);
    std::vector<std::string> topics;
    for (const auto &m : messages)
        topics.push_back(m.Topic);
    // The order is part of the check: the payload comparisons below pick the first and the last
    // message by index.
    EXPECT_EQ(topics, (std::vector<std::string>{
                          "homeassistant/sensor/kv9_L1_7/pv_c/config",
                          "homeassistant/sensor/kv9_L1_7/sv_c/config",
                          "homeassistant/sensor/kv9_L1_7/output_pct/config",
                          "homeassistant/sensor/kv9_L1_7/current_r_a/config",
                          "homeassistant/sensor/kv9_L1_7/current_s_a/config",
                          "homeassistant/sensor/kv9_L1_7/current_t_a/config",
                          "homeassistant/sensor/kv9_L1_7/voltage_v/config",
                          "homeassistant/binary_sensor/kv9_L1_7/alarm_bits/config",
                      }));
    // With availability_mode "all", Home Assistant shows the sensor as available only while both
    // the line's and the controller's topic say online.
    EXPECT_EQ(
        messages[0].Payload,
        R"({"name":"PV","unique_id":"kv9_L1_7_pv_c","state_topic":"kv9/L1/7/state",)"
        R"("availability":[{"topic":"kv9/L1/status","payload_available":"online",)"
        R"("payload_not_available":"offline"},{"topic":"kv9/L1/7/availability",)"
        R"("payload_available":"online","payload_not_available":"offline"}],)"
        R"("availability_mode":"all","device":{"identifiers":["kv9_L1_7"],)"
        R"("name":"KV9 L1 #7","model":"KV9"},"value_template":"{{ value_json['values']['pv_c'] }}",)"
        R"("unit_of_measurement":"°C","device_class":"temperature","state_class":"measurement"})");
    // The alarm bits are reduced to ON or OFF in the template, where int(0) turns a value that
    // isn't a number into 0 and so into OFF. This message has no unit or state class.
    EXPECT_EQ(
        messages[7].Payload,
        R"({"name":"警报","unique_id":"kv9_L1_7_alarm_bits","state_topic":"kv9/L1/7/state",)"
        R"("availability":[{"topic":"kv9/L1/status","payload_available":"online",)"
        R"("payload_not_available":"offline"},{"topic":"kv9/L1/7/availability",)"
        R"("payload_available":"online","payload_not_available":"offline"}],)"
        R"("availability_mode":"all","device":{"identifiers":["kv9_L1_7"],)"
        R"("name":"KV9 L1 #7","model":"KV9"},)"
        R"("value_template":"{{ 'ON' if value_json['values']['alarm_bits'] | int(0) > 0 else 'OFF' }}",)"
        R"("payload_on":"ON","payload_off":"OFF","device_class":"problem"})");
}

// Every template reads a key the state actually carries, with the unit its column has.
TEST(Discovery, EveryTemplateReadsAValueTheStateCarries)
{
    const std::string state = State("T", 150);
    const std::map<std::string, std::string> units{
        {"output_pct", "%"}, {"current_r_a", "A"}, {"current_s_a", "A"}, {"current_t_a", "A"},
        {"voltage_v", "V"},  {"pv_c", "°C"},       {"sv_c", "°C"}};
    std::set<std::string> uniqueIds;
    for (const auto &m : DiscoveryMessages("ha", "L1", 7)) {
        const std::size_t at = m.Payload.find("['values']['");
        // Stops here if the marker is missing, since the offset below would otherwise be computed
        // from npos.
        ASSERT_NE(at, std::string::npos) << m.Payload;
        // 12 is the length of the marker, so the key runs from here to the next single quote, for
        // example pv_c.
        const std::size_t from = at + 12;
        const std::string key = m.Payload.substr(from, m.Payload.find('\'', from) - from);
        EXPECT_NE(state.find("\"" + key + "\":"), std::string::npos) << key;
        EXPECT_NE(m.Topic.find("/" + key + "/config"), std::string::npos) << m.Topic;
        // alarm_bits isn't in the map because its message carries no unit.
        if (units.count(key)) {
            EXPECT_NE(m.Payload.find("\"unit_of_measurement\":\"" + units.at(key) + "\""),
                      std::string::npos)
                << m.Payload;
        }
        const std::size_t id = m.Payload.find("\"unique_id\":\"") + 13;
        uniqueIds.insert(m.Payload.substr(id, m.Payload.find('"', id) - id));
    }
    // As many distinct ids as messages; a repeated unique_id would shrink the set.
    EXPECT_EQ(uniqueIds.size(), 8u);
    // Another controller or another line gives other ids.
    EXPECT_EQ(DiscoveryMessages("ha", "L1", 8)[0].Payload.find("kv9_L1_7"), std::string::npos);
    EXPECT_EQ(DiscoveryMessages("ha", "L2", 7)[0].Payload.find("kv9_L1_7"), std::string::npos);
}

} // namespace
