// The plain rules' output read by others: topics and names as libmosquitto checks them, JSON as
// Qt's own parser reads it, a command payload read alike by ours and by Qt's.

#include "Discovery.h"
#include "RemoteWrites.h"
#include "Topics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mosquitto.h>

#include <gtest/gtest.h>

namespace {

using namespace kv9::mqtt;

// A parse error is recorded with EXPECT, since ASSERT can't be used in a function that returns a
// value. The test then goes on with an empty object, so the caller's own checks of the keys fail
// as well. A top level that is not an object gives an empty one too.
QJsonObject Parsed(const std::string &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return doc.object();
}

// Each pair of names goes through DefaultLineName first, and the topics are built from its answer,
// so this checks the two steps together: whatever the raw name holds, the line name must leave a
// valid topic.
TEST(TopicsForTheBroker, AreWhatTheLibraryTakesWhateverTheHostAndPortAreCalled)
{
    // The names carry what a topic can't: the wildcards + and #, a slash in the port, an embedded
    // NUL, control characters and bytes that are not UTF-8, down to both being empty. The NUL
    // needs the explicit length 3, or the string would end after the x.
    const std::pair<std::string, std::string> names[] = {
        {"plant-pc", "/dev/ttyUSB0"},      {"a+b#c d", "COM4"},
        {std::string("x\0y", 3), "p\x7f"}, {"车间\xc2\x85", "\xff\xfe"},
        {"\xed\xa0\x80", "\xef\xbf\xbf"},  {"", ""}};
    for (const auto &[host, port] : names) {
        const std::string line = DefaultLineName(host, port);
        for (const std::string &topic :
             {StatusTopic(line), StateTopic(line, 255), AvailabilityTopic(line, 1),
              SetTopic(line, 7, "sv_c"), ResultTopic(line, 7)}) {
            // The form with a length is used so that a NUL inside the topic would not hide the
            // rest of it. This check looks at wildcards and length; the encoding is a separate
            // check below.
            EXPECT_EQ(mosquitto_pub_topic_check2(topic.c_str(), topic.size()), MOSQ_ERR_SUCCESS)
                << topic;
            EXPECT_EQ(mosquitto_validate_utf8(topic.c_str(), int(topic.size())), MOSQ_ERR_SUCCESS)
                << topic;
        }
        // The filter is built without an address, so it needs a wildcard in that place. That makes
        // it a valid subscription, checked by the subscriber's rule and not the publisher's.
        const std::string filter = SetTopicFilter(line, "sv_c");
        EXPECT_EQ(mosquitto_sub_topic_check2(filter.c_str(), filter.size()), MOSQ_ERR_SUCCESS)
            << filter;
        // Starts as false because the call's return code is not looked at: an error then counts as
        // no match.
        bool matches = false;
        const std::string topic = SetTopic(line, 7, "sv_c");
        mosquitto_topic_matches_sub(filter.c_str(), topic.c_str(), &matches);
        EXPECT_TRUE(matches) << filter << " " << topic;
    }
}

TEST(DiscoveryForHomeAssistant, IsJsonWithTheKeysItNeeds)
{
    for (const auto &m : DiscoveryMessages("homeassistant", "车间 1", 12)) {
        EXPECT_EQ(mosquitto_pub_topic_check(m.Topic.c_str()), MOSQ_ERR_SUCCESS) << m.Topic;
        const QJsonObject o = Parsed(m.Payload);
        // A missing key reads as undefined, which is not a string, so this catches both an absent
        // key and one of the wrong type.
        for (const char *key : {"name", "unique_id", "state_topic", "availability_mode",
                                "value_template"})
            EXPECT_TRUE(o.value(QLatin1String(key)).isString()) << key << " in " << m.Payload;
        EXPECT_EQ(o.value(QStringLiteral("state_topic")).toString(),
                  QString::fromStdString(StateTopic("车间 1", 12)));
        // Home Assistant refuses a config with both forms of availability.
        EXPECT_FALSE(o.contains(QStringLiteral("availability_topic"))) << m.Payload;
        // The topics are gathered in the order of the array and compared as a list, so an extra,
        // missing or swapped entry fails.
        QStringList topics;
        for (const QJsonValue &a : o.value(QStringLiteral("availability")).toArray()) {
            topics << a.toObject().value(QStringLiteral("topic")).toString();
            EXPECT_EQ(a.toObject().value(QStringLiteral("payload_available")).toString(), "online");
            EXPECT_EQ(a.toObject().value(QStringLiteral("payload_not_available")).toString(),
                      "offline");
        }
        EXPECT_EQ(topics, (QStringList{QString::fromStdString(StatusTopic("车间 1")),
                                       QString::fromStdString(AvailabilityTopic("车间 1", 12))}));
        // With "all", Home Assistant takes the entity as available when both topics say online:
        // the line's status and the controller's own.
        EXPECT_EQ(o.value(QStringLiteral("availability_mode")).toString(), "all");
        const QJsonObject device = o.value(QStringLiteral("device")).toObject();
        // The first identifier must be the same for each message of this controller, which is what
        // joins its entities into one device.
        EXPECT_EQ(device.value(QStringLiteral("identifiers")).toArray().first().toString(),
                  QString::fromStdString(DiscoveryNodeId("车间 1", 12)));
    }
}

TEST(CommandResults, AreJsonWhateverTheIdHolds)
{
    CommandResult result;
    result.Id = "引号\" 反斜杠\\ \xf0\x9f\x98\x80";
    result.Name = "sv_c";
    // -0.5 has an exact binary form, so it can be compared with EXPECT_EQ after the trip through
    // text.
    result.Value = -0.5;
    result.End = CommandEnd::Refused;
    result.Code = 2;
    const QJsonObject o = Parsed(ResultJson(result));
    EXPECT_EQ(o.value(QStringLiteral("id")).toString().toStdString(), *result.Id);
    EXPECT_EQ(o.value(QStringLiteral("value")).toDouble(), -0.5);
    EXPECT_EQ(o.value(QStringLiteral("outcome")).toString(), QStringLiteral("refused"));
    EXPECT_EQ(o.value(QStringLiteral("code")).toInt(), 2);

    // The same result is used again with its optional parts emptied. An absent key would read as
    // undefined, for which isNull is false, so both keys must be written with a null.
    result.Id.reset();
    result.Value.reset();
    result.End = CommandEnd::NotSent;
    result.Reason = NotSent::BadPayload;
    const QJsonObject unsent = Parsed(ResultJson(result));
    EXPECT_TRUE(unsent.value(QStringLiteral("id")).isNull());
    EXPECT_TRUE(unsent.value(QStringLiteral("value")).isNull());
    EXPECT_EQ(unsent.value(QStringLiteral("reason")).toString(), QStringLiteral("bad_payload"));
}

TEST(CommandPayloads, ReadTheSameAsQtsParserReadsThem)
{
    for (const char *payload :
         {R"({"value": 150.0, "id": "any text"})", R"({"id":"\u00e9 \/","value":-1e-3})",
          R"( {"value":12345678901234567890} )", R"({"value":0.1,"id":"\ud83d\ude00"})"}) {
        const auto ours = ParseCommandPayload(payload);
        // ASSERT rather than EXPECT, as Value is dereferenced below.
        ASSERT_TRUE(ours) << payload << ": " << ours.Problem;
        const QJsonObject o = Parsed(payload);
        // The doubles are compared exactly: 0.1, for one, must be rounded to the same bits by both
        // parsers.
        EXPECT_EQ(ours.Value->Value, o.value(QStringLiteral("value")).toDouble()) << payload;
        if (o.contains(QStringLiteral("id"))) {
            EXPECT_EQ(QString::fromStdString(ours.Value->Id.value_or("")),
                      o.value(QStringLiteral("id")).toString())
                << payload;
        }
    }
}

} // namespace
