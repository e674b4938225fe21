/*
 * Checks the path of a write that arrives over MQTT, from the configured list of allowed names to
 * the JSON that reports how it ended. ParseMqttWrites turns the list into table entries,
 * ParseCommandPayload reads the value and an optional id, and DecideCommand combines both with the
 * state of the line into either a command to issue or a result that says why not. For an issued
 * command, ResultOf merges it with the engine's outcome, and ResultJson writes both kinds of
 * result. Most cases are table rows, so a new rule usually needs just a new row.
 */
#include "RemoteWrites.h"
#include "Writes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace kv9::mqtt;

// Keeps the order and any repeats, so comparing the result also checks how the parser orders
// entries and drops duplicates.
std::vector<std::string> Names(const std::vector<kv9::NamedWrite> &writes)
{
    std::vector<std::string> names;
    for (const auto &w : writes)
        names.emplace_back(w.Name);
    return names;
}

TEST(MqttWrites, TakesTheNamesSetKnowsInTheOrderGiven)
{
    const auto writes = ParseMqttWrites("sv_c,running");
    ASSERT_TRUE(writes) << writes.Problem;
    EXPECT_EQ(Names(*writes.Value), (std::vector<std::string>{"sv_c", "running"}));
    // The factor scales a value to the register's unit: 150.0 for sv_c is written as 1500.
    EXPECT_EQ((*writes.Value)[0].Register, 36);
    EXPECT_EQ((*writes.Value)[0].Factor, 10.0);

    // Spaces and tabs around a name are ignored, and a repeated name counts once at its first
    // position.
    const auto spaced = ParseMqttWrites(" p , i,\td ,p");
    ASSERT_TRUE(spaced) << spaced.Problem;
    EXPECT_EQ(Names(*spaced.Value), (std::vector<std::string>{"p", "i", "d"}));

    // The list is built from the table itself, so a newly added write is covered without touching
    // this test. Two entries with the same name would fail the size check, because the parser
    // drops repeats.
    std::string all;
    for (const auto &w : kv9::NamedWrites)
        all += std::string(all.empty() ? "" : ",") + std::string(w.Name);
    const auto every = ParseMqttWrites(all);
    ASSERT_TRUE(every);
    EXPECT_EQ(every.Value->size(), kv9::NamedWrites.size());
}

TEST(MqttWrites, AnUnknownOrEmptyNameIsRefusedWithTheNamesThatExist)
{
    // One bad entry refuses the whole list, even next to a valid name. An empty list and an empty
    // entry at either end count as bad, names are case-sensitive, and a semicolon doesn't separate
    // them.
    for (const char *list : {"sv_c,pv_c", "", "sv_c,", ",sv_c", "SV_C", "sv_c;running"}) {
        const auto writes = ParseMqttWrites(list);
        EXPECT_FALSE(writes) << list;
        EXPECT_NE(writes.Problem.find("--mqtt-writes 的名称"), std::string::npos) << writes.Problem;
        EXPECT_NE(writes.Problem.find("input、max_output_pct"), std::string::npos)
            << writes.Problem;
    }
    // The offending entry is quoted, so it can be found in a long list.
    EXPECT_NE(ParseMqttWrites("sv_c,pv_c").Problem.find("“pv_c”"), std::string::npos);
}

struct PayloadRow
{
    const char *name;
    std::string payload;
    bool ok;
    double value;
    // An absent id and an empty one are different: nullopt when the payload has none, "" when it
    // was given as an empty string.
    std::optional<std::string> id;
};

// The expected value for numbers too large for a double; HUGE_VAL is positive infinity with IEEE
// arithmetic.
const double kInf = HUGE_VAL;

