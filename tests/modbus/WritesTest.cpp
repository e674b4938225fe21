/*
 * Follows a value on its way to a register write. RegisterWordFromValue rounds it and checks that
 * it fits 16 bits; IssueWrite records the write as pending in a PanelState and returns either the
 * frame to send or the reason for not sending. Every IssueWrite test builds its own PanelState, so
 * no pending write leaks from one case to the next.
 */
#include "Writes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <optional>
#include <ostream>

namespace {

struct ConversionRow
{
    const char *name;
    double value;
    // Empty when the value fits no register. Zero could not signal that, because 0 is itself a
    // valid word, as the row for -0.5 shows.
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

// Rounding comes before the range check, which decides the edge rows: 65535.5 rounds to 65536 and
// is rejected, whereas -32768.5 rounds to the even -32768 and is kept. Negative results are stored
// in two's complement, so -10 becomes 65536 - 10 = 0xFFF6.
TEST_P(RegisterWord, RoundsHalfToEvenAndKeepsLow16Bits)
{
    EXPECT_EQ(kv9::RegisterWordFromValue(GetParam().value), GetParam().word);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Values whose rounded integer lies outside -32768..65535 used to be sent as their low 16 bits
// (70000 reached the controller as 4464); they do not fit a register and are not sent.
INSTANTIATE_TEST_SUITE_P(
    Values, RegisterWord,
    testing::Values(ConversionRow{"TwoAndAHalfToTwo", 2.5, 0x0002},
                    ConversionRow{"ThreeAndAHalfToFour", 3.5, 0x0004},
                    ConversionRow{"MinusHalfToZero", -0.5, 0x0000},
                    ConversionRow{"MinusOneAndAHalfToMinusTwo", -1.5, 0xFFFE},
                    ConversionRow{"MinusOne", -1.0, 0xFFFF},
                    ConversionRow{"MinusTen", -10.0, 0xFFF6},
                    ConversionRow{"Tenths6553_5", 6553.5, 6554},
                    ConversionRow{"JustBelowHalf", 2.4999999, 0x0002},
                    ConversionRow{"Top", 65535.0, 0xFFFF},
                    ConversionRow{"HalfBelowTopToEven", 65534.5, 0xFFFE},
                    ConversionRow{"HalfPastTopRoundsOut", 65535.5, std::nullopt},
                    ConversionRow{"TopPlusOne", 65536.0, std::nullopt},
                    ConversionRow{"Seventy000", 70000.0, std::nullopt},
                    ConversionRow{"Bottom", -32768.0, 0x8000},
                    ConversionRow{"HalfBelowBottomToEven", -32768.5, 0x8000},
                    ConversionRow{"JustPastHalfBelowBottom", -32768.5001, std::nullopt},
                    ConversionRow{"BottomMinusOne", -32769.0, std::nullopt},
                    ConversionRow{"Past64Bits", 1e19, std::nullopt},
                    ConversionRow{"NotANumber", std::nan(""), std::nullopt},
                    ConversionRow{"PlusInfinity", kInf, std::nullopt},
                    ConversionRow{"MinusInfinity", -kInf, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// The expected frame is address 1, function 06, register 0x0003 and value 0x0001, each high byte
// first, followed by the two CRC bytes over those six.
TEST(IssueWrite, FillsTheSlotAndSendsTheFrameForTheAddress)
{
    kv9::PanelState state;
    const kv9::WriteDecision d = kv9::IssueWrite(state, 3, 1.0, true, 1);
    EXPECT_TRUE(d.Send);
    EXPECT_EQ(state.WritePending, 1);
    EXPECT_EQ(state.WriteRegister, 3);
    EXPECT_EQ(d.Bytes, (kv9::Frame{0x01, 0x06, 0x00, 0x03, 0x00, 0x01, 0xB8, 0x0A}));
}

struct NotSentRow
{
    const char *name;
    double value;
    bool communicationOn;
    // Empty stands for having no valid slave address to send to.
    std::optional<std::uint8_t> address;
    kv9::NotSentReason reason;
};

class WriteNotSent : public testing::TestWithParam<NotSentRow>
{};

// Each reason keeps the write pending, so polling still waits for its expiry; a value that does
// not fit leaves the previous word in the slot.
TEST_P(WriteNotSent, StaysPendingAndSaysWhy)
{
    const NotSentRow row = GetParam();
    kv9::PanelState state;
    // Start values that no row would produce: 0x1234 shows whether the word was overwritten, and
    // the count of 2 shows whether issuing touched it.
    state.WriteValue = {0x12, 0x34};
    state.WritePendingTicks = 2;
    const kv9::WriteDecision d = kv9::IssueWrite(state, 40, row.value, row.communicationOn,
                                                 row.address);
    EXPECT_FALSE(d.Send);
    EXPECT_EQ(d.Reason, row.reason);
    EXPECT_EQ(state.WritePending, 1);
    EXPECT_EQ(state.WriteRegister, 40);
    EXPECT_EQ(state.WritePendingTicks, 2) << "issuing never resets the expiry count";
    // The rows that fit all write -5, which is 0xFFFB as a 16-bit word, hence 0xFF and 0xFB below.
    // A new row that fits must use -5 as well, or these expectations need to come from the row.
    const bool fits = row.reason != kv9::NotSentReason::OutOfRange;
    EXPECT_EQ(state.WriteValue.Hi, fits ? 0xFF : 0x12);
    EXPECT_EQ(state.WriteValue.Lo, fits ? 0xFB : 0x34);
}

// Each row breaks one condition and keeps the other two good, so the expected reason cannot depend
// on the order in which IssueWrite checks them.
INSTANTIATE_TEST_SUITE_P(
    Reasons, WriteNotSent,
    testing::Values(NotSentRow{"CommunicationOff", -5.0, false, 1,
                               kv9::NotSentReason::CommunicationOff},
                    NotSentRow{"NoSlaveAddress", -5.0, true, std::nullopt,
                               kv9::NotSentReason::InvalidAddress},
                    NotSentRow{"ValueTooLarge", 65536.0, true, 1, kv9::NotSentReason::OutOfRange},
                    NotSentRow{"ValueTooSmall", -32769.0, true, 1,
                               kv9::NotSentReason::OutOfRange},
                    NotSentRow{"ValuePast64Bits", 1e30, true, 1, kv9::NotSentReason::OutOfRange}),
    [](const auto &info) { return std::string(info.param.name); });

void PrintTo(const NotSentRow &row, std::ostream *os)
{
    *os << row.name;
}

} // namespace
