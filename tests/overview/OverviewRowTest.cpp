/*
 * Checks how a controller's register image becomes one overview row and how that row is then
 * written for the operator. The first tests fill a register array and four block read times, send
 * them through MakeOverviewRow and look at the row's optional fields. The later ones give values
 * straight to the text and colour functions, or to OverviewCellOf, which yields a cell's text and
 * tooltip. A value that is not known stays nullopt in the row and turns into a dash in the text.
 * The current time and the decimal separator are passed in, so no result depends on a clock or a
 * locale.
 */
#include "OverviewRow.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using kv9::ControllerLink;
using kv9::OverviewColumn;
using kv9::OverviewRow;
using ReadAt = std::array<std::optional<std::int64_t>, 4>;

// A controller that is running with three lamps lit, PV 150.2, SV 150.0, output 45.5 %.
kv9::RegisterArray SampleRegisters()
{
    // The registers set here lie in blocks 0, 1 and 3 and the rest stay zero. Measured values are
    // stored in tenths, so 455 stands for 45.5; 0x0111 sets bits 0, 4 and 8.
    kv9::RegisterArray r{};
    r[3] = 1;
    r[11] = 455;
    r[13] = 0x0111;
    r[35] = 1502;
    r[36] = 1500;
    return r;
}

// Fills in what the register tests do not vary: address, name, an online link, two counts and not
// being shown. With the default time a block read at 1'000 is 9'000 ms old.
OverviewRow RowFor(const kv9::RegisterArray &r, const ReadAt &readAt, std::int64_t now = 10'000)
{
    kv9::OverviewCounts counts;
    counts.ReplyMedianMs = 42;
    counts.BadReplies = 3;
    return kv9::MakeOverviewRow(7, "炉 1", r, readAt, ControllerLink::Online, counts, false, now);
}

// Which blocks were read, and which of the row's values must then be present.
struct KnownRow
{
    const char *name;
    std::array<bool, 4> read; // blocks 0..3
    bool pv, sv, output, running, alarms;
};

void PrintTo(const KnownRow &row, std::ostream *os)
{
    *os << row.name;
}

// None, each block alone, then all four, so a value that relied on a wrong block would turn up in
// a row of its own.
const KnownRow kKnown[] = {
    {"NothingRead", {false, false, false, false}, false, false, false, false, false},
    {"Block0AloneGivesTheRunState", {true, false, false, false}, false, false, false, true, false},
    {"Block1GivesOutputAndAlarms", {false, true, false, false}, false, false, true, false, true},
    {"Block2HoldsNoneOfTheColumns", {false, false, true, false}, false, false, false, false, false},
    {"Block3GivesPvAndSv", {false, false, false, true}, true, true, false, false, false},
    {"AllFour", {true, true, true, true}, true, true, true, true, true},
};

class OverviewValueKnown : public testing::TestWithParam<KnownRow>
{
};

// A value is shown only once the block holding it came from this controller: the register image
// holds zeros (or another controller's values) for blocks never read.
TEST_P(OverviewValueKnown, OnlyOnceItsBlockWasRead)
{
    const KnownRow &c = GetParam();
    // The four times start as nullopt, which means that the block was not read.
    ReadAt readAt;
    for (std::size_t block = 0; block < 4; ++block) {
        if (c.read[block])
            readAt[block] = 1'000;
    }
    const OverviewRow row = RowFor(SampleRegisters(), readAt);
    EXPECT_EQ(row.Pv.has_value(), c.pv);
    EXPECT_EQ(row.Sv.has_value(), c.sv);
    EXPECT_EQ(row.Output.has_value(), c.output);
    EXPECT_EQ(row.Running.has_value(), c.running);
    EXPECT_EQ(row.AlarmBits.has_value(), c.alarms);
    // The fallback is the expected value, so these lines pass when the value is absent and check
    // the number when it is present. Presence itself was settled above.
    EXPECT_DOUBLE_EQ(row.Pv.value_or(150.2), 150.2);
    EXPECT_DOUBLE_EQ(row.Sv.value_or(150.0), 150.0);
    EXPECT_DOUBLE_EQ(row.Output.value_or(45.5), 45.5);
    EXPECT_TRUE(row.Running.value_or(true));
    EXPECT_EQ(row.AlarmBits.value_or(0x0111), 0x0111);
}

// The lambda names each test after its row. gtest needs these names to be unique and free of
// blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Blocks, OverviewValueKnown, testing::ValuesIn(kKnown),
                         [](const auto &info) { return std::string(info.param.name); });

