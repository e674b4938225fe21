/*
 * Checks the rules of the history that need no database: how a register image becomes a row, which
 * columns a file must have, what is to be done with a file found at the path, how an SQLite error
 * is told, and when old rows are due for removal. The table-driven suites each pair a struct of
 * inputs and expected result with a PrintTo, so a failure shows the case by its name. The schema
 * cases derive their column lists from the live one by dropping, renaming or moving a single
 * column, so each differs from an accepted file in a known way. Nothing here opens a file; the
 * paths and messages are plain text.
 */
#include "HistoryProblems.h"
#include "HistoryRow.h"
#include "HistorySchema.h"
#include "Retention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>

namespace {

using Registers = std::array<std::int32_t, kv9::PanelState::RegisterCount>;

// Most checks compare the row with the DisplayTick it was built from, which proves the copying but
// not the scaling. The two literal values at the end pin the scaling as well.
TEST(HistoryRow, HoldsExactlyWhatTheDisplayComputesFromTheImage)
{
    Registers r{};
    // Every shown register distinct, so a value taken from the wrong slot cannot pass.
    const int shown[] = {0, 3, 4, 5, 11, 12, 13, 15, 20, 21, 22, 23, 35, 36, 39, 40, 41, 42};
    // The bound is the length of `shown`. The values run from 1000 to 1000 + 37 * 17 = 1629, so
    // each of them is unique.
    for (int k = 0; k < 18; ++k)
        r[shown[k]] = 1000 + 37 * k;
    // These two come after the loop because they replace the numbers it put there: a flag and a
    // bit mask need values with a meaning.
    r[3] = 1;          // running
    // Only the low nine bits are kept: 0x0FA5 & 0x1FF = 0x1A5, the alarm bits expected below.
    r[13] = 0x0FA5;    // bits 9..11 ignored
    const kv9::DisplayTick t = kv9::ComputeDisplay(r);
    const kv9::HistoryRow row = kv9::BuildHistoryRow(1234, 2, t, 17);

    EXPECT_EQ(row.TimeMs, 1234);
    EXPECT_EQ(row.Block, 2);
    EXPECT_EQ(row.Address, 17);
    EXPECT_EQ(row.Values[kv9::HvInput], t.Input);
    EXPECT_EQ(row.Values[kv9::HvOutput], t.OutputLevel);
    EXPECT_EQ(row.Values[kv9::HvTemperature], t.Temperature);
    EXPECT_EQ(row.Values[kv9::HvPv], t.ProcessValue);
    EXPECT_EQ(row.Values[kv9::HvSv], t.SetValue);
    EXPECT_EQ(row.Values[kv9::HvAl1], t.Alarm1);
    EXPECT_EQ(row.Values[kv9::HvP], t.ProportionalBand);
    EXPECT_EQ(row.Values[kv9::HvI], t.IntegralTime);
    EXPECT_EQ(row.Values[kv9::HvD], t.DerivativeTime);
    EXPECT_EQ(row.Values[kv9::HvMaxOutput], t.MaxLimit);
    EXPECT_EQ(row.Values[kv9::HvMinOutput], t.MinLimit);
    // Relies on the three currents and the voltage being neighbours among the value indices, in
    // the same order as in the tick's array.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(row.Values[kv9::HvCurrentR + k], t.CurrentsAndVoltage[k]);
    EXPECT_EQ(row.Values[kv9::HvGaugeFullScale], t.GaugeFullScale);
    EXPECT_TRUE(row.Running);
    EXPECT_EQ(row.AlarmBits, 0x1A5);
    // And the scaling is the display's: r35 = 1000 + 37 * 12 shown as tenths.
    EXPECT_EQ(row.Values[kv9::HvPv], 144.4);
    // r0 = 1000 is shown in hundredths, not tenths.
    EXPECT_EQ(row.Values[kv9::HvInput], 10.0);
}

// Each value column holds the register its name says, as the panel shows it. The column is
// found by its name, not by the index the row building uses, so two columns that trade places
// (maximum and minimum output limit, the currents) cannot pass.
struct ColumnRow
{
    const char *column;
    int reg;
    // What the raw register is divided by to give the shown value: 100 for hundredths, 10 for
    // tenths, 1 for whole units.
    double divisor;
};

// GoogleTest finds this overload by the argument's type and prints the column name in place of the
// struct's raw bytes.
void PrintTo(const ColumnRow &row, std::ostream *os)
{
    *os << row.column;
}

class HistoryColumnValue : public testing::TestWithParam<ColumnRow>
{
};

// For pv_c the register is 35, so the image holds 1000 + 7 * 35 = 1245 and the row must hold
// 124.5. Limits that changed places would show as 103.5 where 102.8 is expected.
TEST_P(HistoryColumnValue, HoldsTheRegisterItsNameSays)
{
    Registers r{};
    for (int k = 0; k < kv9::PanelState::RegisterCount; ++k)
        r[std::size_t(k)] = 1000 + 7 * k;
    const kv9::HistoryRow row = kv9::BuildHistoryRow(0, 0, kv9::ComputeDisplay(r), 1);
    const auto &columns = kv9::HistoryColumns;
    const auto named = std::find_if(columns.begin(), columns.end(), [](const kv9::HistoryColumn &c) {
        return c.Name == GetParam().column;
    });
    // Fatal on purpose: with no such column the iterator is the end, and the index taken from it
    // would lie outside the table.
    ASSERT_NE(named, columns.end());
    const auto index = std::size_t(named - columns.begin());
    // The two bounds keep the index inside Values, which starts at zero with the first value
    // column. A name such as "running" or "block" would fail here and not read a wrong element.
    ASSERT_GE(index, kv9::HistoryFirstValueColumn);
    ASSERT_LT(index, kv9::HistoryRunningColumn);
    EXPECT_EQ(row.Values[index - kv9::HistoryFirstValueColumn],
              (1000 + 7 * GetParam().reg) / GetParam().divisor);
}

// Sixteen cases, one for each real-valued column. The column name also becomes the test's name, so
// it may hold only letters, digits and underscores and must not occur twice.
INSTANTIATE_TEST_SUITE_P(
    Columns, HistoryColumnValue,
    testing::Values(ColumnRow{"input", 0, 100}, ColumnRow{"output_pct", 11, 10},
                    ColumnRow{"temperature_c", 12, 1}, ColumnRow{"pv_c", 35, 10},
                    ColumnRow{"sv_c", 36, 10}, ColumnRow{"al1_c", 39, 10}, ColumnRow{"p", 40, 10},
                    ColumnRow{"i", 41, 1}, ColumnRow{"d", 42, 1},
                    ColumnRow{"max_output_pct", 4, 10}, ColumnRow{"min_output_pct", 5, 10},
                    ColumnRow{"current_r_a", 20, 10}, ColumnRow{"current_s_a", 21, 10},
                    ColumnRow{"current_t_a", 22, 10}, ColumnRow{"voltage_v", 23, 10},
                    ColumnRow{"gauge_full_scale_v", 15, 10}),
    [](const testing::TestParamInfo<ColumnRow> &info) { return std::string(info.param.column); });

TEST(HistoryRow, StoppedWithNoAlarm)
{
    Registers r{};
    // A 2 in r3 does not count as running, while the 1 in the test above does.
    r[3] = 2;
    // Sets bits 9 to 15 and none of the nine alarm bits, so the mask must leave zero.
    r[13] = 0xFE00;
    const kv9::HistoryRow row = kv9::BuildHistoryRow(0, 0, kv9::ComputeDisplay(r), 1);
    EXPECT_FALSE(row.Running);
    EXPECT_EQ(row.AlarmBits, 0);
}

TEST(HistorySchema, NamesEveryColumnOnceAndBindsOneValueEach)
{
    std::set<std::string_view> names;
    // insert() reports false in `second` when the name is already in the set, so the message names
    // the duplicate.
    for (const kv9::HistoryColumn &c : kv9::HistoryColumns)
        EXPECT_TRUE(names.insert(c.Name).second) << c.Name;
    const std::string insert = kv9::HistorySampleInsertSql();
    // One placeholder for each column. A column added to the list without its placeholder, or the
    // other way round, shows up here before a database has to refuse it.
    EXPECT_EQ(std::count(insert.begin(), insert.end(), '?'),
              std::ptrdiff_t(kv9::HistoryColumns.size()));
    // The index constants are used to pick columns out of rows read back from the file, so each is
    // tied here to the name it stands for.
    EXPECT_EQ(kv9::HistoryColumns[kv9::HistoryRunningColumn].Name, "running");
    EXPECT_EQ(kv9::HistoryColumns[kv9::HistoryAlarmColumn].Name, "alarm_bits");
    EXPECT_EQ(kv9::HistoryColumns[kv9::HistoryFirstValueColumn + kv9::HvPv].Name, "pv_c");
    EXPECT_EQ(kv9::HistoryColumns[kv9::HistoryAddressColumn].Name, "address");
    // Last, where ALTER TABLE puts it in an upgraded file.
    EXPECT_EQ(kv9::HistoryColumns.size(), kv9::HistoryAddressColumn + 1);
    const std::string link = kv9::HistoryLinkInsertSql();
    EXPECT_EQ(std::count(link.begin(), link.end(), '?'), 3);
    EXPECT_NE(link.find("address"), std::string::npos);
}

// Gives owned strings in table order, which the helpers below can then change one element at a
// time.
std::vector<std::string> OurColumns()
{
    std::vector<std::string> v;
    for (const kv9::HistoryColumn &c : kv9::HistoryColumns)
        v.emplace_back(c.Name);
    return v;
}

struct SchemaCase
{
    const char *name;
    // The braces in the cases start with the application id and the schema version, and end with
    // the columns of the samples and then those of the link events.
    kv9::HistoryFileFacts facts;
    kv9::HistorySchemaVerdict verdict;
};

void PrintTo(const SchemaCase &row, std::ostream *os)
{
    *os << row.name;
}

class HistorySchemaCheck : public testing::TestWithParam<SchemaCase>
{
};

// Asks both the check and the plan about the same facts, so the two cannot come to different
// verdicts unnoticed.
TEST_P(HistorySchemaCheck, Verdict)
{
    EXPECT_EQ(kv9::CheckHistorySchema(GetParam().facts), GetParam().verdict);
    const kv9::HistorySchemaPlan plan = kv9::PlanHistorySchema(GetParam().facts);
    EXPECT_EQ(plan.Verdict, GetParam().verdict);
    // Only an empty file and one to upgrade are written to before the first row: a file that is
    // refused stays exactly as it was.
    const bool writes = GetParam().verdict == kv9::HistorySchemaVerdict::CreateNew ||
                        GetParam().verdict == kv9::HistorySchemaVerdict::Upgrade;
    EXPECT_EQ(plan.Statements.empty(), !writes);
}

const std::vector<std::string> kLink{"time_ms", "state", "address"};
// What the first version made: no address in either table.
const std::vector<std::string> kLinkV1{"time_ms", "state"};

// `column` must be a valid index, since erasing at the end of a vector is undefined.
std::vector<std::string> Without(std::size_t column)
{
    std::vector<std::string> v = OurColumns();
    v.erase(v.begin() + std::ptrdiff_t(column));
    return v;
}

// Holds only as long as the address is the one column added since the first version. A further
// column would have to be taken out here as well.
std::vector<std::string> ColumnsV1()
{
    return Without(kv9::HistoryAddressColumn);
}

// The address is the last column, so removing it shifts no other. HistoryAlarmColumn therefore
// still points at alarm_bits in this shorter list.
std::vector<std::string> V1Without(std::size_t column)
{
    std::vector<std::string> v = ColumnsV1();
    v.erase(v.begin() + std::ptrdiff_t(column));
    return v;
}

// Keeps the number of columns the same, so only a comparison of the names can tell the list from
// ours. With index 5, pv_c becomes "pv".
std::vector<std::string> Renamed(std::size_t column)
{
    std::vector<std::string> v = OurColumns();
    v[column] = "pv";
    return v;
}

// The address first instead of last: the names are ours, the order is not what either version
// made.
std::vector<std::string> AddressFirst()
{
    std::vector<std::string> v = ColumnsV1();
    v.insert(v.begin(), "address");
    return v;
}

constexpr std::int32_t kOurs = kv9::HistoryApplicationId;
// Cases written as kNow + 1 stay newer than the panel when the version is raised. The first
// version is written as a plain 1, since that never moves.
constexpr std::int32_t kNow = kv9::HistorySchemaVersion;

// The cases also fix which test wins. A foreign id is refused even with our version and columns,
// and a later version is reported as newer whatever its columns are. Version 1 is upgraded only
// when neither table has the address, because adding a column that already exists fails in SQLite.
INSTANTIATE_TEST_SUITE_P(
    Files, HistorySchemaCheck,
    testing::Values(
        SchemaCase{"EmptyDatabase", {0, 0, 0, {}, {}}, kv9::HistorySchemaVerdict::CreateNew},
        SchemaCase{"OurHistory", {kOurs, kNow, 6, OurColumns(), kLink},
                   kv9::HistorySchemaVerdict::Append},
        SchemaCase{"AnotherProgramsTables", {0, 0, 3, {}, {}}, kv9::HistorySchemaVerdict::OtherSchema},
        SchemaCase{"AnotherProgramsId", {0x12345678, kNow, 6, OurColumns(), kLink},
                   kv9::HistorySchemaVerdict::OtherSchema},
        SchemaCase{"EmptyButVersioned", {0, 3, 0, {}, {}}, kv9::HistorySchemaVerdict::OtherSchema},
        SchemaCase{"LaterPanel", {kOurs, kNow + 1, 6, OurColumns(), kLink},
                   kv9::HistorySchemaVerdict::NewerSchema},
        SchemaCase{"ColumnDropped", {kOurs, kNow, 6, Without(kv9::HistoryAlarmColumn), kLink},
                   kv9::HistorySchemaVerdict::OtherSchema},
        SchemaCase{"ColumnRenamed", {kOurs, kNow, 6, Renamed(5), kLink},
                   kv9::HistorySchemaVerdict::OtherSchema},
        SchemaCase{"NoLinkTable", {kOurs, kNow, 6, OurColumns(), {}},
                   kv9::HistorySchemaVerdict::OtherSchema},
        SchemaCase{"NoAddressInTheSamples", {kOurs, kNow, 6, ColumnsV1(), kLink},
                   kv9::HistorySchemaVerdict::OtherSchema},
        SchemaCase{"NoAddressInTheLinkEvents", {kOurs, kNow, 6, OurColumns(), kLinkV1},
                   kv9::HistorySchemaVerdict::OtherSchema},
        SchemaCase{"AddressElsewhere", {kOurs, kNow, 6, AddressFirst(), kLink},
                   kv9::HistorySchemaVerdict::OtherSchema},
        // A history of the first version, as it made its files: upgraded, rows kept.
        SchemaCase{"FirstVersion", {kOurs, 1, 6, ColumnsV1(), kLinkV1},
                   kv9::HistorySchemaVerdict::Upgrade},
        SchemaCase{"FirstVersionWithAColumnDropped", {kOurs, 1, 6, V1Without(kv9::HistoryAlarmColumn), kLinkV1},
                   kv9::HistorySchemaVerdict::OtherSchema},
        SchemaCase{"FirstVersionThatHasTheAddressAlready", {kOurs, 1, 6, OurColumns(), kLink},
                   kv9::HistorySchemaVerdict::OtherSchema},
        SchemaCase{"FirstVersionWithAnAddressInOneTable", {kOurs, 1, 6, OurColumns(), kLinkV1},
                   kv9::HistorySchemaVerdict::OtherSchema},
        SchemaCase{"VersionZeroOfOurs", {kOurs, 0, 6, ColumnsV1(), kLinkV1},
                   kv9::HistorySchemaVerdict::OtherSchema},
        SchemaCase{"LaterPanelWhateverItsColumns", {kOurs, kNow + 1, 6, ColumnsV1(), kLinkV1},
                   kv9::HistorySchemaVerdict::NewerSchema}),
    [](const testing::TestParamInfo<SchemaCase> &info) { return info.param.name; });

// The upgrade from the first version changes the schema and touches no row: the old rows take the
// address column's default, so a month of history upgrades at once, and the file claims the new
// version only in the same transaction.
TEST(HistorySchemaUpgrade, AddsTheAddressToBothTablesAndRewritesNoRow)
{
    kv9::HistoryFileFacts v1{kv9::HistoryApplicationId, 1, 6, ColumnsV1(), {"time_ms", "state"}};
    const std::vector<std::string> statements = kv9::PlanHistorySchema(v1).Statements;
    const std::string column = "ADD COLUMN address INTEGER NOT NULL DEFAULT " +
                               std::to_string(int(kv9::HistoryAddressBeforeVersion2));
    // Counts the statements that contain the text, so an expected 1 catches a step that is doubled
    // as well as one that is left out.
    const auto has = [&](const std::string &text) {
        return std::count_if(statements.begin(), statements.end(), [&](const std::string &s) {
            return s.find(text) != std::string::npos;
        });
    };
    EXPECT_EQ(has("ALTER TABLE samples " + column), 1);
    EXPECT_EQ(has("ALTER TABLE link_events " + column), 1);
    EXPECT_EQ(has("PRAGMA user_version = " + std::to_string(kv9::HistorySchemaVersion)), 1);
    EXPECT_EQ(has("INTO columns"), 1) << "the address column's unit and meaning";
    EXPECT_EQ(has("CREATE VIEW samples_local"), 1);
    // Looks for "DROP TABLE" and not for any DROP: the readable view names its columns one by one,
    // so it has to be made again to show the address.
    for (const char *rewrite : {"UPDATE", "DELETE", "DROP TABLE", "INSERT INTO samples"})
        EXPECT_EQ(has(rewrite), 0) << rewrite;
}

struct ProblemCase
{
    const char *name;
    // An SQLite result code. The low byte is the primary code and the bits above it refine it: 8 |
    // (6 << 8) = 1544 is still 8 in its low byte.
    int code;
    // Whether the error came while opening the file. Code 14 is CannotOpen then, and WriteFailed
    // when it comes later.
    bool opening;
    kv9::HistoryProblem problem;
    const char *textHas;
};

void PrintTo(const ProblemCase &row, std::ostream *os)
{
    *os << row.name;
}

class HistoryProblemWording : public testing::TestWithParam<ProblemCase>
{
};

TEST_P(HistoryProblemWording, KindAndText)
{
    const ProblemCase &c = GetParam();
    const kv9::HistoryProblem p = kv9::HistoryProblemFromSqlite(c.code, c.opening);
    EXPECT_EQ(p, c.problem);
    // The same detail text is passed in each case, so the cases that expect "disk I/O error" prove
    // that SQLite's own words are carried over when the kind says too little.
    const std::string text = kv9::HistoryProblemText(p, "/data/h.sqlite", "disk I/O error");
    EXPECT_NE(text.find(c.textHas), std::string::npos) << text;
    EXPECT_NE(text.find("/data/h.sqlite"), std::string::npos) << text;
    // rfind with position 0 can match only at the very start, so this demands the prefix and not
    // just its presence.
    EXPECT_EQ(text.rfind("历史记录已停止", 0), 0u) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, HistoryProblemWording,
    testing::Values(
        ProblemCase{"CantOpen", 14, true, kv9::HistoryProblem::CannotOpen, "只读或没有权限"},
        ProblemCase{"CantOpenExtended", 14 | (1 << 8), true, kv9::HistoryProblem::CannotOpen,
                    "无法打开"},
        ProblemCase{"CantOpenWhileAppending", 14, false, kv9::HistoryProblem::WriteFailed,
                    "disk I/O error"},
        ProblemCase{"ReadOnly", 8, false, kv9::HistoryProblem::ReadOnly, "只读"},
        ProblemCase{"ReadOnlyDirectory", 8 | (6 << 8), true, kv9::HistoryProblem::ReadOnly, "只读"},
        ProblemCase{"NotADatabase", 26, true, kv9::HistoryProblem::NotSqlite, "不是 SQLite"},
        ProblemCase{"Full", 13, false, kv9::HistoryProblem::DiskFull, "磁盘已满"},
        ProblemCase{"Busy", 5, false, kv9::HistoryProblem::Busy, "其他程序使用"},
        ProblemCase{"Corrupt", 11, true, kv9::HistoryProblem::Corrupt, "已损坏"},
        ProblemCase{"IoError", 10 | (3 << 8), false, kv9::HistoryProblem::WriteFailed,
                    "disk I/O error"}),
    [](const testing::TestParamInfo<ProblemCase> &info) { return info.param.name; });

// Goes from message to code and from code to kind. The first message has more text after the known
// phrase, so comparing whole messages would not do, and a message nobody knows must end as
// WriteFailed.
TEST(HistoryProblemWording, SqliteMessagesWithoutACodeAreStillClassified)
{
    struct Row
    {
        const char *message;
        kv9::HistoryProblem problem;
    };
    for (const Row &r : {Row{"database or disk is full Unable to commit", kv9::HistoryProblem::DiskFull},
                         Row{"attempt to write a readonly database", kv9::HistoryProblem::ReadOnly},
                         Row{"file is not a database", kv9::HistoryProblem::NotSqlite},
                         Row{"database is locked", kv9::HistoryProblem::Busy},
                         Row{"something else", kv9::HistoryProblem::WriteFailed}})
        EXPECT_EQ(kv9::HistoryProblemFromSqlite(kv9::SqliteCodeFromMessage(r.message), false), r.problem)
            << r.message;
}

TEST(Retention, StepsSmallAndOftenWhileOldRowsRemainThenRests)
{
    kv9::RetentionPlanner plan;
    // Day 100, counted in milliseconds. With the default of 30 days the cutoff is day 70, or
    // 6,048,000,000 ms.
    const std::int64_t now = 100 * 86'400'000LL;
    auto step = plan.Due(now);
    ASSERT_TRUE(step) << "the first step is due at once";
    EXPECT_EQ(step->CutoffMs, now - 30 * 86'400'000LL);
    EXPECT_EQ(step->MaxRows, kv9::RetentionPlanner::RowsPerStep);

    // A full batch means more old rows may remain, so the next step comes after one second: not at
    // 999 ms, but at 1000.
    plan.StepDone(now, kv9::RetentionPlanner::RowsPerStep);
    EXPECT_FALSE(plan.Due(now + 999));
    ASSERT_TRUE(plan.Due(now + 1000));

    // Only 17 rows were removed, fewer than a batch, so nothing old is left and the planner rests
    // for a minute.
    plan.StepDone(now + 1000, 17);
    EXPECT_FALSE(plan.Due(now + 1000 + 59'999));
    EXPECT_TRUE(plan.Due(now + 1000 + 60'000));
}

TEST(Retention, ChangingTheDaysIsDueAtOnceAndClamped)
{
    kv9::RetentionPlanner plan;
    // A step that removed nothing puts the planner to rest until 60,000, so what makes it due at
    // 10 can only be the change of days.
    plan.StepDone(0, 0);
    EXPECT_FALSE(plan.Due(10));
    plan.SetRetentionDays(7);
    ASSERT_TRUE(plan.Due(10));
    // Asking twice gives the same step, as only StepDone moves the time on. The cutoff may be
    // negative this close to zero: 10 - 604,800,000.
    EXPECT_EQ(plan.Due(10)->CutoffMs, 10 - 7 * 86'400'000LL);
    plan.SetRetentionDays(0);
    EXPECT_EQ(plan.RetentionDays(), 1);
    plan.SetRetentionDays(100000);
    EXPECT_EQ(plan.RetentionDays(), kv9::RetentionPlanner::MaxDays);
    plan.StepDone(20, 0);
    // The planner already holds MaxDays, since 100000 was cut down to it. Setting an equal value
    // must not wake it from its rest.
    plan.SetRetentionDays(kv9::RetentionPlanner::MaxDays);
    EXPECT_FALSE(plan.Due(30)) << "the same days again change nothing";
}

} // namespace
