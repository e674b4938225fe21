/*
 * Tests several simulated controllers sharing one serial line: how their address list is parsed,
 * what their registers hold at the start, and how one request affects the line and the
 * controllers. Each table row builds a fresh bus, sets fault modes, serves a single raw frame,
 * then compares the outcome, the bytes to be sent and chosen registers. Expected read replies are
 * built from ControllerRegisters, whose values have a test of their own. The last test compares a
 * bus of one controller with a plant model stepped beside it.
 */
#include "Bus.h"

#include "SimHarness.h"

#include <gtest/gtest.h>

#include <tuple>

namespace kv9::sim {
namespace {

using test::ToHex;
using test::WithCrc;
using Kind = Bus::Served::Kind;

// Addresses run from 1 to 247 and come back in ascending order: "12,1-3" gives 1, 2, 3, 12. One
// bad piece refuses the whole text, and so does an address named twice, even through a range, as 2
// is in "1-3,2".
TEST(SlaveListTest, TakesAddressesAndRangesEachOnce)
{
    struct Row
    {
        const char *Text;
        std::optional<std::vector<std::uint8_t>> Addresses;
    };
    const Row rows[] = {
        {"1", std::vector<std::uint8_t>{1}},
        {"247", std::vector<std::uint8_t>{247}},
        {"1-4", std::vector<std::uint8_t>{1, 2, 3, 4}},
        {"12,1-3", std::vector<std::uint8_t>{1, 2, 3, 12}},
        {"5-5,7", std::vector<std::uint8_t>{5, 7}},
        {"0", std::nullopt},
        {"248", std::nullopt},
        {"1-248", std::nullopt},
        {"4-2", std::nullopt},
        {"1-3,2", std::nullopt},
        {"3,3", std::nullopt},
        {"", std::nullopt},
        {"1,", std::nullopt},
        {",1", std::nullopt},
        {"1-", std::nullopt},
        {"-1", std::nullopt},
        {"1 2", std::nullopt},
        {"a", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Text);
        EXPECT_EQ(ParseSlaveList(row.Text), row.Addresses);
    }
}

TEST(ControllerRegistersTest, OnlySvAndAl1ShowTheAddress)
{
    EXPECT_EQ(ControllerRegisters(1), DefaultRegisters);
    for (const int address : {2, 5, 247}) {
        SCOPED_TRACE(address);
        const RegisterFile r = ControllerRegisters(address);
        // Address 1 starts at 600 and each further address adds 10, so address 5 gives 640 and 247
        // gives 3060.
        EXPECT_EQ(r[Reg::Sv], 590 + 10 * address);
        // Al1 moves by the same amount as Sv, so the distance between them stays that of the
        // defaults.
        EXPECT_EQ(r[Reg::Al1] - r[Reg::Sv], DefaultRegisters[Reg::Al1] - DefaultRegisters[Reg::Sv]);
        for (int reg = 0; reg < RegisterCount; ++reg) {
            if (reg != Reg::Sv && reg != Reg::Al1) {
                EXPECT_EQ(r[reg], DefaultRegisters[reg]) << "register " << reg;
            }
        }
    }
}

// The reply of the controller at `address`, as it starts, to a read of ten registers; the reply
// may carry another address.
std::string ReadReply(std::uint8_t address, int start, std::optional<std::uint8_t> shown = {})
{
    const RegisterFile r = ControllerRegisters(address);
    // Function 3, then the count of data bytes: ten registers of two bytes make 20.
    Bytes reply{shown.value_or(address), 0x03, 20};
    for (int k = start; k < start + 10; ++k) {
        // The high byte goes first: 600 is 0x0258 and is sent as 02 58.
        reply.push_back(static_cast<std::uint8_t>(r[k] >> 8));
        reply.push_back(static_cast<std::uint8_t>(r[k] & 0xFF));
    }
    // The CRC is computed over the address shown, so a reply carrying a wrong address still has a
    // valid checksum.
    return ToHex(WithCrc(reply));
}

struct RegisterAfter
{
    int Address;
    int Register;
    std::uint16_t Value;
};

struct BusRow
{
    const char *Name;
    // Each address must be 1, 2 or 7 and each mode a text ParseFaultMode accepts, because the test
    // uses both results without checking them.
    std::vector<std::pair<int, const char *>> Modes; // address, mode
    Bytes Request;
    // Kept apart from Reply: a silent controller counts as Replied although nothing goes on the
    // line.
    Kind What;
    std::string Reply; // what goes on the line, "" for nothing
    std::vector<RegisterAfter> After;
};

void PrintTo(const BusRow &row, std::ostream *os)
{
    *os << row.Name;
}

class BusTest : public ::testing::TestWithParam<BusRow>
{
};

// Three controllers at 1, 2 and 7: SV 600, 610 and 660 as they start.
TEST_P(BusTest, EachRequestIsServedByTheControllerItNamesOnly)
{
    const BusRow &row = GetParam();
    // Given out of order, so that First() returning address 1 shows it picks the lowest address,
    // not the first one given.
    const std::uint8_t addresses[] = {7, 1, 2};
    Bus bus(addresses, 7);
    ASSERT_EQ(bus.Error(), "");
    ASSERT_EQ(bus.First().Address(), 1);
    for (const auto &[address, mode] : row.Modes)
        bus.Find(address)->Faults().SetMode(*ParseFaultMode(mode));

    const auto before = Clock::now();
    const Bus::Served served = bus.Serve(row.Request);
    // libmodbus sleeps its response timeout before some exception replies; the line must not.
    EXPECT_LT(Clock::now() - before, Millis{250});
    EXPECT_EQ(served.What, row.What);
    // A plan may hold several emissions; they are joined here, so a row checks the bytes but not
    // how they are split.
    Bytes sent;
    for (const Emission &emission : served.Plan.Sends)
        sent.insert(sent.end(), emission.Data.begin(), emission.Data.end());
    EXPECT_EQ(ToHex(sent), row.Reply);
    if (row.What == Kind::Replied || row.What == Kind::Refused) {
        ASSERT_NE(served.By, nullptr);
        // The server is known by the address in the request, not the one in the reply: with
        // "addr:9" the reply shows 9 but By is still controller 2.
        EXPECT_EQ(served.By->Address(), row.Request[0]);
    }
    EXPECT_EQ(bus.Find(3), nullptr);
    for (const RegisterAfter &after : row.After) {
        EXPECT_EQ(bus.Find(after.Address)->Get(after.Register), after.Value)
            << "register " << after.Register << " at " << after.Address;
    }
}

Bytes BadCrc(Bytes frame)
{
    // One flipped bit in the last CRC byte spoils the checksum while address, function and data
    // stay valid, so only the CRC can be the reason for ignoring the frame.
    frame.back() ^= 0x01;
    return frame;
}

// An accepted write is answered with a copy of the request. An exception reply sets the top bit of
// the function and adds a code: 0x06 becomes 0x86, 0x2B becomes 0xAB. Refused is expected where a
// fault mode turns the write down; illegal requests count as Replied, though they too get an
// exception.
INSTANTIATE_TEST_SUITE_P(
    Frames, BusTest,
    ::testing::Values(
        BusRow{"ReadAnsweredWithItsOwnValues",
               {},
               test::ReadRequest(2, 35),
               Kind::Replied,
               ReadReply(2, 35),
               {}},
        BusRow{"AnotherControllersReadWithItsOwn",
               {},
               test::ReadRequest(7, 35),
               Kind::Replied,
               ReadReply(7, 35),
               {}},
        BusRow{
            "AddressNobodyServesGetsNothing", {}, test::ReadRequest(3, 0), Kind::Ignored, "", {}},
        BusRow{"BadCrcGetsNothing", {}, BadCrc(test::ReadRequest(2, 0)), Kind::Ignored, "", {}},
        BusRow{"WriteTakesEffectThereOnly",
               {},
               test::WriteRequest(2, Reg::Sv, 700),
               Kind::Replied,
               ToHex(test::WriteRequest(2, Reg::Sv, 700)),
               {{1, Reg::Sv, 600}, {2, Reg::Sv, 700}, {7, Reg::Sv, 660}}},
        BusRow{"RefusedByItsOwnMode",
               {{7, "exception:write"}},
               test::WriteRequest(7, Reg::Sv, 700),
               Kind::Refused,
               ToHex(WithCrc({7, 0x86, 0x02})),
               {{7, Reg::Sv, 660}}},
        BusRow{"NotRefusedByAnotherControllersMode",
               {{7, "exception:write"}},
               test::WriteRequest(2, Reg::Sv, 700),
               Kind::Replied,
               ToHex(test::WriteRequest(2, Reg::Sv, 700)),
               {{2, Reg::Sv, 700}}},
        BusRow{"SilentControllerStillWrites",
               {{2, "silent"}},
               test::WriteRequest(2, Reg::Sv, 700),
               Kind::Replied,
               "",
               {{2, Reg::Sv, 700}}},
        BusRow{"ReplyFaultOfItsOwn",
               {{1, "crc"}, {2, "addr:9"}},
               test::ReadRequest(2, 35),
               Kind::Replied,
               ReadReply(2, 35, 9),
               {}},
        BusRow{"BroadcastTakenByAllAnsweredByNone",
               {},
               test::WriteRequest(0, Reg::Sv, 700),
               Kind::Broadcast,
               "",
               {{1, Reg::Sv, 700}, {2, Reg::Sv, 700}, {7, Reg::Sv, 700}}},
        BusRow{"BroadcastLeftAloneWhereWritesAreRefused",
               {{2, "exception:write"}},
               test::WriteRequest(0, Reg::Sv, 700),
               Kind::Broadcast,
               "",
               {{1, Reg::Sv, 700}, {2, Reg::Sv, 610}, {7, Reg::Sv, 700}}},
        BusRow{"UnknownFunctionIsIllegal",
               {},
               WithCrc({2, 0x2B, 0x0E, 0x01, 0x00}),
               Kind::Replied,
               ToHex(WithCrc({2, 0xAB, 0x01})),
               {}},
        BusRow{"ReadOfNoRegistersIsAnIllegalValue",
               {},
               WithCrc({2, 0x03, 0x00, 0x00, 0x00, 0x00}),
               Kind::Replied,
               ToHex(WithCrc({2, 0x83, 0x03})),
               {}}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(BusSeedTest, ASingleControllerIsSeededAsAlways)
{
    // The plant model takes the seed itself and the fault modes the next one.
    const std::uint8_t one[] = {4};
    Bus bus(one, 11);
    PlantModel model(11);
    RegisterFile expected = ControllerRegisters(4);
    // Starts from the same registers and takes the same single step of 0.1 as the bus, so every
    // register must match exactly.
    model.Step(expected, 0.1);
    bus.Step(0.1);
    for (int reg = 0; reg < RegisterCount; ++reg)
        EXPECT_EQ(bus.First().Get(reg), expected[reg]) << "register " << reg;
}

} // namespace
} // namespace kv9::sim