// One register is set and the rest are zero. All five results are listed, so a register that
// leaked into another column would fail too.
struct ScaledRow
{
    const char *name;
    std::size_t reg;
    std::int32_t value;
    double pv, sv, output;
    bool running;
    std::uint16_t alarms;
};

void PrintTo(const ScaledRow &row, std::ostream *os)
{
    *os << row.name;
}

// Bit 0 alone decides running: 2 is stopped, 0xFFFF runs. The alarm word keeps its low nine bits,
// so 0xFE00 masked with 0x01FF leaves 0.
const ScaledRow kScaled[] = {
    {"PvInTenths", 35, 1234, 123.4, 0, 0, false, 0},
    // Registers are words: what a controller means as -1 the panel shows as 6553.5.
    {"PvAsTheWordTheDisplayShows", 35, 65535, 6553.5, 0, 0, false, 0},
    {"SvInTenths", 36, 999, 0, 99.9, 0, false, 0},
    {"OutputInTenths", 11, 1000, 0, 0, 100.0, false, 0},
    {"RunningIsBit0", 3, 1, 0, 0, 0, true, 0},
    {"Bit1AloneIsStopped", 3, 2, 0, 0, 0, false, 0},
    {"RunningWithOtherBits", 3, 0xFFFF, 0, 0, 0, true, 0},
    {"AlarmLampOne", 13, 1, 0, 0, 0, false, 0x0001},
    {"AlarmLampNine", 13, 0x0100, 0, 0, 0, false, 0x0100},
    // Only the nine lamps count.
    {"AlarmBitsPastTheLampsDropped", 13, 0xFE00, 0, 0, 0, false, 0},
};

class OverviewScaling : public testing::TestWithParam<ScaledRow>
{
};

TEST_P(OverviewScaling, IsTheDisplays)
{
    const ScaledRow &c = GetParam();
    kv9::RegisterArray r{};
    r[c.reg] = c.value;
    // A read time of 0 is a real time and not a missing one, so every value is present and value()
    // below does not throw.
    const OverviewRow row = RowFor(r, {0, 0, 0, 0});
    EXPECT_DOUBLE_EQ(row.Pv.value(), c.pv);
    EXPECT_DOUBLE_EQ(row.Sv.value(), c.sv);
    EXPECT_DOUBLE_EQ(row.Output.value(), c.output);
    EXPECT_EQ(row.Running.value(), c.running);
    EXPECT_EQ(row.AlarmBits.value(), c.alarms);
}