// Numbers follow the JSON grammar, so +150, 0150, .5 and 0x10 are refused. Overflow is still a
// number: 0.5e309 is above the largest double, about 1.8e308, and reads as infinity, to be refused
// later as out of range rather than as malformed. Ids are decoded to UTF-8, a surrogate pair
// becoming one four-byte character, while control characters are refused both raw and escaped.
// Unknown or repeated members are refused too. The NulInside row passes its length explicitly, as
// the string would otherwise end at "15" and be valid.
const PayloadRow kPayloads[] = {
    {"Integer", "150", true, 150, std::nullopt},
    {"Decimal", "150.5", true, 150.5, std::nullopt},
    {"Negative", "-12.25", true, -12.25, std::nullopt},
    {"Exponent", "1.5E2", true, 150, std::nullopt},
    {"NegativeExponent", "15e-1", true, 1.5, std::nullopt},
    {"Zero", "0", true, 0, std::nullopt},
    {"Blanks", " \t150\r\n", true, 150, std::nullopt},
    {"TooLargeIsInfinite", "1e400", true, kInf, std::nullopt},
    {"TooLargeNegative", "-2e999", true, -kInf, std::nullopt},
    {"LongTooLarge", "0.5e309", true, kInf, std::nullopt},
    {"TooSmallIsZero", "1e-400", true, 0, std::nullopt},
    {"ObjectValueOnly", "{\"value\": 150.0}", true, 150, std::nullopt},
    {"ObjectWithId", "{\"value\":150.0,\"id\":\"any text\"}", true, 150, "any text"},
    {"IdFirst", "{ \"id\" : \"a\" , \"value\" : -3 }", true, -3, "a"},
    {"IdEscapes", R"({"value":1,"id":"q\"b\\s\/\u00e9\u6e29\ud83d\ude00"})", true, 1,
     "q\"b\\s/\xc3\xa9\xe6\xb8\xa9\xf0\x9f\x98\x80"},
    {"IdUtf8", "{\"value\":1,\"id\":\"操作员 7\"}", true, 1, "操作员 7"},
    {"EmptyId", "{\"value\":1,\"id\":\"\"}", true, 1, ""},
    {"Empty", "", false, 0, std::nullopt},
    {"Blank", "  ", false, 0, std::nullopt},
    {"Text", "hot", false, 0, std::nullopt},
    {"Plus", "+150", false, 0, std::nullopt},
    {"LeadingZero", "0150", false, 0, std::nullopt},
    {"CommaDecimal", "150,5", false, 0, std::nullopt},
    {"TrailingPoint", "150.", false, 0, std::nullopt},
    {"LeadingPoint", ".5", false, 0, std::nullopt},
    {"BareExponent", "1e", false, 0, std::nullopt},
    {"Hex", "0x10", false, 0, std::nullopt},
    {"Infinity", "inf", false, 0, std::nullopt},
    {"NaN", "nan", false, 0, std::nullopt},
    {"Trailing", "150 C", false, 0, std::nullopt},
    {"QuotedNumber", "\"150\"", false, 0, std::nullopt},
    {"NulInside", std::string("15\0", 3), false, 0, std::nullopt},
    {"EmptyObject", "{}", false, 0, std::nullopt},
    {"ObjectNoValue", "{\"id\":\"a\"}", false, 0, std::nullopt},
    {"ValueAsString", "{\"value\":\"150\"}", false, 0, std::nullopt},
    {"ValueNull", "{\"value\":null}", false, 0, std::nullopt},
    {"IdNumber", "{\"value\":1,\"id\":7}", false, 0, std::nullopt},
    {"OtherMember", "{\"value\":1,\"source\":\"x\"}", false, 0, std::nullopt},
    {"TwoValues", "{\"value\":1,\"value\":2}", false, 0, std::nullopt},
    {"TwoIds", "{\"value\":1,\"id\":\"a\",\"id\":\"b\"}", false, 0, std::nullopt},
    {"TrailingComma", "{\"value\":1,}", false, 0, std::nullopt},
    {"Unclosed", "{\"value\":1", false, 0, std::nullopt},
    {"AfterObject", "{\"value\":1} x", false, 0, std::nullopt},
    {"TwoObjects", "{\"value\":1}{\"value\":2}", false, 0, std::nullopt},
    {"SingleQuotes", "{'value':1}", false, 0, std::nullopt},
    {"UnquotedKey", "{value:1}", false, 0, std::nullopt},
    {"NoColon", "{\"value\" 1}", false, 0, std::nullopt},
    {"ControlInId", "{\"value\":1,\"id\":\"a\tb\"}", false, 0, std::nullopt},
    {"EscapedControlInId", "{\"value\":1,\"id\":\"a\\nb\"}", false, 0, std::nullopt},
    {"LoneHighSurrogate", R"({"value":1,"id":"\ud83d"})", false, 0, std::nullopt},
    {"LoneLowSurrogate", R"({"value":1,"id":"\ude00"})", false, 0, std::nullopt},
    {"BadEscape", R"({"value":1,"id":"\x"})", false, 0, std::nullopt},
    {"ShortUnicodeEscape", R"({"value":1,"id":"\u12"})", false, 0, std::nullopt},
    {"BrokenUtf8Id", "{\"value\":1,\"id\":\"\xff\"}", false, 0, std::nullopt},
    {"UnterminatedId", "{\"value\":1,\"id\":\"abc", false, 0, std::nullopt},
    {"Array", "[150]", false, 0, std::nullopt},
    {"NestedValue", "{\"value\":{\"v\":1}}", false, 0, std::nullopt},
};

class PayloadTable : public testing::TestWithParam<PayloadRow>
{
};

