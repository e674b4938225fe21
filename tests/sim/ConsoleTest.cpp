/*
 * Checks how one line typed at the simulator's console becomes a ConsoleCommand, including blanks,
 * tabs, a trailing carriage return and wrong input. Each row gives a line and the expected
 * outcome; the modes carried by fault commands are compared separately at the end.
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
        // Compared for Set and Get only; in other rows the 0 is a filler.
        int Register;
        // Holds the 16-bit pattern, so -5 is expected as 65536 - 5 = 65531. Input from -32768 to
        // 65535 is accepted, and one step beyond either end is refused.
        std::uint16_t Value;
    };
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
        {"fault crc:3", Kind::Fault, 0, 0},
        {"fault exception:write:4", Kind::Fault, 0, 0},
        {"fault exception", Kind::Invalid, 0, 0},
        {"set 45 1", Kind::Invalid, 0, 0},
        {"set -1 1", Kind::Invalid, 0, 0},
        {"set 12 65536", Kind::Invalid, 0, 0},
        {"set 12 -32769", Kind::Invalid, 0, 0},
        {"set 12", Kind::Invalid, 0, 0},
        {"set 12 1 2", Kind::Invalid, 0, 0},
        {"set 12 7.5", Kind::Invalid, 0, 0},
        {"get", Kind::Invalid, 0, 0},
        {"get x", Kind::Invalid, 0, 0},
        {"quit now", Kind::Invalid, 0, 0},
        {"fault", Kind::Invalid, 0, 0},
        {"fault crc:0", Kind::Invalid, 0, 0},
        {"dance", Kind::Invalid, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Line);
        const ConsoleCommand c = ParseConsoleCommand(row.Line);
        EXPECT_EQ(c.What, row.What);
        // An error text must be there exactly when the command is invalid.
        EXPECT_EQ(c.Error.empty(), row.What != Kind::Invalid);
        if (row.What == Kind::Set || row.What == Kind::Get) {
            EXPECT_EQ(c.Register, row.Register);
        }
        if (row.What == Kind::Set) {
            EXPECT_EQ(c.Value, row.Value);
        }
    }
    EXPECT_EQ(ParseConsoleCommand("fault crc:3").Mode, (FaultMode{FaultKind::Crc, 3}));
    EXPECT_EQ(ParseConsoleCommand("fault exception:write:4").Mode,
              (FaultMode{FaultKind::ExceptionWrite, 4}));
}

} // namespace
} // namespace kv9::sim
