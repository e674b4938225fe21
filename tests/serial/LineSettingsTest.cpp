#include "CommHarness.h"

#include <functional>

namespace {

// What the terminal's driver holds, reduced to what the component promises. A Linux
// pseudo-terminal forces 8 data bits and clears the parity-enable bit of whatever it is given,
// so those two cannot be seen here; the odd and stick parity bits, the stop bits, the speed and
// the flow control bits are kept as set, and those are what these tests look at.
struct Line
{
    speed_t speed;
    bool oddParity;
    bool stickParity;
    bool twoStopBits;
    bool ctsFlow;
    bool xonXoff;

    bool operator==(const Line &) const = default;
};

void PrintTo(const Line &l, std::ostream *os)
{
    *os << "speed " << l.speed << (l.oddParity ? " odd" : "") << (l.stickParity ? " stick" : "")
        << (l.twoStopBits ? " 2-stop" : " 1-stop") << (l.ctsFlow ? " cts" : "")
        << (l.xonXoff ? " xon/xoff" : "");
}

Line lineOf(const termios &tio)
{
    return {cfgetospeed(&tio),
            (tio.c_cflag & PARODD) != 0,
            (tio.c_cflag & CMSPAR) != 0,
            (tio.c_cflag & CSTOPB) != 0,
            (tio.c_cflag & CRTSCTS) != 0,
            (tio.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF)};
}

// The line as built in: 19200 baud, no parity, 1 stop bit, no flow control.
constexpr Line k19200_8N1{B19200, false, false, false, false, false};

Line with(Line line, const std::function<void(Line &)> &change)
{
    change(line);
    return line;
}

struct SettingsRow
{
    const char *name;
    std::function<void(TComm &)> choose;
    Line expected;
};

const SettingsRow kSettingsAtOpen[] = {
    {"BuiltIn", [](TComm &) {}, k19200_8N1},
    // Even parity looks like none on a pseudo-terminal; this row still catches it being taken
    // for one of the other three.
    {"EvenParity", [](TComm &c) { c.setParity(TParity::Even); }, k19200_8N1},
    {"OddParity", [](TComm &c) { c.setParity(TParity::Odd); },
     with(k19200_8N1, [](Line &l) { l.oddParity = true; })},
    {"MarkParity", [](TComm &c) { c.setParity(TParity::Mark); },
     with(k19200_8N1, [](Line &l) { l.oddParity = l.stickParity = true; })},
    {"SpaceParity", [](TComm &c) { c.setParity(TParity::Space); },
     with(k19200_8N1, [](Line &l) { l.stickParity = true; })},
    {"NoParityAfterOdd",
     [](TComm &c) {
         c.setParity(TParity::Odd);
         c.setParity(TParity::None);
     },
     k19200_8N1},
    {"TwoStopBits", [](TComm &c) { c.setStopBits(TStopBits::_2); },
     with(k19200_8N1, [](Line &l) { l.twoStopBits = true; })},
    {"Baud9600", [](TComm &c) { c.setBaudRate(9600); },
     with(k19200_8N1, [](Line &l) { l.speed = B9600; })},
    {"CtsFlow", [](TComm &c) { c.setOutx_CtsFlow(true); },
     with(k19200_8N1, [](Line &l) { l.ctsFlow = true; })},
    {"XonXoffFlow",
     [](TComm &c) {
         c.setOutx_XonXoffFlow(true);
         c.setInx_XonXoffFlow(true);
     },
     with(k19200_8N1, [](Line &l) { l.xonXoff = true; })},
};

void PrintTo(const SettingsRow &row, std::ostream *os)
{
    *os << row.name;
}

class SettingsAtOpen : public CommOverPty, public testing::WithParamInterface<SettingsRow>
{
};

TEST_P(SettingsAtOpen, ReachTheLine)
{
    GetParam().choose(comm);
    open();
    EXPECT_EQ(lineOf(pty.lineSettings()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Line, SettingsAtOpen, testing::ValuesIn(kSettingsAtOpen),
                         [](const auto &info) { return std::string(info.param.name); });

const Line k19200_8O1 = with(k19200_8N1, [](Line &l) { l.oddParity = true; });

TEST_F(CommOverPty, ParityChosenWhileOpenWaitsForADifferentBaudRate)
{
    open();
    comm.setParity(TParity::Odd);
    EXPECT_EQ(lineOf(pty.lineSettings()), k19200_8N1);

    comm.setBaudRate(19200);
    EXPECT_EQ(lineOf(pty.lineSettings()), k19200_8N1) << "the same rate applies nothing";

    comm.setBaudRate(9600);
    EXPECT_EQ(lineOf(pty.lineSettings()), with(k19200_8O1, [](Line &l) { l.speed = B9600; }));
}

TEST_F(CommOverPty, ParityChosenWhileOpenWaitsForTheNextOpen)
{
    open();
    comm.setParity(TParity::Odd);
    EXPECT_EQ(lineOf(pty.lineSettings()), k19200_8N1);

    comm.StopComm();
    open();
    EXPECT_EQ(lineOf(pty.lineSettings()), k19200_8O1);
}

TEST_F(CommOverPty, RefusedBaudRateLeavesTheLineAsItWasAndOpen)
{
    open();
    comm.setParity(TParity::Odd);
    EXPECT_NO_THROW(comm.setBaudRate(0));
    EXPECT_TRUE(comm.isOpen());
    EXPECT_EQ(lineOf(pty.lineSettings()), k19200_8N1) << "nothing of the settings applied";
    ASSERT_TRUE(comm.WriteCommData("ok", 2));
    EXPECT_EQ(pty.receive(2), QByteArray("ok"));

    comm.setBaudRate(19200);
    EXPECT_EQ(lineOf(pty.lineSettings()), k19200_8O1) << "a valid rate applies everything again";
}

TEST_F(CommOverPty, OpenWithARefusedBaudRateSucceeds)
{
    comm.setBaudRate(0);
    open();
    ASSERT_TRUE(comm.WriteCommData("ok", 2));
    EXPECT_EQ(pty.receive(2), QByteArray("ok"));
    pty.send("in");
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(received, std::vector<std::string>{"in"});
}

} // namespace
