/*
 * Feeds file contents to ParseCredentials and file modes to CredentialsModeProblem, both as plain
 * values, so no file is made. The contents come from a table in which each row states either the
 * login expected or a part of the reason for refusing it. The modes are checked apart from the
 * contents, each against whether it must give a problem text; an empty text means the mode is
 * accepted.
 */
#include "Credentials.h"

#include <gtest/gtest.h>

namespace {

// With ok set, user and password must match exactly and problem is not looked at. Otherwise
// problem is a piece the reason must contain, and user and password are not looked at.
struct CredentialsRow
{
    const char *name;
    std::string content;
    bool ok;
    const char *user;
    // Empty when there is no password: a missing second line and an empty one both give nullopt,
    // not an empty string.
    std::optional<std::string> password;
    const char *problem;
};

// One CR goes with its LF: "s3cret\r\r\n" leaves "s3cret\r". The byte order mark is a literal of
// its own because a hex escape runs on over hex digits, and would take in the "a" of alice.
const CredentialsRow kFiles[] = {
    {"TwoLines", "alice\ns3cret\n", true, "alice", "s3cret", ""},
    {"NoFinalLineEnd", "alice\ns3cret", true, "alice", "s3cret", ""},
    {"WindowsLineEnds", "alice\r\ns3cret\r\n", true, "alice", "s3cret", ""},
    {"ByteOrderMark",
     "\xEF\xBB\xBF"
     "alice\r\ns3cret\r\n",
     true, "alice", "s3cret", ""},
    {"BlanksBelong", " alice \n pass word \n", true, " alice ", " pass word ", ""},
    {"OnlyTheLastCrGoes", "alice\ns3cret\r\r\n", true, "alice", "s3cret\r", ""},
    {"UserOnly", "alice\n", true, "alice", std::nullopt, ""},
    {"UserOnlyNoLineEnd", "alice", true, "alice", std::nullopt, ""},
    {"EmptyPasswordLine", "alice\n\n", true, "alice", std::nullopt, ""},
    {"EmptyLinesAfter", "alice\ns3cret\n\n\r\n", true, "alice", "s3cret", ""},
    {"UnicodeUser", "操作员\n密码\n", true, "操作员", "密码", ""},
    {"EmptyFile", "", false, "", std::nullopt, "第一行（用户名）为空"},
    {"EmptyUser", "\ns3cret\n", false, "", std::nullopt, "第一行（用户名）为空"},
    {"CrOnlyUser", "\r\ns3cret\n", false, "", std::nullopt, "第一行（用户名）为空"},
    {"ThirdLine", "alice\ns3cret\nmore\n", false, "", std::nullopt, "只能有两行"},
    {"ControlInUser", "al\tice\ns3cret\n", false, "", std::nullopt, "控制字符"},
    {"BrokenUtf8User", "al\xff\ns3cret\n", false, "", std::nullopt, "不是 UTF-8"},
};

class CredentialsTable : public testing::TestWithParam<CredentialsRow>
{
};

TEST_P(CredentialsTable, AreTheFirstTwoLinesWithoutTheirEnds)
{
    const CredentialsRow &row = GetParam();
    const auto credentials = kv9::mqtt::ParseCredentials(row.content);
    // Stops here on a mismatch, as Value is dereferenced when the row expects a login.
    ASSERT_EQ(bool(credentials), row.ok) << credentials.Problem;
    if (row.ok) {
        EXPECT_EQ(credentials.Value->User, row.user);
        EXPECT_EQ(credentials.Value->Password, row.password);
    } else {
        EXPECT_NE(credentials.Problem.find(row.problem), std::string::npos) << credentials.Problem;
        EXPECT_EQ(credentials.Problem.find("s3cret"), std::string::npos)
            << "a reason must never show the password";
    }
}

// The row names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Rows, CredentialsTable, testing::ValuesIn(kFiles),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CredentialsMode, AFileTheGroupOrOthersMayReadIsRefused)
{
    struct Row
    {
        unsigned mode;
        bool refused;
    };
    // The read bits of group and others decide, 0040 and 0004. So 0622 passes although both may
    // write, while 0640 is refused. 0100644 has file type bits above the permissions, which must
    // not disturb the check.
    for (const Row row :
         {Row{0600, false}, Row{0400, false}, Row{0700, false}, Row{0620, false}, Row{0602, false},
          Row{0622, false}, Row{0640, true}, Row{0604, true}, Row{0644, true}, Row{0666, true},
          Row{0040, true}, Row{0004, true}, Row{0100644, true}}) {
        const std::string problem =
            kv9::mqtt::CredentialsModeProblem("/etc/kv9/mqtt.cred", row.mode);
        EXPECT_EQ(!problem.empty(), row.refused) << std::oct << row.mode;
        if (row.refused) {
            EXPECT_NE(problem.find("/etc/kv9/mqtt.cred"), std::string::npos) << problem;
            EXPECT_NE(problem.find("可被同组或其他用户读取"), std::string::npos) << problem;
        }
    }
    // The type bits are left out of the text: 0100644 is shown as 0644.
    EXPECT_NE(kv9::mqtt::CredentialsModeProblem("f", 0100644).find("权限 0644"), std::string::npos);
}

} // namespace
