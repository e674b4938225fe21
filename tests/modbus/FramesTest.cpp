#include "Frames.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <utility>

namespace {

struct FrameRow
{
    const char *name;
    kv9::Frame built;
    kv9::Frame expected;
};

// The worked frames at slave address 1, byte for byte; the zero bytes are part of the frame.
const FrameRow kFrames[] = {
    {"ReadBlock0", kv9::BuildReadRequest(1, 0, 10), {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}},
    {"ReadBlock10", kv9::BuildReadRequest(1, 10, 10), {0x01, 0x03, 0x00, 0x0A, 0x00, 0x0A, 0xE5, 0xCF}},
    {"ReadBlock20", kv9::BuildReadRequest(1, 20, 10), {0x01, 0x03, 0x00, 0x14, 0x00, 0x0A, 0x85, 0xC9}},
    {"ReadBlock35", kv9::BuildReadRequest(1, 35, 10), {0x01, 0x03, 0x00, 0x23, 0x00, 0x0A, 0x34, 0x07}},
    {"WriteRunBitSet", kv9::BuildWriteRequest(1, 3, 0x00, 0x01), {0x01, 0x06, 0x00, 0x03, 0x00, 0x01, 0xB8, 0x0A}},
    {"WriteRunBitClear", kv9::BuildWriteRequest(1, 3, 0x00, 0x00), {0x01, 0x06, 0x00, 0x03, 0x00, 0x00, 0x79, 0xCA}},
};

class WorkedFrame : public testing::TestWithParam<FrameRow>
{};

TEST_P(WorkedFrame, IsBuiltByteForByte)
{
    EXPECT_EQ(GetParam().built, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(AtAddress1, WorkedFrame, testing::ValuesIn(kFrames),
                         [](const auto &info) { return std::string(info.param.name); });

struct AddressRow
{
    const char *name;
    const char *text;
    std::optional<std::uint8_t> address;
};

void PrintTo(const AddressRow &row, std::ostream *os)
{
    *os << "'" << row.text << "'";
}

class AddressFromText : public testing::TestWithParam<AddressRow>
{};

// Only a leading number of 1 to 255 is a slave address. The box used to keep the low byte of any
// number, so "300" talked to slave 44 and an empty box to address 0, the broadcast every slave
// obeys; such texts now put nothing on the line.
TEST_P(AddressFromText, IsTheLeadingNumberWhenItNamesASlave)
{
    EXPECT_EQ(kv9::SlaveAddressFromText(GetParam().text), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(
    AddressBox, AddressFromText,
    testing::ValuesIn(std::vector<AddressRow>{
        {"One", "1", 0x01},           {"Top", "255", 0xFF},
        {"Empty", "", std::nullopt},  {"Letters", "abc", std::nullopt},
        {"SignAlone", "-", std::nullopt}, {"Blanks", "   ", std::nullopt},
        {"DollarAlone", "$", std::nullopt}, {"Broadcast", "0", std::nullopt},
        {"OnePastTop", "256", std::nullopt}, {"ThreeHundred", "300", std::nullopt},
        {"MinusOne", "-1", std::nullopt}, {"MinusTwelve", "-12", std::nullopt},
        {"TrailingLetters", "12ab", 0x0C}, {"SignDroppedBeforeLetters", "-12ab", 0x0C},
        {"LeadingBlank", " 7", 0x07},  {"TrailingBlank", "7 ", 0x07},
        {"Decimal", "1.5", 0x01},      {"DollarHex", "$1F", 0x1F},
        {"XHex", "x1f", 0x1F},         {"ZeroXHex", "0x10", 0x10},
        {"TenNines", "9999999999", std::nullopt}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReplyCrc, MatchesOnlyTheCrcOfTheBytesBeforeIt)
{
    kv9::Frame frame = kv9::BuildReadRequest(1, 0, 10);
    EXPECT_TRUE(kv9::CrcMatches(frame.data(), 6));
    std::swap(frame[6], frame[7]);
    EXPECT_FALSE(kv9::CrcMatches(frame.data(), 6)) << "the low-order byte goes first";
}

} // namespace
