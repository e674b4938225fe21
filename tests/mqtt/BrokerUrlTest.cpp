/*
 * Checks the reading of broker addresses and the naming of MQTT topics. Tables cover accepted and
 * refused input; a refusal is compared by a fragment of its message, so the rest of the sentence
 * may change. Two properties tie functions together: a default line name must pass the check for
 * given names, and a parsed set topic must be built again from its parts to the same text.
 */
#include "BrokerUrl.h"
#include "Topics.h"

#include <gtest/gtest.h>

namespace {

using kv9::mqtt::BrokerUrl;

struct UrlRow
{
    const char *name;
    const char *text;
    // Decides which of the members below count: host, port and tls for an accepted address,
    // problem for a refused one.
    bool ok;
    const char *host;
    std::uint16_t port;
    bool tls;
    const char *problem; // a piece of the reason when refused
};

// The scheme is read in any case, but the host keeps its own ("Broker-1"). Brackets around an IPv6
// address are taken off, and without a port the scheme picks 1883 or 8883. Port 01883 is read as
// 1883, while a sign or a trailing blank is refused. A single trailing slash is accepted, anything
// behind it is a path.
const UrlRow kUrls[] = {
    {"PlainDefaultPort", "mqtt://broker.plant", true, "broker.plant", 1883, false, ""},
    {"PlainGivenPort", "mqtt://10.0.0.5:1884", true, "10.0.0.5", 1884, false, ""},
    {"TlsDefaultPort", "mqtts://broker", true, "broker", 8883, true, ""},
    {"TlsGivenPort", "mqtts://broker:443", true, "broker", 443, true, ""},
    {"SchemeInAnyCase", "MQTTS://Broker-1", true, "Broker-1", 8883, true, ""},
    {"TrailingSlashTaken", "mqtt://broker/", true, "broker", 1883, false, ""},
    {"Ipv6InBrackets", "mqtt://[::1]:1884", true, "::1", 1884, false, ""},
    {"Ipv6DefaultPort", "mqtts://[fe80::1]", true, "fe80::1", 8883, true, ""},
    {"HighestPort", "mqtt://h:65535", true, "h", 65535, false, ""},
    {"LeadingZerosInPort", "mqtt://h:01883", true, "h", 1883, false, ""},
    {"OtherScheme", "tcp://broker:1883", false, "", 0, false, "应以 mqtt:// 或 mqtts:// 开头"},
    {"WebSocketScheme", "ws://broker", false, "", 0, false, "应以 mqtt://"},
    {"NoScheme", "broker:1883", false, "", 0, false, "应以 mqtt://"},
    {"OneSlash", "mqtt:/broker", false, "", 0, false, "应以 mqtt://"},
    {"EmptyHost", "mqtt://", false, "", 0, false, "缺少主机名"},
    {"EmptyHostWithPort", "mqtt://:1883", false, "", 0, false, "缺少主机名"},
    {"EmptyIpv6", "mqtt://[]:1883", false, "", 0, false, "缺少主机名"},
    {"PortZero", "mqtt://h:0", false, "", 0, false, "端口 “0” 无效"},
    {"PortTooHigh", "mqtt://h:65536", false, "", 0, false, "端口 “65536” 无效"},
    {"PortHuge", "mqtt://h:99999999999", false, "", 0, false, "无效，应为 1 到 65535"},
    {"PortEmpty", "mqtt://h:", false, "", 0, false, "端口 “” 无效"},
    {"PortNotANumber", "mqtt://h:mqtt", false, "", 0, false, "端口 “mqtt” 无效"},
    {"PortSigned", "mqtt://h:+1883", false, "", 0, false, "无效"},
    {"PortWithBlank", "mqtt://h:1883 ", false, "", 0, false, "无效"},
    {"TwoPorts", "mqtt://h:1:2", false, "", 0, false, "无效"},
    {"Path", "mqtt://h/topic", false, "", 0, false, "不能带路径"},
    {"Query", "mqtt://h?x=1", false, "", 0, false, "不能带路径"},
    {"HostWithBlank", "mqtt://my broker", false, "", 0, false, "含不允许的字符"},
    {"Ipv6WithoutBracket", "mqtt://[::1", false, "", 0, false, "缺少 “]”"},
    {"Ipv6NotHex", "mqtt://[::g]", false, "", 0, false, "IPv6 地址 “::g” 无效"},
    {"Ipv6Trailing", "mqtt://[::1]x", false, "", 0, false, "只能跟"},
    {"UserInUrl", "mqtt://alice@h", false, "", 0, false, "--mqtt-credentials"},
    {"PasswordInUrl", "mqtts://alice:s3cret@h:8883", false, "", 0, false, "--mqtt-credentials"},
};

class BrokerUrlTable : public testing::TestWithParam<UrlRow>
{
};

TEST_P(BrokerUrlTable, IsReadOrRefusedWithItsReason)
{
    const UrlRow &row = GetParam();
    const auto url = kv9::mqtt::ParseBrokerUrl(row.text);
    // Must be an ASSERT: Value is dereferenced below and holds nothing after a refusal.
    ASSERT_EQ(bool(url), row.ok) << url.Problem;
    if (row.ok) {
        EXPECT_EQ(url.Value->Host, row.host);
        EXPECT_EQ(url.Value->Port, row.port);
        EXPECT_EQ(url.Value->Tls, row.tls);
        EXPECT_TRUE(url.Problem.empty());
    } else {
        // find would accept an empty fragment for any message, so each refused row has to give
        // one.
        EXPECT_NE(url.Problem.find(row.problem), std::string::npos) << url.Problem;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BrokerUrlTable, testing::ValuesIn(kUrls),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BrokerUrl, ARefusalNeverRepeatsAPasswordGivenInTheAddress)
{
    // Two faults at once, a user in the address and a path, so the password must stay out of the
    // message whichever is reported.
    const auto url = kv9::mqtt::ParseBrokerUrl("mqtt://alice:s3cret@h/path");
    ASSERT_FALSE(url);
    EXPECT_EQ(url.Problem.find("s3cret"), std::string::npos) << url.Problem;
}

struct NameRow
{
    const char *name;
    // std::string and not const char *, because one row holds a zero byte that would end a C
    // string early.
    std::string host;
    std::string port;
    std::string line;
};

// Host and port are cleaned and joined by "_", so a leading slash of the port gives two in a row.
// A forbidden character becomes one "_" however many bytes it takes: C2 85 gives one. Bytes that
// are not valid UTF-8 are replaced singly: E8 BD gives two, then the joint, then one for FF, which
// makes "a____". The control character row passes lengths so that its zero byte is kept.
const NameRow kDefaultNames[] = {
    {"PlainNames", "plant-pc", "COM4", "plant-pc_COM4"},
    {"DevicePathSlashes", "plant-pc", "/dev/ttyUSB0", "plant-pc__dev_ttyUSB0"},
    {"WildcardsAndBlanks", "a+b#c", "x y", "a_b_c_x_y"},
    {"ControlCharacters", std::string("h\tx\x7f", 4), std::string("p\0q", 3), "h_x__p_q"},
    {"NonAsciiKept", "车间", "ttyS0", "车间_ttyS0"},
    {"C1ControlIsOneCharacter", "a\xc2\x85z", "p", "a_z_p"},
    {"BrokenUtf8ByteByByte", "a\xe8\xbd", "\xff", "a____"},
    {"NonCharacterIsOneCharacter", "a\xef\xbf\xbe", "p", "a__p"},
    {"Overlong", "\xc0\xaf", "p", "___p"},
    {"Surrogate", "\xed\xa0\x80", "p", "____p"},
    {"EmptyHost", "", "COM1", "_COM1"},
};

class DefaultLineNameTable : public testing::TestWithParam<NameRow>
{
};

TEST_P(DefaultLineNameTable, KeepsOnlyWhatATopicLevelHolds)
{
    const NameRow &row = GetParam();
    const std::string line = kv9::mqtt::DefaultLineName(row.host, row.port);
    EXPECT_EQ(line, row.line);
    // The default is used where nobody has given a name, so the two functions must agree on which
    // characters are allowed.
    EXPECT_TRUE(kv9::mqtt::CheckLineName(line)) << "a default name must pass the check";
}

INSTANTIATE_TEST_SUITE_P(Rows, DefaultLineNameTable, testing::ValuesIn(kDefaultNames),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LineName, AGivenNameIsTakenOnlyIfItIsOneTopicLevel)
{
    for (const std::string good : {"line-1", "车间A", "a.b", "x_y"}) {
        const auto checked = kv9::mqtt::CheckLineName(good);
        ASSERT_TRUE(checked) << good;
        EXPECT_EQ(*checked.Value, good);
    }
    // The empty name has a message of its own, as there is no offending character to speak of.
    EXPECT_EQ(kv9::mqtt::CheckLineName("").Problem, "线路名不能为空");
    // The given name is refused where the default one would be cleaned: nothing is replaced
    // silently. The length 3 keeps the zero byte inside the string.
    for (const std::string &bad :
         std::vector<std::string>{"a/b", "a+", "#", "a b", std::string("a\0b", 3), "a\tb", "a\x7f",
                                  "\xff", "a\xc2\x80"}) {
        const auto checked = kv9::mqtt::CheckLineName(bad);
        EXPECT_FALSE(checked) << bad;
        EXPECT_NE(checked.Problem.find("不能含"), std::string::npos) << checked.Problem;
    }
}

TEST(Topics, AreNamedUnderTheLineAndTheControllersAddress)
{
    using namespace kv9::mqtt;
    EXPECT_EQ(StatusTopic("L1"), "kv9/L1/status");
    EXPECT_EQ(StateTopic("L1", 7), "kv9/L1/7/state");
    EXPECT_EQ(AvailabilityTopic("L1", 255), "kv9/L1/255/availability");
    EXPECT_EQ(SetTopic("L1", 12, "sv_c"), "kv9/L1/12/set/sv_c");
    EXPECT_EQ(ResultTopic("L1", 1), "kv9/L1/1/result");
    // "+" is MQTT's wildcard for one level and stands where the address goes, so one subscription
    // covers every controller of the line for that name.
    EXPECT_EQ(SetTopicFilter("L1", "running"), "kv9/L1/+/set/running");
}

struct SetTopicRow
{
    const char *name;
    const char *topic;
    bool ok;
    int address;
    const char *writeName;
};

// The line must match as a whole level, so both "L" and "L11" are refused for "L1". Addresses run
// from 1 to 255 and have one spelling each, hence no 07 and no +7. The name only has to be a
// single level that is not empty; whether it is a known one is not decided here, as "nonsense"
// shows.
const SetTopicRow kSetTopics[] = {
    {"Plain", "kv9/L1/7/set/sv_c", true, 7, "sv_c"},
    {"HighestAddress", "kv9/L1/255/set/running", true, 255, "running"},
    {"UnknownNameStillParsed", "kv9/L1/3/set/nonsense", true, 3, "nonsense"},
    {"AddressZero", "kv9/L1/0/set/sv_c", false, 0, ""},
    {"Address256", "kv9/L1/256/set/sv_c", false, 0, ""},
    {"LeadingZero", "kv9/L1/07/set/sv_c", false, 0, ""},
    {"AddressNotDigits", "kv9/L1/x/set/sv_c", false, 0, ""},
    {"AddressSigned", "kv9/L1/+7/set/sv_c", false, 0, ""},
    {"AddressEmpty", "kv9/L1//set/sv_c", false, 0, ""},
    {"OtherLine", "kv9/L2/7/set/sv_c", false, 0, ""},
    {"LinePrefixOnly", "kv9/L/7/set/sv_c", false, 0, ""},
    {"LongerLine", "kv9/L11/7/set/sv_c", false, 0, ""},
    {"NotSet", "kv9/L1/7/state", false, 0, ""},
    {"EmptyName", "kv9/L1/7/set/", false, 0, ""},
    {"DeeperName", "kv9/L1/7/set/sv_c/x", false, 0, ""},
    {"NoName", "kv9/L1/7/set", false, 0, ""},
    {"OtherRoot", "kv8/L1/7/set/sv_c", false, 0, ""},
};

class SetTopicTable : public testing::TestWithParam<SetTopicRow>
{
};

TEST_P(SetTopicTable, GivesAddressAndNameOfThisLinesCommandsOnly)
{
    const SetTopicRow &row = GetParam();
    const auto parts = kv9::mqtt::ParseSetTopic("L1", row.topic);
    // parts is dereferenced below, so a row that is unexpectedly refused has to stop here.
    ASSERT_EQ(parts.has_value(), row.ok);
    if (row.ok) {
        EXPECT_EQ(parts->Address, row.address);
        EXPECT_EQ(parts->Name, row.writeName);
        // Builds the topic again from the parts. This would fail if a second spelling of an
        // address, such as 07, were ever accepted.
        EXPECT_EQ(kv9::mqtt::SetTopic("L1", parts->Address, parts->Name), row.topic);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SetTopicTable, testing::ValuesIn(kSetTopics),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
