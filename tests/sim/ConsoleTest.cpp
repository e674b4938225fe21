/*
 * Runs lines of text through ParseConsoleCommand and ParseFaultSetting and compares the results
 * with tables of expected values. Both tests loop over rows, accepted and refused input side by
 * side, and trace the row's text so that a failure shows which input caused it. A row's expected
 * kind or mode decides which fields are compared, so the other columns of a refused row are only
 * fillers.
 */
#include "Console.h"

#include <gtest/gtest.h>

namespace kv9::sim {
namespace {

TEST(ConsoleTest, ParsesCommandsAndExplainsMistakes)
{
    using Kind = ConsoleCommand::Kind;
    struct Row
    {
        const char *Line;
        Kind What;
        // Compared only for Set and Get; the rows of other kinds hold 0 here.
        int Register;
        std::uint16_t Value;
        std::optional<int> Address = {};
    };
    // Registers 0 to 44 and addresses 1 to 247 are accepted, with refused rows just outside both
    // ranges. A value may be written signed or unsigned, from -32768 to 65535, and is kept as its
    // 16 bits: -5 becomes 65536 - 5 = 65531.
    const Row rows[] = {
        {"", Kind::Empty, 0, 0},
        {"   \r", Kind::Empty, 0, 0},
        {"set 12 75", Kind::Set, 12, 75},
        {"  set\t44   65535 \r", Kind::Set, 44, 65535},
        {"set 42 -5", Kind::Set, 42, 65531},
        {"set 0 -32768", Kind::Set, 0, 32768},
        {"get 3", Kind::Get, 3, 0},
        {"quit", Kind::Quit, 0, 0},
        {"help", Kind::Help, 0, 0},
        {"line", Kind::Line, 0, 0},
        {"line 16", Kind::Line, 0, 0, 16},
        {"fault crc:3", Kind::Fault, 0, 0},
        {"fault exception:write:4", Kind::Fault, 0, 0},
        // One number more in front names the controller.
        {"set 12 1 2", Kind::Set, 1, 2, 12},
        {"set 247 36 -1", Kind::Set, 36, 65535, 247},
        {"get 5 36", Kind::Get, 36, 0, 5},
        {"get 1 0", Kind::Get, 0, 0, 1},
        {"fault 5 silent", Kind::Fault, 0, 0, 5},
        {"fault 247 crc:3", Kind::Fault, 0, 0, 247},
        {"get 0 36", Kind::Invalid, 0, 0},
        {"get 248 36", Kind::Invalid, 0, 0},
        {"get 5 45", Kind::Invalid, 0, 0},
        {"get x 36", Kind::Invalid, 0, 0},
        {"set 12 1 2 3", Kind::Invalid, 0, 0},
        {"fault 0 silent", Kind::Invalid, 0, 0},
        {"fault 5 silent 6", Kind::Invalid, 0, 0},
        {"fault crc:3 5", Kind::Invalid, 0, 0},
        {"fault 5", Kind::Invalid, 0, 0},
        {"fault exception", Kind::Invalid, 0, 0},
        {"set 45 1", Kind::Invalid, 0, 0},
        {"set -1 1", Kind::Invalid, 0, 0},
        {"set 12 65536", Kind::Invalid, 0, 0},
        {"set 12 -32769", Kind::Invalid, 0, 0},
        {"set 12", Kind::Invalid, 0, 0},
        {"set 12 7.5", Kind::Invalid, 0, 0},
        {"get", Kind::Invalid, 0, 0},
        {"get x", Kind::Invalid, 0, 0},
        {"quit now", Kind::Invalid, 0, 0},
        {"line 0", Kind::Invalid, 0, 0},
        {"line 5 6", Kind::Invalid, 0, 0},
        {"line x", Kind::Invalid, 0, 0},
        {"fault", Kind::Invalid, 0, 0},
        {"fault crc:0", Kind::Invalid, 0, 0},
        {"dance", Kind::Invalid, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Line);
        const ConsoleCommand c = ParseConsoleCommand(row.Line);
        EXPECT_EQ(c.What, row.What);
        // An error text must be there exactly when the line is invalid. An empty line is a kind of
        // its own and carries no error.
        EXPECT_EQ(c.Error.empty(), row.What != Kind::Invalid);
        if (row.What != Kind::Invalid) {
            EXPECT_EQ(c.Address, row.Address);
        }
        if (row.What == Kind::Set || row.What == Kind::Get) {
            EXPECT_EQ(c.Register, row.Register);
        }
        if (row.What == Kind::Set) {
            EXPECT_EQ(c.Value, row.Value);
        }
    }
    // The table checks only the kind of a fault command, so its parsed mode is compared here, with
    // and without an address in front.
    EXPECT_EQ(ParseConsoleCommand("fault crc:3").Mode, (FaultMode{FaultKind::Crc, 3}));
    EXPECT_EQ(ParseConsoleCommand("fault exception:write:4").Mode,
              (FaultMode{FaultKind::ExceptionWrite, 4}));
    EXPECT_EQ(ParseConsoleCommand("fault 5 exception:write:4").Mode,
              (FaultMode{FaultKind::ExceptionWrite, 4}));
}

TEST(FaultSettingTest, AnAddressInFrontNamesOneController)
{
    struct Row
    {
        const char *Text;
        std::optional<int> Address;
        std::optional<FaultMode> Mode; // nothing: refused
    };
    // A leading number is an address only if a valid mode follows the colon: "12:crc:3" is crc:3
    // for address 12, while "5:" and "silent:5" are refused.
    const Row rows[] = {
        {"silent", std::nullopt, FaultMode{FaultKind::Silent, 0}},
        {"crc:3", std::nullopt, FaultMode{FaultKind::Crc, 3}},
        {"exception:read:4", std::nullopt, FaultMode{FaultKind::ExceptionRead, 4}},
        {"5:silent", 5, FaultMode{FaultKind::Silent, 0}},
        {"12:crc:3", 12, FaultMode{FaultKind::Crc, 3}},
        {"247:exception:both", 247, FaultMode{FaultKind::ExceptionBoth, 2}},
        {"1:delay:250", 1, FaultMode{FaultKind::Delay, 250}},
        {"0:silent", std::nullopt, std::nullopt},
        {"248:silent", std::nullopt, std::nullopt},
        {"5:", std::nullopt, std::nullopt},
        {"5:bogus", std::nullopt, std::nullopt},
        {"5", std::nullopt, std::nullopt},
        {":silent", std::nullopt, std::nullopt},
        {"silent:5", std::nullopt, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Text);
        const auto setting = ParseFaultSetting(row.Text);
        // This must stop the test on a mismatch, because row.Mode is dereferenced below whenever a
        // setting was parsed.
        ASSERT_EQ(setting.has_value(), row.Mode.has_value());
        if (setting) {
            EXPECT_EQ(setting->Address, row.Address);
            EXPECT_EQ(setting->Mode, *row.Mode);
        }
    }
}

} // namespace
} // namespace kv9::sim
