#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

// Qt Test's assertions report to Qt Test's own log, which a GoogleTest run never reads: a failed
// QTRY_VERIFY or QCOMPARE only returns from the test, which then passes. The tests wait with
// tests/support/Waiting.h and check with GoogleTest's own assertions.
TEST(ProjectTests, UseNoQtTestAssertionThatGoogleTestNeverSees)
{
    const std::filesystem::path root(KV9_SOURCE_DIR);
    const std::regex assertion(
        R"(\b(QTRY_[A-Z_]+|QVERIFY[A-Z_0-9]*|QCOMPARE[A-Z_]*|QFAIL|QSKIP)\s*\()");
    int files = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root / "tests")) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        // This test's own pattern names them.
        if (entry.path().parent_path().filename() == "conventions")
            continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string code = line.substr(0, line.find("//"));
            std::smatch found;
            if (std::regex_search(code, found, assertion)) {
                ADD_FAILURE() << std::filesystem::relative(entry.path(), root).string() << ':'
                              << number << ": " << found[1]
                              << " fails into Qt Test's log, never into the test's result";
            }
        }
    }
    EXPECT_GT(files, 50) << "the tests were not found under " << root;
}

} // namespace
