#include "Writes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <optional>

namespace {

struct ConversionRow
{
    const char *name;
    double value;
    std::optional<std::uint16_t> word;
};

void PrintTo(const ConversionRow &row, std::ostream *os)
{
    *os << row.name << ": " << std::setprecision(12) << row.value << " -> ";
    if (row.word)
        *os << *row.word;
    else
        *os << "nothing written";
}

class RegisterWord : public testing::TestWithParam<ConversionRow>
{};

TEST_P(RegisterWord, RoundsHalfToEvenAndKeepsLow16Bits)
{
    EXPECT_EQ(kv9::RegisterWordFromValue(GetParam().value), GetParam().word);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Values, RegisterWord,
    testing::Values(ConversionRow{"TwoAndAHalfToTwo", 2.5, 0x0002},
                    ConversionRow{"ThreeAndAHalfToFour", 3.5, 0x0004},
                    ConversionRow{"MinusHalfToZero", -0.5, 0x0000},
                    ConversionRow{"MinusOneAndAHalfToMinusTwo", -1.5, 0xFFFE},
                    ConversionRow{"MinusOne", -1.0, 0xFFFF},
                    ConversionRow{"MinusTen", -10.0, 0xFFF6},
                    ConversionRow{"HalfPastTopWrapsToZero", 65535.5, 0x0000},
                    ConversionRow{"TopPlusOneWraps", 65536.0, 0x0000},
                    ConversionRow{"Seventy000Wraps", 70000.0, 0x1170},
                    ConversionRow{"Tenths6553_5", 6553.5, 6554},
                    ConversionRow{"JustBelowHalf", 2.4999999, 0x0002},
                    ConversionRow{"LargestInt64", 9223372036854774784.0, 0xFC00},
                    ConversionRow{"SmallestInt64", -9223372036854775808.0, 0x0000},
                    ConversionRow{"Past64BitsUp", 1e19, std::nullopt},
                    ConversionRow{"Past64BitsDown", -1e19, std::nullopt},
                    ConversionRow{"TwoToThe63", 9223372036854775808.0, std::nullopt},
                    ConversionRow{"NotANumber", std::nan(""), std::nullopt},
                    ConversionRow{"PlusInfinity", kInf, std::nullopt},
                    ConversionRow{"MinusInfinity", -kInf, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IssueWrite, FillsTheSlotAndSendsOnlyWithCommunicationOn)
{
    kv9::PanelState state;
    EXPECT_TRUE(kv9::IssueWrite(state, 3, 1.0, true));
    EXPECT_EQ(state.WritePending, 1);
    EXPECT_EQ(state.WriteRegister, 3);
    const kv9::Frame frame = kv9::WriteRequestFrame(state, 1);
    EXPECT_EQ(frame, (kv9::Frame{0x01, 0x06, 0x00, 0x03, 0x00, 0x01, 0xB8, 0x0A}));

    EXPECT_FALSE(kv9::IssueWrite(state, 42, -5.0, false));
    EXPECT_EQ(state.WriteValue.Hi, 0xFF);
    EXPECT_EQ(state.WriteValue.Lo, 0xFB);
}

TEST(IssueWrite, UnconvertibleValueStopsAfterTheRegisterAndKeepsTheOldWord)
{
    kv9::PanelState state;
    kv9::IssueWrite(state, 36, 123.0, true);
    state.WritePending = 0;
    state.WritePendingTicks = 2;
    EXPECT_FALSE(kv9::IssueWrite(state, 40, 1e30, true));
    EXPECT_EQ(state.WritePending, 1);
    EXPECT_EQ(state.WriteRegister, 40);
    EXPECT_EQ(state.WriteValue.Hi, 0);
    EXPECT_EQ(state.WriteValue.Lo, 123);
    EXPECT_EQ(state.WritePendingTicks, 2) << "issuing never resets the expiry count";
}

} // namespace
