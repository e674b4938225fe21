#include "TextToInt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace {

struct Row
{
    std::string text;
    std::int32_t value;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Row.
void PrintTo(const Row &row, std::ostream *os)
{
    *os << '"' << row.text << "\" gives " << row.value;
}

class TextToIntRule : public testing::TestWithParam<Row>
{};

TEST_P(TextToIntRule, GivesLeadingNumber)
{
    EXPECT_EQ(kv9::TextToInt(GetParam().text), GetParam().value) << "text '" << GetParam().text << "'";
}

// The limit is checked before a digit is added, so the last accepted digit can still wrap:
// 214748364 may take an 8 and become INT32_MIN, while 429496729 is already above the limit and the
// final 5 of "4294967295" is left out.
INSTANTIATE_TEST_SUITE_P(
    Table, TextToIntRule,
    testing::ValuesIn(std::vector<Row>{
        // empty and non-numeric texts
        {"", 0}, {"abc", 0}, {"-", 0}, {"+", 0}, {"   ", 0}, {"$", 0}, {"0x", 0}, {"--1", 0},
        // plain numbers, blanks and signs
        {"1", 1}, {"255", 255}, {"256", 256}, {"300", 300}, {"19200", 19200}, {"+5", 5},
        {"-1", -1}, {"-12", -12}, {" 7", 7}, {"   -7", -7}, {"7 ", 7}, {"- 7", 0},
        // reading stops early: value so far, sign dropped
        {"12ab", 12}, {"-12ab", 12}, {"1.5", 1}, {"-1.5", 1}, {"-7 ", 7},
        // hexadecimal prefixes
        {"$1F", 31}, {"x1f", 31}, {"X1F", 31}, {"0x10", 16}, {"0X10", 16}, {"-$10", -16},
        {"$fg", 15}, {"-$fg", 15},
        // decimal limit: the digit after a value above 214748364 is not taken
        {"999999999", 999999999}, {"9999999999", 999999999}, {"-9999999999", 999999999},
        {"2147483647", 2147483647}, {"2147483648", INT32_MIN}, {"-2147483648", INT32_MIN},
        {"2147483649", -2147483647}, {"4294967295", 429496729}, {"214748365", 214748365},
        {"2147483650", 214748365}, {"21474836490", -2147483647},
        // hexadecimal limit: the digit after a value above 0x0FFFFFFF is not taken
        {"$FFFFFFFF", -1}, {"$7FFFFFFF", 0x7FFFFFFF}, {"-$1", -1}, {"$100000000", 0x10000000},
        {"$FFFFFFFFF", -1}, {"0x0FFFFFFF0", static_cast<std::int32_t>(0xFFFFFFF0u)},
    }));

struct BaudRow
{
    const char *name;
    std::string text;
    // Empty means the text is no usable rate.
    std::optional<std::uint32_t> rate;
};

void PrintTo(const BaudRow &row, std::ostream *os)
{
    *os << row.name;
}

class BaudRateText : public testing::TestWithParam<BaudRow>
{};

TEST_P(BaudRateText, IsARateOnlyWithinTheLineLimits)
{
    EXPECT_EQ(kv9::BaudRateFromText(GetParam().text), GetParam().rate)
        << "text '" << GetParam().text << "'";
}

// "$4B00" is 4 * 4096 + 11 * 256 = 19200. Names become test names, so they must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, BaudRateText,
    testing::ValuesIn(std::vector<BaudRow>{
        {"ListItem", "19200", 19200u},
        {"Lowest", "300", 300u},
        {"BelowLowest", "299", std::nullopt},
        {"Highest", "4000000", 4'000'000u},
        {"AboveHighest", "4000001", std::nullopt},
        {"FirstDigitOfNineteenThousand", "1", std::nullopt},
        {"Zero", "0", std::nullopt},
        {"Empty", "", std::nullopt},
        {"Letters", "fast", std::nullopt},
        {"Negative", "-9600", std::nullopt},
        {"NegativeBeyondTwoToThe31", "-2147483648", std::nullopt},
        {"Absurd", "99999999999", std::nullopt},
        {"TrailingWordsAreIgnored", "38400 baud", 38400u},
        {"Hexadecimal", "$4B00", 19200u},
    }),
    [](const testing::TestParamInfo<BaudRow> &info) { return std::string(info.param.name); });

} // namespace
