/*
 * Checks how a port name becomes a device path, with one test for each row of the table. COMn
 * turns into /dev/ttyS(n-1), so COM10 gives /dev/ttyS9, a name with a slash stays as it is, and
 * other names go under /dev unless empty.
 */
#include "TComm.h"

#include <gtest/gtest.h>

namespace {

struct NameRow
{
    // Becomes part of the test's name, where GoogleTest allows no slashes or blanks, hence
    // separate from commName.
    const char *name;
    const char *commName;
    const char *systemName;
};

const NameRow kNames[] = {
    {"Com1IsFirstTtyS", "COM1", "/dev/ttyS0"},
    {"Com4", "COM4", "/dev/ttyS3"},
    {"Com9", "COM9", "/dev/ttyS8"},
    {"Com10", "COM10", "/dev/ttyS9"},
    {"LowerCaseIsNotAComPort", "com1", "/dev/com1"},
    {"Com0IsNotAComPort", "COM0", "/dev/COM0"},
    {"LeadingZeroIsNotAComPort", "COM01", "/dev/COM01"},
    {"TrailingBlankIsKept", "COM4 ", "/dev/COM4 "},
    {"UsbAdapterPath", "/dev/ttyUSB0", "/dev/ttyUSB0"},
    {"PseudoTerminalPath", "/dev/pts/5", "/dev/pts/5"},
    {"RelativePath", "./port", "./port"},
    {"BareNameLivesInDev", "ttyUSB0", "/dev/ttyUSB0"},
    {"Empty", "", ""},
};

void PrintTo(const NameRow &row, std::ostream *os)
{
    *os << row.commName;
}

class PortName : public testing::TestWithParam<NameRow>
{
};

TEST_P(PortName, MapsToTheSystemsDevice)
{
    EXPECT_EQ(TComm::SystemPortName(QString::fromUtf8(GetParam().commName)).toStdString(),
              GetParam().systemName);
}

INSTANTIATE_TEST_SUITE_P(Linux, PortName, testing::ValuesIn(kNames),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
