/*
 * Compares the JSON for a controller's state and link with whole expected strings, so key order
 * and number format count as much as the values. The named writes are then followed the other way
 * round: name to register word, through the display computation into a history row, and back out
 * under the same name. Both paths start from a zeroed register image in which the test sets only
 * what it needs.
 */
#include "Commands.h"
#include "StateJson.h"
#include "Writes.h"

#include <gtest/gtest.h>

namespace {

using Registers = std::array<std::int32_t, kv9::PanelState::RegisterCount>;

TEST(StateJson, NamesEveryValueByItsHistoryColumnWithWhatTheDisplayShows)
{
    Registers r{};
    r[0] = 1234;   // input 12.34
    r[3] = 1;      // running
    r[4] = 805;    // max output 80.5 %
    r[13] = 0x0111; // PWER, TEMP MAX, CUUR SHO
    r[35] = 1502;  // PV 150.2
    r[41] = 7;     // I 7
    const kv9::HistoryRow row = kv9::BuildHistoryRow(0, 3, kv9::ComputeDisplay(r), 7);
    // Zero registers print as a bare 0, 80.5 gets no padding and running is a number, not true.
    // alarm_bits is the register in decimal: 0x0111 = 256 + 16 + 1 = 273, one bit for each of the
    // three names listed.
    EXPECT_EQ(kv9::StateJson("2026-12-15T10:00:00.500+08:00", 7, row),
              "{\"time\":\"2026-12-15T10:00:00.500+08:00\",\"address\":7,\"link\":\"ok\","
              "\"values\":{\"input\":12.34,\"output_pct\":0,\"temperature_c\":0,\"pv_c\":150.2,"
              "\"sv_c\":0,\"al1_c\":0,\"p\":0,\"i\":7,\"d\":0,\"max_output_pct\":80.5,"
              "\"min_output_pct\":0,\"current_r_a\":0,\"current_s_a\":0,\"current_t_a\":0,"
              "\"voltage_v\":0,\"gauge_full_scale_v\":0,\"running\":1,\"alarm_bits\":273},"
              "\"alarms\":[\"PWER\",\"TEMP MAX\",\"CUUR SHO\"]}");
}

TEST(StateJson, ALinkLostOrBackCarriesNoValues)
{
    EXPECT_EQ(kv9::LinkJson("2026-12-15T10:00:00.000Z", 1, false),
              "{\"time\":\"2026-12-15T10:00:00.000Z\",\"address\":1,\"link\":\"lost\"}");
    EXPECT_EQ(kv9::LinkJson("2026-12-15T10:00:00.000Z", 12, true),
              "{\"time\":\"2026-12-15T10:00:00.000Z\",\"address\":12,\"link\":\"ok\"}");
}

TEST(StateJson, StringsAreEscaped)
{
    EXPECT_EQ(kv9::JsonString("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
    EXPECT_EQ(kv9::JsonString("温度"), "\"温度\"");
}

// What a named write sends comes back, once read, as the same value under the same name: the
// register and the factor are the ones the display divides by.
TEST(NamedWrites, AValueWrittenByNameReadsBackUnderThatName)
{
    const std::pair<const char *, double> rows[] = {
        {"input", 12.34}, {"max_output_pct", 80.5}, {"min_output_pct", 10.2}, {"running", 1},
        {"sv_c", 150.0},  {"al1_c", 99.9},          {"p", 12.5},            {"i", 240},
        {"d", 60}};
    // A name added to NamedWrites without a row here fails at this point.
    ASSERT_EQ(std::size(rows), kv9::NamedWrites.size());
    for (const auto &[name, value] : rows) {
        const auto write = kv9::NamedWriteFor(name);
        ASSERT_TRUE(write) << name;
        // For input, 12.34 has to become the word 1234, which the first test shows displayed as
        // 12.34.
        const auto word = kv9::RegisterWordFromValue(value * write->Factor);
        ASSERT_TRUE(word) << name;
        Registers r{};
        r[write->Register] = *word;
        const kv9::HistoryRow row = kv9::BuildHistoryRow(0, 0, kv9::ComputeDisplay(r), 1);
        // Column 0 doubles as "not found", so no writable name may sit in the first history
        // column.
        std::size_t column = 0;
        for (std::size_t c = 0; c < kv9::HistoryColumns.size(); ++c) {
            if (kv9::HistoryColumns[c].Name == name)
                column = c;
        }
        ASSERT_NE(column, 0u) << name;
        // Running is a flag of the row; the other values are in Values, counted from
        // HistoryFirstValueColumn.
        const double shown = column == kv9::HistoryRunningColumn
                                 ? (row.Running ? 1.0 : 0.0)
                                 : row.Values[column - kv9::HistoryFirstValueColumn];
        EXPECT_DOUBLE_EQ(shown, value) << name;
    }
    EXPECT_EQ(kv9::NamedWriteFor("sv_c")->Register, 36);
    EXPECT_FALSE(kv9::NamedWriteFor("pv_c")) << "read-only values have no write";
    EXPECT_FALSE(kv9::NamedWriteFor("SV_C"));
}

} // namespace