TEST_P(PayloadTable, IsANumberOrTheValueObjectAndNothingElse)
{
    const PayloadRow &row = GetParam();
    const auto payload = ParseCommandPayload(row.payload);
    // An assertion, because the lines below dereference the value.
    ASSERT_EQ(bool(payload), row.ok) << payload.Problem;
    if (row.ok) {
        // Exact comparison is intended: infinity equals itself, while a tolerance check would
        // subtract two infinities and get NaN.
        EXPECT_EQ(payload.Value->Value, row.value);
        EXPECT_EQ(payload.Value->Id, row.id);
    } else {
        EXPECT_FALSE(payload.Problem.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PayloadTable, testing::ValuesIn(kPayloads),
                         [](const auto &info) { return std::string(info.param.name); });

// The tokens appear as "reason" in the result JSON, so changing one breaks whoever reads those
// results.
TEST(NotSentTokens, AreStableSnakeCaseAndDistinct)
{
    const std::pair<NotSent, const char *> rows[] = {
        {NotSent::NameNotAllowed, "name_not_allowed"},
        {NotSent::BadPayload, "bad_payload"},
        {NotSent::ValueOutOfRange, "value_out_of_range"},
        {NotSent::PortClosed, "port_closed"},
        {NotSent::ControllerOffline, "controller_offline"},
        {NotSent::CommunicationOff, "communication_off"},
        {NotSent::InvalidAddress, "invalid_address"},
        {NotSent::Busy, "busy"},
    };
    for (const auto &[reason, token] : rows)
        EXPECT_EQ(NotSentToken(reason), token);

    // None means the engine has no reason to report, so there must be no token either.
    EXPECT_EQ(NotSentFrom(kv9::NotSentReason::None), std::nullopt);
    EXPECT_EQ(NotSentFrom(kv9::NotSentReason::PortClosed), NotSent::PortClosed);
    // The two enums name this reason differently, so the mapping can't rely on matching names.
    EXPECT_EQ(NotSentFrom(kv9::NotSentReason::OutOfRange), NotSent::ValueOutOfRange);
    EXPECT_EQ(NotSentFrom(kv9::NotSentReason::CommunicationOff), NotSent::CommunicationOff);
    EXPECT_EQ(NotSentFrom(kv9::NotSentReason::InvalidAddress), NotSent::InvalidAddress);
}

struct DecisionRow
{
    const char *name;
    const char *writeName;
    std::string payload;
    LineSituation situation;
    const char *result; // the result JSON, or "" when the write is issued
    // Compared only for issued writes; the refused rows just hold 0.
    std::uint16_t word;
};

// The port is open and the controller is online, in that order, as the PortClosed and
// ControllerOffline rows show.
constexpr LineSituation kUp{true, true};

// The word is the value times the write's factor, rounded with halves to even: 0.25 for sv_c gives
// 2.5 and then 2, and -0.1 gives -1, stored as 0xFFFF. The range spans signed and unsigned words,
// from -32768 to 65535, so 6553.5 just fits as 65535 while 6553.6 would need 65536. A refusal
// still repeats the id and value if the payload could be read; an infinite value is written as
// null, since JSON has no number for it.
const DecisionRow kDecisions[] = {
    {"IssuedScaled", "sv_c", "150.0", kUp, "", 1500},
    {"IssuedHalvesToEven", "sv_c", "0.25", kUp, "", 2},
    {"IssuedNegativeAsTwosComplement", "sv_c", "-0.1", kUp, "", 0xFFFF},
    {"IssuedLowestWord", "i", "-32768", kUp, "", 0x8000},
    {"IssuedHighestWord", "sv_c", "6553.5", kUp, "", 65535},
    {"IssuedObject", "running", "{\"value\":1,\"id\":\"r1\"}", kUp, "", 1},
    {"NameNotAllowed", "p", "{\"value\":1,\"id\":\"x\"}", kUp,
     R"({"id":"x","name":"p","value":1,"outcome":"not_sent","reason":"name_not_allowed"})", 0},
    {"NameNotAllowedBeatsBadPayload", "pv_c", "hot", kUp,
     R"({"id":null,"name":"pv_c","value":null,"outcome":"not_sent","reason":"name_not_allowed"})",
     0},
    {"BadPayload", "sv_c", "hot", kUp,
     R"({"id":null,"name":"sv_c","value":null,"outcome":"not_sent","reason":"bad_payload"})", 0},
    {"AboveRangeAfterScaling", "sv_c", "6553.6", kUp,
     R"({"id":null,"name":"sv_c","value":6553.6,"outcome":"not_sent","reason":"value_out_of_range"})",
     0},
    {"BelowRange", "i", "{\"value\":-32769,\"id\":\"low\"}", kUp,
     R"({"id":"low","name":"i","value":-32769,"outcome":"not_sent","reason":"value_out_of_range"})",
     0},
    {"InfiniteOutOfRange", "sv_c", "1e400", kUp,
     R"({"id":null,"name":"sv_c","value":null,"outcome":"not_sent","reason":"value_out_of_range"})",
     0},
    {"RangeBeatsClosedPort",
     "sv_c",
     "1e6",
     {false, false},
     R"({"id":null,"name":"sv_c","value":1000000,"outcome":"not_sent","reason":"value_out_of_range"})",
     0},
    {"PortClosed",
     "sv_c",
     "150",
     {false, true},
     R"({"id":null,"name":"sv_c","value":150,"outcome":"not_sent","reason":"port_closed"})",
     0},
    {"PortClosedBeatsOffline",
     "sv_c",
     "150",
     {false, false},
     R"({"id":null,"name":"sv_c","value":150,"outcome":"not_sent","reason":"port_closed"})",
     0},
    {"ControllerOffline",
     "running",
     "{\"id\":\"z\",\"value\":0}",
     {true, false},
     R"({"id":"z","name":"running","value":0,"outcome":"not_sent","reason":"controller_offline"})",
     0},
};

class DecisionTable : public testing::TestWithParam<DecisionRow>
{
};

// The rows also fix which reason wins when several apply: the name comes first, then the payload,
// the range, the port and last the controller. A value that can never fit is therefore reported as
// such even while the port is closed.
TEST_P(DecisionTable, IssuesOnlyAnAllowedFittingValueToAReachableController)
{
    const DecisionRow &row = GetParam();
    // p is a name the parser knows but is left out here, so its row is refused for not being
    // allowed rather than for being unknown.
    const std::vector<kv9::NamedWrite> allowed = *ParseMqttWrites("sv_c,running,i").Value;
    const CommandDecision decision =
        DecideCommand(allowed, 9, row.writeName, row.payload, row.situation);
    if (*row.result) {
        EXPECT_FALSE(decision.Issue);
        EXPECT_EQ(ResultJson(decision.Result), row.result);
        return;
    }
    // The result is printed on failure because it holds the reason why nothing was issued.
    ASSERT_TRUE(decision.Issue) << ResultJson(decision.Result);
    EXPECT_EQ(decision.Issue->Address, 9);
    EXPECT_EQ(decision.Issue->Write.Name, row.writeName);
    EXPECT_EQ(decision.Issue->Write.Register, kv9::NamedWriteFor(row.writeName)->Register);
    EXPECT_EQ(decision.Issue->Word, row.word);
    // Recomputes the word from the value and factor in the command with the engine's conversion.
    // If the two rounded differently, the register would get another number than the one decided
    // here.
    EXPECT_EQ(decision.Issue->Word,
              *kv9::RegisterWordFromValue(decision.Issue->Value * decision.Issue->Write.Factor))
        << "the engine's own rule must give the same word";
}

INSTANTIATE_TEST_SUITE_P(Rows, DecisionTable, testing::ValuesIn(kDecisions),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CommandResults, TellHowTheEnginesWriteEnded)
{
    // The quotes in the id check that it is escaped again when the result is written; the word
    // 1505 is 150.5 times ten.
    const RemoteCommand command{4, *kv9::NamedWriteFor("sv_c"), 150.5, 1505, "job \"7\""};
    struct Row
    {
        kv9::WriteOutcome outcome;
        const char *json;
    };
    // The outcome repeats the register and word, followed by the refusal code and the reason for
    // not sending. The code shows up only for a refused write and the reason only for one not
    // sent; a confirmed or unanswered write has neither.
    const Row rows[] = {
        {{kv9::WriteEnd::Confirmed, 36, 1505, 0, kv9::NotSentReason::None},
         R"({"id":"job \"7\"","name":"sv_c","value":150.5,"outcome":"confirmed"})"},
        {{kv9::WriteEnd::Refused, 36, 1505, 3, kv9::NotSentReason::None},
         R"({"id":"job \"7\"","name":"sv_c","value":150.5,"outcome":"refused","code":3})"},
        {{kv9::WriteEnd::NoAnswer, 36, 1505, 0, kv9::NotSentReason::None},
         R"({"id":"job \"7\"","name":"sv_c","value":150.5,"outcome":"no_answer"})"},
        {{kv9::WriteEnd::NotSent, 36, 1505, 0, kv9::NotSentReason::PortClosed},
         R"({"id":"job \"7\"","name":"sv_c","value":150.5,"outcome":"not_sent","reason":"port_closed"})"},
        {{kv9::WriteEnd::NotSent, 36, 1505, 0, kv9::NotSentReason::CommunicationOff},
         R"({"id":"job \"7\"","name":"sv_c","value":150.5,"outcome":"not_sent","reason":"communication_off"})"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ResultJson(ResultOf(command, row.outcome)), row.json);
}

} // namespace