INSTANTIATE_TEST_SUITE_P(Registers, OverviewScaling, testing::ValuesIn(kScaled),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(OverviewAge, IsTheOldestBlocksOnceAllFourWereRead)
{
    // Block 1 is the oldest, read at 6'000: 10'000 - 6'000 = 4'000. In the next line it is block
    // 3, which gives 7'000. Newer blocks do not shorten the age.
    EXPECT_EQ(RowFor({}, {9'000, 6'000, 9'500, 8'000}, 10'000).AgeMs, 4'000);
    EXPECT_EQ(RowFor({}, {9'000, 9'500, 9'900, 3'000}, 10'000).AgeMs, 7'000);
    // One unread block leaves the row without an age, however fresh the others are.
    EXPECT_EQ(RowFor({}, {9'000, 6'000, {}, 8'000}, 10'000).AgeMs, std::nullopt);
}

TEST(OverviewRowFields, AreCarriedAsGiven)
{
    kv9::OverviewCounts counts;
    counts.Requests = 40;
    counts.Replies = 31;
    counts.BadReplies = 5;
    counts.NoReplies = 4;
    counts.ReplyWorstMs = 88;
    // Empty registers and times, to show that the fields carried over do not depend on anything
    // having been read.
    const OverviewRow row =
        kv9::MakeOverviewRow(247, "泵站", {}, {}, ControllerLink::Offline, counts, true, 0);
    EXPECT_EQ(row.Address, 247);
    EXPECT_EQ(row.Name, "泵站");
    EXPECT_EQ(row.Online, ControllerLink::Offline);
    EXPECT_EQ(row.Requests, 40u);
    EXPECT_EQ(row.Replies, 31u);
    // The median was not given while the worst time was; neither is filled in from the other.
    EXPECT_EQ(row.ReplyMedianMs, std::nullopt);
    EXPECT_EQ(row.ReplyWorstMs, 88);
    EXPECT_EQ(row.BadReplies, 5u);
    EXPECT_EQ(row.NoReplies, 4u);
    // 5 + 4 = 9. The field is derived from the two counts, not passed in.
    EXPECT_EQ(row.Errors, 9u) << "bad replies and requests without one";
    EXPECT_TRUE(row.Shown);
    const OverviewRow other = RowFor({}, {});
    EXPECT_EQ(other.ReplyMedianMs, 42);
    EXPECT_FALSE(other.Shown);
    EXPECT_EQ(other.Online, ControllerLink::Online);
}

TEST(BlockOfRegister, NamesTheBlockThatKeepsIt)
{
    // Each block is tried at its first and last register: 0 to 9, 10 to 15, 20 to 24 and 35 to 44.
    // The registers in the gaps, and 45 past the end, belong to no block.
    const std::pair<std::size_t, std::optional<std::size_t>> rows[] = {
        {0, 0},  {3, 0},  {9, 0},   {10, 1},  {13, 1}, {15, 1}, {16, {}}, {19, {}},
        {20, 2}, {24, 2}, {25, {}}, {34, {}}, {35, 3}, {36, 3}, {44, 3},  {45, {}}};
    for (const auto &[reg, block] : rows)
        EXPECT_EQ(kv9::BlockOfRegister(reg), block) << "r" << reg;
}

TEST(ValueText, IsOneDecimalWithTheGivenSeparator)
{
    EXPECT_EQ(kv9::ValueText(std::nullopt, "."), "—");
    EXPECT_EQ(kv9::ValueText(150.2, "."), "150.2");
    EXPECT_EQ(kv9::ValueText(150.2, ","), "150,2");
    EXPECT_EQ(kv9::ValueText(0.0, "."), "0.0");
    EXPECT_EQ(kv9::ValueText(45.0, "."), "45.0");
    EXPECT_EQ(kv9::ValueText(6553.5, "."), "6553.5");
    // The separator replaces the decimal point and nothing groups the thousands. A zero decimal is
    // kept, so 45.0 does not shrink to 45.
    EXPECT_EQ(kv9::ValueText(12345.6, ","), "12345,6");
    EXPECT_EQ(kv9::ValueText(0.1, "."), "0.1");
}

TEST(AgeText, GrowsCoarserWithAge)
{
    // Ages are cut, not rounded: 450 ms reads 0.4 s and 119'999 ms reads 119 s. The unit changes
    // at 10 s from tenths to whole seconds, at 2 min to minutes and at 2 h to hours, with no days
    // after that, hence 50 h. A negative age reads as 0.0 s.
    const std::pair<std::optional<std::int64_t>, const char *> rows[] = {
        {std::nullopt, "—"},    {0, "0.0 s"},       {99, "0.0 s"},
        {449, "0.4 s"},         {450, "0.4 s"},     {1'500, "1.5 s"},
        {9'999, "9.9 s"},       {10'000, "10 s"},   {12'900, "12 s"},
        {119'999, "119 s"},     {120'000, "2 min"}, {3 * 60'000 + 59'999, "3 min"},
        {7'199'999, "119 min"}, {7'200'000, "2 h"}, {50 * 3'600'000LL, "50 h"},
        {-250, "0.0 s"},
    };
    for (const auto &[age, text] : rows)
        EXPECT_EQ(kv9::AgeText(age, "."), text) << (age ? std::to_string(*age) : "none");
    EXPECT_EQ(kv9::AgeText(1'500, ","), "1,5 s");
}

TEST(ReplyTimeText, IsWholeMilliseconds)
{
    EXPECT_EQ(kv9::ReplyTimeText(37), "37 ms");
    // Zero is a measured time and must not read as unknown.
    EXPECT_EQ(kv9::ReplyTimeText(0), "0 ms");
    EXPECT_EQ(kv9::ReplyTimeText(std::nullopt), "—");
}

TEST(AlarmLampList, NamesTheLitLampsInPanelOrder)
{
    EXPECT_EQ(kv9::AlarmLampList(0), "");
    EXPECT_EQ(kv9::AlarmLampList(0x0001), "PWER");
    EXPECT_EQ(kv9::AlarmLampList(0x0002), "R");
    // Bit n stands for the name at position n, counted from 0: 0x0111 has bits 0, 4 and 8. Bits
    // from 9 upwards have no name, so 0xFE00 gives an empty list.
    EXPECT_EQ(kv9::AlarmLampList(0x0111), "PWER, TEMP MAX, CUUR SHO");
    EXPECT_EQ(kv9::AlarmLampList(0x01FF),
              "PWER, R, S, T, TEMP MAX, TEMP LOA, CUUR MAX, CUUR PLO, CUUR SHO");
    EXPECT_EQ(kv9::AlarmLampList(0xFE00), "");
}

// A complete row, the column to ask for, and the text and tooltip expected for it.
struct CellRow
{
    const char *name;
    OverviewRow row;
    OverviewColumn column;
    kv9::OverviewCell cell;
};

void PrintTo(const CellRow &row, std::ostream *os)
{
    *os << row.name;
}

// Starts from a row with an address and a name and everything else unset, so each case states just
// what its column depends on. The lambdas passed in capture nothing, which lets them convert to a
// plain function pointer.
OverviewRow With(void (*change)(OverviewRow &))
{
    OverviewRow row;
    row.Address = 12;
    row.Name = "炉 2";
    change(row);
    return row;
}

// Each expected cell is the text, then the tooltip, empty where the text needs no explaining.
// Reply time tooltips are the same whether or not the time is known. The count of 5'000'000'000
// does not fit in 32 bits and must be written in full.
const CellRow kCells[] = {
    {"Address", With([](OverviewRow &) {}), OverviewColumn::Address, {"12", ""}},
    {"AddressOfTheShownController",
     With([](OverviewRow &r) { r.Shown = true; }),
     OverviewColumn::Address,
     {"12", "面板显示此控制器"}},
    {"Name", With([](OverviewRow &) {}), OverviewColumn::Name, {"炉 2", ""}},
    {"LinkUnknown", With([](OverviewRow &) {}), OverviewColumn::Link, {"—", "尚未询问"}},
    {"LinkOnline",
     With([](OverviewRow &r) { r.Online = ControllerLink::Online; }),
     OverviewColumn::Link,
     {"在线", ""}},
    {"LinkOffline",
     With([](OverviewRow &r) { r.Online = ControllerLink::Offline; }),
     OverviewColumn::Link,
     {"离线", "不再应答，显示的是最后读到的数值"}},
    {"PvUnknown", With([](OverviewRow &) {}), OverviewColumn::Pv, {"—", ""}},
    {"Pv", With([](OverviewRow &r) { r.Pv = 150.2; }), OverviewColumn::Pv, {"150.2", ""}},
    {"Sv", With([](OverviewRow &r) { r.Sv = 99.9; }), OverviewColumn::Sv, {"99.9", ""}},
    {"Output",
     With([](OverviewRow &r) { r.Output = 100.0; }),
     OverviewColumn::Output,
     {"100.0", ""}},
    {"RunningUnknown", With([](OverviewRow &) {}), OverviewColumn::Running, {"—", ""}},
    {"Running",
     With([](OverviewRow &r) { r.Running = true; }),
     OverviewColumn::Running,
     {"运行", ""}},
    {"Stopped",
     With([](OverviewRow &r) { r.Running = false; }),
     OverviewColumn::Running,
     {"停止", ""}},
    {"AlarmUnknown", With([](OverviewRow &) {}), OverviewColumn::Alarm, {"—", ""}},
    {"NoAlarm", With([](OverviewRow &r) { r.AlarmBits = 0; }), OverviewColumn::Alarm, {"正常", ""}},
    {"AlarmNamesTheLamps",
     With([](OverviewRow &r) { r.AlarmBits = 0x0030; }),
     OverviewColumn::Alarm,
     {"报警", "TEMP MAX, TEMP LOA"}},
    {"AgeUnknown", With([](OverviewRow &) {}), OverviewColumn::Age, {"—", ""}},
    {"Age", With([](OverviewRow &r) { r.AgeMs = 400; }), OverviewColumn::Age, {"0.4 s", ""}},
    {"Requests",
     With([](OverviewRow &r) { r.Requests = 5'000'000'000u; }),
     OverviewColumn::Requests,
     {"5000000000", ""}},
    {"Replies", With([](OverviewRow &r) { r.Replies = 96; }), OverviewColumn::Replies, {"96", "正常应答"}},
    {"ReplyTime",
     With([](OverviewRow &r) { r.ReplyMedianMs = 37; }),
     OverviewColumn::ReplyTime,
     {"37 ms", "从请求到应答的中位时间"}},
    {"ReplyTimeUnknown",
     With([](OverviewRow &) {}),
     OverviewColumn::ReplyTime,
     {"—", "从请求到应答的中位时间"}},
    {"ReplyWorst",
     With([](OverviewRow &r) {
         // Both times are set, so a column that picked the median would read 37 ms instead of 61
         // ms.
         r.ReplyMedianMs = 37;
         r.ReplyWorstMs = 61;
     }),
     OverviewColumn::ReplyWorst,
     {"61 ms", "从请求到应答的最长时间"}},
    {"ReplyWorstUnknown",
     With([](OverviewRow &) {}),
     OverviewColumn::ReplyWorst,
     {"—", "从请求到应答的最长时间"}},
    {"ErrorsAreAlwaysKnown",
     With([](OverviewRow &) {}),
     OverviewColumn::Errors,
     {"0", "错误应答 0，无应答 0"}},
    {"ErrorsTellBadRepliesFromNone",
     With([](OverviewRow &r) {
         r.BadReplies = 7;
         r.NoReplies = 4'000'000'000u;
         // Set by hand because these rows do not go through MakeOverviewRow: 7 + 4'000'000'000.
         // The sum is past the range of a signed 32-bit number, and the tooltip takes its parts
         // from the two separate counts.
         r.Errors = 4'000'000'007u;
     }),
     OverviewColumn::Errors,
     {"4000000007", "错误应答 7，无应答 4000000000"}},
};

class OverviewCells : public testing::TestWithParam<CellRow>
{
};

TEST_P(OverviewCells, ReadAsTheOperatorSeesThem)
{
    EXPECT_EQ(kv9::OverviewCellOf(GetParam().row, GetParam().column, "."), GetParam().cell);
}

INSTANTIATE_TEST_SUITE_P(Columns, OverviewCells, testing::ValuesIn(kCells),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(OverviewCells, EveryColumnHasItsTitle)
{
    EXPECT_EQ(kv9::OverviewColumnTitles[std::size_t(OverviewColumn::Address)], "地址");
    EXPECT_EQ(kv9::OverviewColumnTitles[std::size_t(OverviewColumn::Pv)], "PV(°C)");
    EXPECT_EQ(kv9::OverviewColumnTitles[std::size_t(OverviewColumn::Age)], "数据时长");
    EXPECT_EQ(kv9::OverviewColumnTitles[std::size_t(OverviewColumn::Requests)], "请求");
    EXPECT_EQ(kv9::OverviewColumnTitles[std::size_t(OverviewColumn::Replies)], "应答");
    EXPECT_EQ(kv9::OverviewColumnTitles[std::size_t(OverviewColumn::ReplyTime)], "中位响应");
    EXPECT_EQ(kv9::OverviewColumnTitles[std::size_t(OverviewColumn::ReplyWorst)], "最长响应");
    EXPECT_EQ(kv9::OverviewColumnTitles[std::size_t(OverviewColumn::Errors)], "错误");
    // Errors is the last column, so this ties the number of titles to the enumeration. A column
    // added behind it has to take its place here.
    EXPECT_EQ(kv9::OverviewColumnTitles.size(), std::size_t(OverviewColumn::Errors) + 1);
}

TEST(OverviewLook, LampMarkAndGrey)
{
    EXPECT_EQ(kv9::LinkLampColor(ControllerLink::Online), kv9::Lime);
    EXPECT_EQ(kv9::LinkLampColor(ControllerLink::Offline), kv9::Red);
    // The exact shade is left open here; it must just not be mistaken for online or offline.
    const kv9::Rgb unknown = kv9::LinkLampColor(ControllerLink::Unknown);
    EXPECT_NE(unknown, kv9::Lime);
    EXPECT_NE(unknown, kv9::Red);

    OverviewRow row;
    // Unknown alarms and a known alarm word of 0 both go without a mark; any lit lamp, here the
    // ninth, turns it red.
    EXPECT_EQ(kv9::AlarmMarkColor(row), std::nullopt);
    row.AlarmBits = 0;
    EXPECT_EQ(kv9::AlarmMarkColor(row), std::nullopt);
    row.AlarmBits = 0x0100;
    EXPECT_EQ(kv9::AlarmMarkColor(row), kv9::Red);

    // The alarm is still lit and the link Unknown, and neither greys the row: Offline alone does.
    EXPECT_FALSE(kv9::RowGreyed(row));
    row.Online = ControllerLink::Online;
    EXPECT_FALSE(kv9::RowGreyed(row));
    row.Online = ControllerLink::Offline;
    EXPECT_TRUE(kv9::RowGreyed(row));
}

} // namespace
