#include "Csv.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace {

struct FieldCase
{
    const char *name;
    const char *text;
    const char *written;
};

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
    if (*c.text) {
        const auto back = kv9::ParseCsvNumber(c.text);
        ASSERT_TRUE(back);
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
    const auto records = kv9::ParseCsv("a,,c\r\n,\n\"x,y\",z");
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ((*records)[0], (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ((*records)[1], (std::vector<std::string>{"", ""}));
    EXPECT_EQ((*records)[2], (std::vector<std::string>{"x,y", "z"}));
}

} // namespace
