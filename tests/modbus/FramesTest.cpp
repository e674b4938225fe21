#include "Frames.h"

#include <gtest/gtest.h>

#include <iomanip>

namespace {

struct FrameRow
{
    const char *name;
    kv9::Frame built;
    kv9::Frame expected;
};

void PrintTo(const FrameRow &row, std::ostream *os)
{
    *os << row.name << ':' << std::hex << std::uppercase << std::setfill('0');
    for (const std::uint8_t byte : row.expected)
        *os << ' ' << std::setw(2) << int(byte);
    *os << std::dec;
}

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
    const char *text;
    std::uint8_t address;
};

void PrintTo(const AddressRow &row, std::ostream *os)
{
    *os << '"' << row.text << "\" gives address " << int(row.address);
}

class AddressFromText : public testing::TestWithParam<AddressRow>
{};

TEST_P(AddressFromText, KeepsLowByteOfLeadingNumber)
{
    EXPECT_EQ(kv9::SlaveAddressFromText(GetParam().text), GetParam().address)
        << "text '" << GetParam().text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    AddressBox, AddressFromText,
    testing::ValuesIn(std::vector<AddressRow>{
        {"1", 0x01}, {"255", 0xFF}, {"", 0x00}, {"abc", 0x00}, {"-", 0x00}, {"   ", 0x00},
        {"$", 0x00}, {"0", 0x00}, {"256", 0x00}, {"300", 0x2C}, {"-1", 0xFF}, {"-12", 0xF4},
        {"12ab", 0x0C}, {"-12ab", 0x0C}, {" 7", 0x07}, {"7 ", 0x07}, {"1.5", 0x01},
        {"$1F", 0x1F}, {"x1f", 0x1F}, {"0x10", 0x10}, {"9999999999", 0xFF}}));

TEST(WorkedFrame, AddressZeroGoesOutUnchanged)
{
    const kv9::Frame frame = kv9::BuildReadRequest(kv9::SlaveAddressFromText("256"), 0, 10);
    EXPECT_EQ(frame[0], 0x00);
    EXPECT_EQ(frame.size(), 8u);
}

} // namespace
