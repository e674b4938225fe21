/*
 * Checks CSV writing and parsing, and the rows the history writes as CSV. Tables of fields and
 * numbers go through the writer, are compared with the exact text expected, and are then read back
 * by the parser, so both directions must agree. Malformed text has to be refused with a reason.
 * The history tests build one sample from invented registers and one link event, then hold the
 * fields against the header. The tests share no state, so their order does not matter.
 */
#include "Csv.h"
#include "Display.h"
#include "HistoryRow.h"
#include "IsoTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <ostream>

namespace {

struct FieldCase
{
    // Becomes part of the test's name, so it must be unique in its table and made of letters,
    // digits or underscores, as GoogleTest requires.
    const char *name;
    const char *text;
    // The exact output, outer quotes included. A quote inside is doubled, so a lone quote comes
    // out as four: two around it and two for itself.
    const char *written;
};

// GoogleTest finds this by argument type and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const FieldCase &row, std::ostream *os)
{
    *os << row.name;
}

class CsvFieldQuoting : public testing::TestWithParam<FieldCase>
{
};

TEST_P(CsvFieldQuoting, WritesAndReadsBack)
{
    const FieldCase &c = GetParam();
    EXPECT_EQ(kv9::CsvField(c.text), c.written);

    std::string csv;
    // The second field shows that the first ended where it should: a comma or line feed that
    // escaped its quotes would change the number of fields or records.
    kv9::AppendCsvRecord(csv, {c.text, "x"});
    std::string error;
    const auto records = kv9::ParseCsv(csv, &error);
    ASSERT_TRUE(records) << error;
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ((*records)[0], (std::vector<std::string>{c.text, "x"}));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CsvFieldQuoting,
    testing::Values(FieldCase{"Plain", "pv_c", "pv_c"}, FieldCase{"Empty", "", ""},
                    FieldCase{"Comma", "a,b", "\"a,b\""},
                    FieldCase{"Quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
                    FieldCase{"LineFeed", "two\nlines", "\"two\nlines\""},
                    FieldCase{"CarriageReturn", "a\r\nb", "\"a\r\nb\""},
                    FieldCase{"LeadingBlank", " lost", "\" lost\""},
                    FieldCase{"Chinese", "通讯中断", "通讯中断"},
                    FieldCase{"OnlyQuote", "\"", "\"\"\"\""}),
    [](const testing::TestParamInfo<FieldCase> &info) { return info.param.name; });

struct NumberCase
{
    const char *name;
    double value;
    // Empty for a value that has no number to write, here NaN and infinity.
    const char *text;
};

void PrintTo(const NumberCase &row, std::ostream *os)
{
    *os << row.name;
}

class CsvNumberText : public testing::TestWithParam<NumberCase>
{
};

TEST_P(CsvNumberText, IsShortestWithPointAndReadsBackExactly)
{
    const NumberCase &c = GetParam();
    EXPECT_EQ(kv9::CsvNumber(c.value), c.text);
    // Empty text is skipped because ParseCsvNumber refuses it.
    if (*c.text) {
        const auto back = kv9::ParseCsvNumber(c.text);
        ASSERT_TRUE(back);
        // Exact equality is intended, with no tolerance. Negative zero passes too: it is written
        // as 0, and 0.0 == -0.0.
        EXPECT_EQ(*back, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, CsvNumberText,
    testing::Values(NumberCase{"Tenths", 253 / 10.0, "25.3"},
                    NumberCase{"Hundredths", 1234 / 100.0, "12.34"},
                    NumberCase{"SmallHundredths", 5 / 100.0, "0.05"},
                    NumberCase{"LargestTenths", 65535 / 10.0, "6553.5"},
                    NumberCase{"Whole", 65535.0, "65535"}, NumberCase{"Zero", 0.0, "0"},
                    NumberCase{"NegativeZero", -0.0, "0"},
                    NumberCase{"Negative", -12.5, "-12.5"},
                    NumberCase{"NaN", std::numeric_limits<double>::quiet_NaN(), ""},
                    NumberCase{"Infinity", std::numeric_limits<double>::infinity(), ""}),
    [](const testing::TestParamInfo<NumberCase> &info) { return info.param.name; });

TEST(CsvNumber, RefusesWhatIsNotExactlyANumber)
{
    // Blanks at either end, a decimal comma and trailing letters are refused, so a number's text
    // must match from its first character to its last.
    for (const char *bad : {"", " 25.3", "25.3 ", "25,3", "25.3x", "x", "1e", "--1"})
        EXPECT_FALSE(kv9::ParseCsvNumber(bad)) << bad;
}

struct BadCsv
{
    const char *name;
    const char *text;
};

void PrintTo(const BadCsv &row, std::ostream *os)
{
    *os << row.name;
}

class CsvMalformed : public testing::TestWithParam<BadCsv>
{
};

TEST_P(CsvMalformed, IsRefusedWithAReason)
{
    std::string error;
    EXPECT_FALSE(kv9::ParseCsv(GetParam().text, &error));
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Bad, CsvMalformed,
    testing::Values(BadCsv{"Unterminated", "a,\"b\n"}, BadCsv{"QuoteInsidePlain", "a,b\"c\n"},
                    BadCsv{"TextAfterQuote", "\"a\"b,c\n"}, BadCsv{"LoneCarriageReturn", "a\rb\n"}),
    [](const testing::TestParamInfo<BadCsv> &info) { return info.param.name; });

TEST(CsvParse, ReadsRecordsWithEmptyFieldsAndBothLineEndings)
{
    // The last record has no line ending and must still be read. The lone comma in the second is
    // two empty fields, not none.
    const auto records = kv9::ParseCsv("a,,c\r\n,\n\"x,y\",z");
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ((*records)[0], (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ((*records)[1], (std::vector<std::string>{"", ""}));
    EXPECT_EQ((*records)[2], (std::vector<std::string>{"x,y", "z"}));
}

// The history's CSV: every field under the header that names it, found by name, so that a field
// written under its neighbour's header cannot pass.
std::size_t Field(const std::vector<std::string> &header, const char *name)
{
    const auto at = std::find(header.begin(), header.end(), name);
    EXPECT_NE(at, header.end()) << name;
    return std::size_t(at - header.begin());
}

TEST(HistoryCsv, ASampleFillsEveryColumnUnderItsNameAndLeavesLinkEmpty)
{
    std::array<std::int32_t, kv9::PanelState::RegisterCount> r{};
    for (std::size_t k = 0; k < r.size(); ++k)
        r[k] = int(300 + 11 * k);
    // The formula would give 333 here and 443 in register 13. These two are set by hand for the
    // running and alarm_bits columns: 0x0105 is 256 + 5 = 261.
    r[3] = 1;
    r[13] = 0x0105;
    const kv9::HistoryRow row = kv9::BuildHistoryRow(1'797'243'330'250, 2, kv9::ComputeDisplay(r), 42);
    // 480 minutes east of UTC: the row's 10:15:30.250 UTC is written as 18:15:30.250+08:00.
    const kv9::FixedOffsetZone zone(480);
    const std::vector<std::string> header = kv9::HistoryCsvHeader();
    const std::vector<std::string> fields = kv9::HistoryCsvSample(row, zone);
    // Checked before any lookup, because an index found in the header is then used on the fields.
    ASSERT_EQ(fields.size(), header.size());
    ASSERT_EQ(header.size(), kv9::HistoryColumns.size() + 1);
    EXPECT_EQ(header.front(), "time");
    EXPECT_EQ(header.back(), "link");
    EXPECT_EQ(fields[Field(header, "time")], "2026-12-14T18:15:30.250+08:00");
    EXPECT_EQ(fields[Field(header, "address")], "42");
    EXPECT_EQ(fields[Field(header, "block")], "2");
    EXPECT_EQ(fields[Field(header, "running")], "1");
    EXPECT_EQ(fields[Field(header, "alarm_bits")], "261");
    EXPECT_EQ(fields[Field(header, "link")], "");
    for (std::size_t v = 0; v < kv9::HvRealCount; ++v) {
        const char *name = kv9::HistoryColumns[kv9::HistoryFirstValueColumn + v].Name.data();
        // Text that does not parse gives an empty result, which equals no value, so it fails here
        // as well.
        EXPECT_EQ(kv9::ParseCsvNumber(fields[Field(header, name)]), row.Values[v]) << name;
    }
}

TEST(HistoryCsv, ALinkEventHasItsTimeAddressAndStateAlone)
{
    const kv9::FixedOffsetZone zone(0);
    const std::vector<std::string> header = kv9::HistoryCsvHeader();
    for (const bool up : {false, true}) {
        const std::vector<std::string> fields = kv9::HistoryCsvLink(1'000, 247, up, zone);
        ASSERT_EQ(fields.size(), header.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::string &name = header[i];
            // 1'000 ms is one second after the epoch, and a zone of 0 is written as +00:00.
            // Columns other than these three must stay empty.
            const std::string want = name == "time"      ? "1970-01-01T00:00:01.000+00:00"
                                     : name == "address" ? "247"
                                     : name == "link"    ? (up ? "back" : "lost")
                                                         : "";
            EXPECT_EQ(fields[i], want) << name;
        }
    }
}

} // namespace
