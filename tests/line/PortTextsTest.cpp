/*
 * Checks the messages an operator sees when a port cannot be opened, is lost or comes back. One
 * table of failure reasons drives both the test of each message's content and the test that no two
 * messages are alike. The remaining tests cover names that need special treatment, and the loss
 * and return texts.
 */
#include "PortTexts.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Every reason an open can fail for tells the operator the name typed, the device it opens and
// what to do, each in its own words.
struct ReasonRow
{
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char *name;
    OpenFailure reason;
    const char *hint; // the part that says what to do
};

// A new reason is tested once it has a row here. The hint for Other is the system's error text
// that the test itself passes in, so that row shows the text is handed on.
const ReasonRow kReasons[] = {
    {"NotFound", OpenFailure::NotFound, "找不到串口"},
    {"PermissionDenied", OpenFailure::PermissionDenied, "sudo usermod -aG dialout $USER"},
    {"InUse", OpenFailure::InUse, "其他程序占用"},
    {"NotSerialPort", OpenFailure::NotSerialPort, "不是串口设备"},
    {"NameTooLong", OpenFailure::NameTooLong, "名称过长"},
    {"Other", OpenFailure::Other, "Input/output error"},
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the row.
void PrintTo(const ReasonRow &row, std::ostream *os)
{
    *os << row.name;
}

class OpenFailedText : public testing::TestWithParam<ReasonRow>
{
};

TEST_P(OpenFailedText, NamesThePortAndSaysWhatToDo)
{
    // The typed name and the device differ on purpose, so each has to appear in its own right.
    const QString text = PortText::OpenFailed(GetParam().reason, QStringLiteral("COM4"),
                                              QStringLiteral("/dev/ttyS3"),
                                              QStringLiteral("Input/output error"));
    EXPECT_TRUE(text.contains(QStringLiteral("COM4"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("/dev/ttyS3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(GetParam().hint))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Reasons, OpenFailedText, testing::ValuesIn(kReasons),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(OpenFailedText, EachReasonHasItsOwnText)
{
    // Equal texts collapse in the set, so its size matches the table only if they all differ. The
    // system text is left empty, so it cannot be what sets Other apart.
    std::set<QString> texts;
    for (const ReasonRow &row : kReasons)
        texts.insert(PortText::OpenFailed(row.reason, "x", "/dev/x", {}));
    EXPECT_EQ(texts.size(), std::size(kReasons));
}

TEST(OpenFailedText, PathTypedAsItIsIsNamedOnce)
{
    const QString text =
        PortText::OpenFailed(OpenFailure::NotFound, "/dev/ttyUSB0", "/dev/ttyUSB0", {});
    EXPECT_EQ(text.count(QStringLiteral("/dev/ttyUSB0")), 1) << text.toStdString();
}

TEST(OpenFailedText, NameTooLongIsShortenedButKeepsItsEnds)
{
    // The name has 5 + 5000 + 4 = 5009 characters, while the whole message must stay below 200.
    const QString name = QStringLiteral("/tmp/") + QString(5000, u'a') + QStringLiteral("/end");
    const QString text = PortText::OpenFailed(OpenFailure::NameTooLong, name, name, {});
    EXPECT_LT(text.size(), 200);
    EXPECT_TRUE(text.contains(QStringLiteral("/tmp/aaa")));
    EXPECT_TRUE(text.contains(QStringLiteral("aaa/end")));
}

TEST(PortLineText, LossNamesThePortAndTheReason)
{
    const QString text = PortText::Lost("/dev/ttyUSB0", "Input/output error");
    EXPECT_TRUE(text.contains("/dev/ttyUSB0"));
    EXPECT_TRUE(text.contains("Input/output error"));
    EXPECT_TRUE(PortText::Back("/dev/ttyUSB0").contains("/dev/ttyUSB0"));
}

} // namespace
