/*
 * Checks the scan for connect and singleShot calls without a context object, then applies it to
 * the project. Short snippets with known answers first prove that the scan finds such calls and
 * leaves similar code alone. The second test reads the source files under a fixed list of folders
 * and reports each call found by file and line. Its result is only worth something while the
 * snippets pass, since a scan that finds nothing would also report nothing.
 */
#include "ConnectScan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

struct SnippetRow
{
    const char *name;
    const char *code;
    std::vector<int> lines; // where a contextless call starts
};

void PrintTo(const SnippetRow &row, std::ostream *os)
{
    *os << row.name;
}

const SnippetRow kSnippets[] = {
    {"LambdaWithoutContext", "connect(a, &A::changed, [this] { update(); });", {1}},
    {"QualifiedWithoutContext", "\nQObject::connect(a, &A::changed,\n  [](int) {});", {2}},
    {"FunctionObjectWithoutContext", "connect(timer, &QTimer::timeout, std::bind(&f, 1));", {1}},
    {"OverloadedSignalWithoutContext",
     "connect(box, qOverload<int, bool>(&B::changed), [](int, bool) {});",
     {1}},
    {"LambdaWithContext", "connect(a, &A::changed, this, [this] { update(); });", {}},
    {"LambdaWithContextAndType", "connect(a, &A::changed, b, [] {}, Qt::QueuedConnection);", {}},
    {"MemberSlot", "connect(a, &A::changed, this, &B::onChanged);", {}},
    {"StringMacrosOnTheReceiver", "r->connect(a, SIGNAL(changed()), SLOT(onChanged()));", {}},
    {"SocketCall", "::connect(fd, address, length);", {}},
    {"Declaration", "bool connect(int a, int b, int c);", {}},
    {"Disconnect", "disconnect(a, &A::changed, b);", {}},
    {"InAComment", "// connect(a, &A::changed, [] {});\n/* connect(a, &A::x, f); */", {}},
    {"InAString", "const char *t = \"connect(a, &A::changed, f)\";", {}},
    {"CommasInsideTheLambda",
     "connect(a, &A::changed, this, [this](int x, int y) { f(x, y, 3); });",
     {}},
    {"SingleShotWithoutContext", "QTimer::singleShot(100, [this] { poll(); });", {1}},
    {"SingleShotTypedWithoutContext", "QTimer::singleShot(5, Qt::PreciseTimer, [] {});", {1}},
    {"SingleShotWithContext", "QTimer::singleShot(100, this, [this] { poll(); });", {}},
    {"SingleShotTypedWithContext", "QTimer::singleShot(5, Qt::PreciseTimer, this, [] {});", {}},
    {"TwoCallsOneBad",
     "connect(a, &A::x, this, &B::y);\nint n = 1'000;\nconnect(a, &A::x, [] {});",
     {3}},
};

class ContextlessCallScan : public testing::TestWithParam<SnippetRow>
{
};

TEST_P(ContextlessCallScan, FindsExactlyTheCallsWithoutAContextObject)
{
    std::vector<int> lines;
    for (const ContextlessCall &call : FindContextlessCalls(GetParam().code))
        lines.push_back(call.line);
    // Comparing whole lists catches a missed call, an extra one, a wrong line and a wrong order.
    EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Snippets, ContextlessCallScan, testing::ValuesIn(kSnippets),
                         [](const auto &info) { return std::string(info.param.name); });

// Every connection in the project's own sources names a context object, so that a functor can
// never run after what it captures is gone.
TEST(ProjectSources, HaveNoConnectionWithoutAContextObject)
{
    const std::filesystem::path root(KV9_SOURCE_DIR);
    int files = 0;
    for (const char *folder :
         {"app", "bench", "cli", "extras", "line", "modbus", "mqtt", "overview", "panel", "schedule",
          "serial", "tests", "tools", "widgets"}) {
        // A folder that does not exist makes the iterator throw, so a renamed one fails the test.
        // A new source folder is read only once it is added to the list.
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            // This test's own examples are written to be found.
            if (entry.path().parent_path().filename() == "conventions")
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            ++files;
            for (const ContextlessCall &call : FindContextlessCalls(text.str())) {
                // Not fatal, so one run lists all the offending calls.
                ADD_FAILURE() << std::filesystem::relative(entry.path(), root).string() << ':'
                              << call.line << ": " << call.call
                              << "() hands a functor over without a context object";
            }
        }
    }
    EXPECT_GT(files, 50) << "the sources were not found under " << root;
}

} // namespace
