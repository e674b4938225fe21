// kv9-sim: KV9 power controllers on a pseudo-terminal, for running and testing the panel without
// hardware: one by default, or several on one simulated RS-485 line (--slaves).
//
//   panel --- [pty] --- frames --- Bus: the controller each frame names, libmodbus building its
//                                  reply over that controller's registers, its fault mode
//         <-- [pty] --- line queue: each reply held for the turnaround, in request order
//
// One thread does all of it, woken only by the line, the console, a signal or the next thing due
// (a reply whose turnaround has passed, the model's 100 ms step). The panel's pty can be closed
// and reopened (drop-line). With --port, the same loop serves a serial device instead, without
// fault modes.

#include "Bus.h"
#include "Console.h"
#include "Faults.h"
#include "Pty.h"
#include "RegisterMap.h"
#include "Requests.h"
#include "Wire.h"

#include <modbus.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kv9::sim {
namespace {

// Printed as it stands by main() for --help. The defaults and ranges in it are a second copy of
// those in Options and ParseOptions(), such as 19200 baud or 0 to 60000 ms, so a change there has
// to be made here by hand too.
constexpr std::string_view Usage = R"(usage: kv9-sim [options]

Simulates KV9 three-phase power controllers: Modbus RTU slaves serving holding
registers 0 to 44, on a pseudo-terminal unless --port is given. The first line
of output is "port: PATH", the path the panel should open.

options:
  --slave N        slave address, 1 to 247 (default 1): one controller
  --slaves LIST    several controllers on one line, one at each address of
                   LIST, like 1-8,12 (addresses 1 to 247, each once); instead
                   of --slave. Each has its own registers, plant model and fault
                   mode; SV and AL1 start one degree higher per address (see
                   registers below). A request for an address not listed gets
                   no answer at all; a broadcast (address 0) is taken by every
                   controller and answered by none.
  --turnaround MS  how long each controller waits after the end of a request
                   before its reply starts, 0 to 60000 (default 0: at once)
  --wire-time      hold each reply as a real line would: until the request
                   has crossed the wire, the turnaround has passed and the
                   reply has crossed it too, at --baud and --format (8 data
                   bits, a start bit, parity and stop bits: 8_N_2 is 11 bits a
                   character). A pseudo-terminal keeps the rate and stop bits
                   the panel sets but not its parity, so the line's format is
                   given here; a rate or stop bits the panel set otherwise are
                   reported on standard error. The console's "line" command
                   tells how long the wire was busy.
  --baud N         baud rate (default 19200), for --port and --wire-time
  --parity N|E|O   parity (default N)
  --stop 1|2       stop bits (default 1)
  --format 8_N_2|8_E_1|8_O_1|8_N_1
                   parity and stop bits together, as the panel names them
  --link PATH      also make PATH a symbolic link to the pseudo-terminal, and
                   print PATH as the port: it keeps working after drop-line. An
                   existing symbolic link is replaced; any other file is left
                   alone and the simulator does not start. Removed at exit.
  --port DEVICE    serve on this serial device instead (no fault modes)
  --fault [ADDR:]MODE
                   start with this fault mode (default none), see below: for
                   every controller, or with ADDR: for the one at that address
                   only. May be given more than once; later ones win.
  --seed N         seed for the model's noise and the noise fault (default random)
  --static         freeze the models: registers change only when written
  --verbose        print each request a controller takes on standard error, and
                   as "refused: ..." each one an exception mode answers itself
  --log-replies    print the values of each read served, on standard error:
                   "reply: FIRST: V1 V2 ..." (for soak runs that check what the
                   panel stores); "reply ADDR: FIRST: ..." with several
                   controllers
  --timestamps     put the wall-clock time (CLOCK_REALTIME) in seconds with
                   microseconds, "[S.UUUUUU]", after "kv9-sim:" on every line on
                   standard error, and print "sent: reply" ("sent ADDR: reply" with
                   several controllers) once each reply's last byte is written to
                   the line (for benches that time what a reply leads to)
  --no-stdin       read no commands; for running in the background with standard
                   input at /dev/null. Stop it with SIGINT or SIGTERM.
  --help           print this help and exit

fault modes:
  none             answer every request
  silent           answer nothing (writes still take effect)
  crc:N            corrupt the CRC of every Nth reply (default 1: every reply)
  delay:MS         send every reply MS milliseconds late (default 300), but
                   never before an earlier reply: after the delay is lowered,
                   new replies queue behind the old ones
  split:MS         send the first half of every reply, the rest MS ms later
                   (default 200; over 100 for the panel to see two deliveries)
  noise:N          200 ms after every Nth reply, a burst of 3 to 9 random bytes
                   (default 1)
  drop-line:MS     150 ms after the next reply, close the pseudo-terminal, print
                   "line: down", reopen it MS ms later (default 1000), print
                   "port: PATH" again; then the mode is none again. Without
                   --link the new pseudo-terminal may have another path.
  addr:N           every reply carries slave address N, 0 to 255, CRC made
                   good (default the controller's address + 1, 247 giving 1)
  func:N           every reply carries function code N, 0 to 255, CRC made
                   good (default 4)
  count:N          every read reply carries N data bytes, 0 to 250: byte
                   count N, the first N bytes of the values (zeros past them),
                   CRC made good (default 18)
  exception:read[:CODE]
                   answer every read (functions 1 to 4) with exception CODE,
                   1 to 255 (default 2, illegal data address)
  exception:write[:CODE]
                   answer every write (functions 5, 6, 15, 16) with exception
                   CODE (default 2); the register is left as it was
  exception:both[:CODE]
                   both of these (default 2)
Delays and the other modes come on top of the turnaround.

commands on standard input, one per line, each answered by one line of output:
  fault MODE       change every controller's fault mode
                                                    -> "fault: MODE"
  fault ADDR MODE  change the fault mode of the controller at ADDR only
                                                    -> "ADDR fault: MODE"
  set REG VALUE    write a register of the first (lowest) controller, 0 to
                   65535 (or -32768 to -1)          -> "rREG: VALUE"
  set ADDR REG VALUE                                -> "ADDR rREG: VALUE"
  get REG          read a register of the first controller
                                                    -> "rREG: VALUE"
  get ADDR REG                                      -> "ADDR rREG: VALUE"
  line             with --wire-time, the time the wire carried a request or a
                   reply since the start, to the microsecond, and the frames
                   that crossed it; "overlaps" counts frames that would have
                   met another on the wire (none while the master waits for
                   each reply or its end)
                    -> "line: busy MS ms in MS ms, requests N, replies N, overlaps N"
  line ADDR        the requests to ADDR that crossed the wire since the start
                                                    -> "ADDR line: requests N"
  help             list the commands                -> "commands: ..."
  quit             stop; so does the end of input, SIGINT, SIGTERM, SIGHUP
                   and the end of the parent process
  anything wrong, or an ADDR not served             -> "error: TEXT"

registers (holding, 0 to 44):
  0 input (0.01 %)   3 run (bit 0)   4, 5 max and min output limit (0.1 %)
  11 output level (0.1 %)   12 temperature (degrees C)   13 alarms, bits 0 to 8:
  PWER R S T TEMP-MAX TEMP-LOA CUUR-MAX PLO SHO   15 voltage full scale (0.1 V)
  20 21 22 phase currents R S T (0.1 A)   23 voltage (0.1 V)   35 PV (0.1 C)
  36 SV (0.1 C)   39 AL1 (0.1 C)   40 P (0.1)   41 I   42 D
Every controller starts with the same values but for SV (36), which starts at
590 + 10 x its address (60.0 C at address 1, 64.0 at 5), and AL1 (39), which
starts 200 above SV. Unless --static, every 100 ms each controller's model
recomputes 11, 12, 13, 20 to 23 and 35 from the input, run state, limits, SV and
AL1: a value set in 11 or 35 is taken up as the model's new state, one set in
the others is overwritten.
)";

// What the command line asked for. A field keeps its initial value when its option is absent, so
// these initial values are the program's defaults. ParseOptions() fills it and main() then moves
// it into the Simulator.
struct Options
{
    int Slave = 1;
    // Tells a given "--slave 1" from the default 1, so that "--slave 1 --slaves 2-3" is refused
    // like any other mix of the two.
    bool SlaveGiven = false;
    std::vector<std::uint8_t> Slaves; // from --slaves; empty: only Slave
    Millis Turnaround{0};
    int Baud = 19200;
    char Parity = 'N';
    int StopBits = 1;
    std::string Device;
    std::string Link;
    std::vector<FaultSetting> Faults; // in the order given
    // Kept optional because 0 is a valid seed; when it is absent the constructor draws one from
    // std::random_device.
    std::optional<std::uint32_t> Seed;
    bool Static = false;
    bool Verbose = false;
    bool LogReplies = false;
    bool Timestamps = false;
    bool NoStdin = false;
    bool WireTime = false;
    bool Help = false;

    // The cast to a byte loses nothing once ParseOptions() has held Slave to 1 to 247. The list is
    // never empty: without --slaves it has the one address in Slave.
    std::vector<std::uint8_t> Addresses() const
    {
        return Slaves.empty() ? std::vector{static_cast<std::uint8_t>(Slave)} : Slaves;
    }
};

// Takes the text only if the number uses up all of it: "12" passes, while "12x", " 12" and "+12"
// fail, and so does a number too big for T. After a failure `out` may already be overwritten
// ("12x" stores 12), so callers must go by the result.
template <typename T> bool ParseNumber(std::string_view text, T &out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

// Returns an error text, empty when the command line is good.
std::string ParseOptions(int argc, char **argv, Options &options)
{
    // needValue() below also moves `i` on, which is how an option's separate value is skipped as
    // an argument of its own.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string_view> inlineValue;
        // "--baud=9600" becomes "--baud" with the inline value "9600". The split is at the first
        // '=', so a path may hold more of them: "--link=a=b" gives "a=b".
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        // Gives the error text for a flag written with a value, like "--static=1", or an empty
        // one. The target is set in both cases, which does no harm as an error ends the parsing.
        const auto flag = [&](bool &target) {
            target = true;
            return inlineValue ? std::string(arg) + " takes no value" : std::string();
        };
        std::string_view value;
        // Puts the option's value in `value`: the inline one if there is one, even an empty one,
        // else the next argument. That argument is taken whatever it looks like, so "--turnaround
        // -5" reaches the range check and is refused there.
        const auto needValue = [&]() {
            if (inlineValue) {
                value = *inlineValue;
                return true;
            }
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
            return true;
        };

        // Help ends the parsing at once. Later arguments and the checks after the loop are not
        // looked at, but an error in an earlier argument has already been returned.
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
            return {};
        }
        std::string error;
        if (arg == "--static")
            error = flag(options.Static);
        else if (arg == "--verbose")
            error = flag(options.Verbose);
        else if (arg == "--log-replies")
            error = flag(options.LogReplies);
        else if (arg == "--timestamps")
            error = flag(options.Timestamps);
        else if (arg == "--no-stdin")
            error = flag(options.NoStdin);
        else if (arg == "--wire-time")
            error = flag(options.WireTime);
        else if (arg == "--slave" || arg == "--slaves" || arg == "--turnaround" ||
                 arg == "--baud" || arg == "--parity" || arg == "--stop" || arg == "--link" ||
                 arg == "--port" || arg == "--fault" || arg == "--seed" || arg == "--format") {
            if (!needValue())
                return std::string(arg) + " needs a value";
            if (arg == "--slave") {
                options.SlaveGiven = true;
                // ParseNumber() comes first in the condition, so the range is tested on a number
                // that was really read.
                if (!ParseNumber(value, options.Slave) || options.Slave < FirstAddress ||
                    options.Slave > LastAddress)
                    error = "--slave must be 1 to 247";
            } else if (arg == "--slaves") {
                // A second --slaves replaces the first list rather than adding to it.
                if (const auto list = ParseSlaveList(value))
                    options.Slaves = *list;
                else
                    error = "--slaves takes addresses 1 to 247, each once, like 1-8,12";
            } else if (arg == "--turnaround") {
                int ms = 0;
                if (!ParseNumber(value, ms) || ms < 0 || ms > 60'000)
                    error = "--turnaround must be 0 to 60000 (ms)";
                options.Turnaround = Millis{ms};
            } else if (arg == "--baud") {
                if (!ParseNumber(value, options.Baud) || options.Baud < 1)
                    error = "--baud must be a positive number";
            } else if (arg == "--parity") {
                if (value != "N" && value != "E" && value != "O")
                    error = "--parity must be N, E or O";
                else
                    options.Parity = value[0];
            } else if (arg == "--stop") {
                if (value != "1" && value != "2")
                    error = "--stop must be 1 or 2";
                else
                    options.StopBits = value[0] - '0';
            } else if (arg == "--format") {
                if (value != "8_N_2" && value != "8_E_1" && value != "8_O_1" && value != "8_N_1")
                    error = "--format must be 8_N_2, 8_E_1, 8_O_1 or 8_N_1";
                else {
                    // The text is one of the four just checked, so its places are fixed: in
                    // "8_N_2" index 2 is 'N' and index 4 is '2', giving 2 stop bits. These are the
                    // fields --parity and --stop write, so the last of the three options on the
                    // command line wins.
                    options.Parity = value[2];
                    options.StopBits = value[4] - '0';
                }
            } else if (arg == "--link" || arg == "--port") {
                (arg == "--link" ? options.Link : options.Device) = value;
                // An empty Device or Link stands for an option not given (OnPty() goes by this),
                // so an empty path has to be refused here.
                if (value.empty())
                    error = std::string(arg) + " needs a path";
            } else if (arg == "--fault") {
                if (const auto setting = ParseFaultSetting(value))
                    options.Faults.push_back(*setting);
                else
                    error = "unknown fault mode '" + std::string(value) + "'";
            } else {
                // Read as an unsigned 32-bit number, so both -1 and 4294967296 fail to parse
                // instead of wrapping round.
                std::uint32_t seed = 0;
                if (!ParseNumber(value, seed))
                    error = "--seed must be a number from 0 to 4294967295";
                options.Seed = seed;
            }
        } else {
            error = "unknown option '" + std::string(arg) + "'";
        }
        if (!error.empty())
            return error;
    }
    // The checks from here on compare options with each other. They wait until all arguments are
    // read, so the order on the command line does not matter: --fault may name an address that a
    // later --slaves brings in.
    if (options.SlaveGiven && !options.Slaves.empty())
        return "--slave and --slaves do not go together";
    const std::vector<std::uint8_t> addresses = options.Addresses();
    for (const FaultSetting &fault : options.Faults) {
        if (fault.Address &&
            std::find(addresses.begin(), addresses.end(), *fault.Address) == addresses.end())
            return "--fault " + std::to_string(*fault.Address) + ":" + FormatFaultMode(fault.Mode) +
                   ": no controller at address " + std::to_string(*fault.Address);
        // Mode none is let through with --port, since it asks for nothing a device could not do.
        if (!options.Device.empty() && fault.Mode.Kind != FaultKind::None)
            return "fault modes need the pseudo-terminal, not --port";
    }
    if (!options.Device.empty() && !options.Link.empty())
        return "--link goes with the pseudo-terminal, not with --port";
    if (!options.Device.empty() && options.WireTime)
        return "--wire-time goes with the pseudo-terminal, not with --port (a device has a wire)";
    return {};
}

// Writes one line to standard output, where a program that started the simulator reads the port
// and the answers. The flush is needed because output to a pipe is buffered in blocks, and a
// reader waiting for "port: PATH" would otherwise wait on.
void Say(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// --timestamps: set once, before the first line.
bool StampLines = false;

// Writes one line to standard error, apart from the answers on standard output. The length is
// passed with %.*s because a string_view need not end in a zero byte. Nanoseconds are cut to
// microseconds and padded to six digits, so 5000000 ns is printed as ".005000".
void Complain(std::string_view line)
{
    if (StampLines) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::fprintf(stderr, "kv9-sim: [%lld.%06ld] %.*s\n", static_cast<long long>(now.tv_sec),
                     now.tv_nsec / 1000, static_cast<int>(line.size()), line.data());
        return;
    }
    std::fprintf(stderr, "kv9-sim: %.*s\n", static_cast<int>(line.size()), line.data());
}

// Two upper-case digits a byte with a space between bytes: 1, 3, 255 gives "01 03 FF". No bytes
// give an empty string.
std::string Hex(const std::uint8_t *data, std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        // Room for the space, two digits and the closing zero.
        char byte[4];
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", data[i]);
        text += byte;
    }
    return text;
}

// Writes all of `data` to a non-blocking descriptor. A pseudo-terminal whose reader has stopped
// reading fills up; what does not fit is lost, as on a line nobody listens to.
void WriteAll(int fd, const std::uint8_t *data, std::size_t length)
{
    // A short write moves on to what is left and an interrupted one is tried again. Anything else,
    // a full buffer (EAGAIN) included, ends the loop, since waiting here would hold up the
    // console, the timers and the other replies.
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Holds the whole state of the running program and its main loop. Bytes go from ReadRequests()
// into m_requests; ServeRequests() takes finished frames from there, has m_bus answer them and
// queues the replies in m_out; SendDue() writes those whose time has come. All of it runs on the
// thread that calls Run(), so nothing is locked, and a call that blocks outside ppoll() would make
// everything late.
class Simulator
{
public:
    // Members are built in the order they are declared, not the order listed here: m_options and
    // m_seed must stay declared before m_bus and m_link, which are built from them.
    explicit Simulator(Options options)
        : m_options(std::move(options)),
          m_seed(m_options.Seed ? *m_options.Seed : std::random_device{}()),
          m_bus(m_options.Addresses(), m_seed), m_link(m_options.Link)
    {
        // A constructor has no result to report with, so a bus that failed to build is left alone
        // here and Run() prints its error and returns 1.
        if (!m_bus.Error().empty())
            return;
        // Settings are applied in the order given. With controllers 1 to 3, "--fault silent
        // --fault 3:none" silences all three and then sets 3 back to answering.
        for (const FaultSetting &fault : m_options.Faults) {
            if (!fault.Address)
                for (const auto &controller : m_bus.All())
                    controller->Faults().SetMode(fault.Mode);
            else if (Controller *controller = m_bus.Find(*fault.Address))
                controller->Faults().SetMode(fault.Mode);
        }
    }

    // Cleans up on each way out of Run(), its early error returns included, so none of them has
    // to.
    ~Simulator() { Shutdown(); }

    int Run();

private:
    bool OnPty() const { return m_options.Device.empty(); }
    // The descriptor the requests come in on and the replies go out on; -1 while the line is down.
    int Line() const { return OnPty() ? m_line.Master() : m_deviceFd; }
    std::string OpenDevice();
    void Shutdown();
    std::string RaiseLine();
    void DropLine(TimePoint now, Millis away);
    void ReadRequests(TimePoint now);
    void ServeRequests(TimePoint now);
    void LogRequest(const Bytes &frame) const;
    void LogReply(const Controller &controller, const Bytes &frame) const;
    CharacterFormat WireFormat();
    void SendDue(TimePoint now);
    void Tick(TimePoint now);
    std::string LineAccount(TimePoint now) const;
    void ReadConsole();
    void Execute(const ConsoleCommand &command);
    std::optional<TimePoint> NextDeadline() const;

    Options m_options;
    std::uint32_t m_seed;
    Bus m_bus;
    // Bytes received but not yet taken as frames. It has a deadline of its own, which
    // NextDeadline() must heed.
    RequestFramer m_requests;
    OwnedLink m_link;
    Pty m_line;                   // the panel's side
    modbus_t *m_device = nullptr; // with --port: libmodbus opens the device and sets it up
    // Borrowed from m_device, whose modbus_close() closes it; it must not be closed a second time.
    int m_deviceFd = -1;
    // The signalfd Run() makes; owned here and closed by Shutdown().
    int m_signals = -1;
    bool m_quit = false;

    // Replies waiting for their time. ServeRequests() adds them, SendDue() takes them out and
    // DropLine() throws them away.
    LineQueue m_out;
    WireAccount m_wire; // with --wire-time
    // The panel's settings last reported as differing from the options, kept so that WireFormat()
    // does not report them again at each request.
    std::optional<CharacterFormat> m_mismatchTold;
    // Indexed by a frame's first byte. With 256 places any byte value is a valid index, also an
    // address no controller has. Counted with --wire-time only.
    std::array<std::uint64_t, 256> m_asked{}; // requests by the address they name
    TimePoint m_started;
    // With --timestamps: when each queued reply's last part goes, and whose it is.
    std::deque<std::pair<TimePoint, std::uint8_t>> m_replyEnds;
    // When the line is to be closed for drop-line, and below it for how long. There is one such
    // time, so a newer plan replaces an older one still waiting.
    std::optional<TimePoint> m_dropAt;
    Millis m_dropFor{0};
    // Set while the line is down, and empty otherwise.
    std::optional<TimePoint> m_lineBackAt;
    // When the model's next step is due. m_lastTick is when the last one ran, and the difference
    // from it to now is the time a step covers.
    TimePoint m_nextTick;
    TimePoint m_lastTick;
    // Console input after the last newline: the start of a command whose end has not been read
    // yet.
    std::string m_console;

    static constexpr Millis TickPeriod{100};
};

// Returns an error text, empty on success. modbus_new_rtu() just sets up the context and
// modbus_connect() opens the device. After a failure m_device is left as it is for Shutdown() to
// free.
std::string Simulator::OpenDevice()
{
    const std::string &device = m_options.Device;
    m_device =
        modbus_new_rtu(device.c_str(), m_options.Baud, m_options.Parity, 8, m_options.StopBits);
    if (!m_device)
        return std::string("modbus_new_rtu: ") + modbus_strerror(errno);
    if (modbus_connect(m_device) != 0)
        return "cannot open " + device + ": " + modbus_strerror(errno);
    m_deviceFd = modbus_get_socket(m_device);
    // The reading and writing here count on a descriptor that does not wait: on a blocking one,
    // WriteAll() would stop the whole loop when the device's output buffer is full.
    const int flags = fcntl(m_deviceFd, F_GETFL);
    if (flags < 0 || fcntl(m_deviceFd, F_SETFL, flags | O_NONBLOCK) != 0)
        return "cannot open " + device + ": " + std::strerror(errno);
    return {};
}

// May be called more than once: the device and the signal descriptor are reset once released, so a
// second call passes over them.
void Simulator::Shutdown()
{
    if (m_device) {
        modbus_close(m_device);
        modbus_free(m_device);
        m_device = nullptr;
        m_deviceFd = -1;
    }
    m_line.Close();
    if (!m_options.Link.empty())
        m_link.Remove();
    if (m_signals >= 0) {
        ::close(m_signals);
        m_signals = -1;
    }
}

// Opens a new pseudo-terminal and announces it; used at the start and again after each drop-line.
// Returns an error text, empty on success.
std::string Simulator::RaiseLine()
{
    if (std::string error = m_line.Open(); !error.empty())
        return error;
    std::string port = m_line.SlavePath();
    if (!m_options.Link.empty()) {
        // The link must point to the new terminal before "port:" is printed, since a reader may
        // open the path as soon as it sees the line.
        if (std::string error = m_link.Point(port); !error.empty())
            return error;
        if (m_options.Verbose)
            Complain(m_options.Link + " -> " + port);
        // With --link the link's path is announced instead of the terminal's own, so the printed
        // port stays the same when the terminal behind it changes.
        port = m_options.Link;
    }
    Say("port: " + port);
    return {};
}

void Simulator::DropLine(TimePoint now, Millis away)
{
    m_line.Close();
    if (!m_options.Link.empty())
        m_link.Remove();
    // Queued replies belong to the closed terminal and must not come out on the next one.
    // m_replyEnds goes with them, or "sent" lines would be printed for replies that never left. A
    // half-received request is dropped too, so it cannot be joined to the first bytes of the new
    // line.
    m_out.Clear();
    m_replyEnds.clear();
    m_requests.Clear();
    // Run() raises the line again when this time comes, and NextDeadline() makes sure it wakes for
    // it.
    m_lineBackAt = now + away;
    Say("line: down");
}

void Simulator::ReadRequests(TimePoint now)
{
    std::uint8_t buffer[4096];
    // Reads until the descriptor has nothing more. An empty read and an error end the loop alike;
    // a lost device is noticed in Run() from what poll reports.
    while (true) {
        const ssize_t n = ::read(Line(), buffer, sizeof buffer);
        if (n <= 0)
            return;
        // All pieces read in one pass get the same arrival time, the one Run() took after its
        // wait.
        m_requests.Receive(now, std::span(buffer, static_cast<std::size_t>(n)));
    }
}

void Simulator::LogRequest(const Bytes &frame) const
{
    std::string line = "request: " + Hex(frame.data(), frame.size());
    // A read (3) or single write (6) request is 8 bytes: address, function, two 16-bit numbers
    // with the high byte first, and the CRC. So 01 03 00 23 00 02 and its CRC add "(read 2 from
    // 35)", and 01 06 00 24 02 58 adds "(write 36 = 600)". Other requests are shown as bytes
    // alone.
    if (frame.size() >= 8) {
        const int address = (frame[2] << 8) | frame[3];
        const int word = (frame[4] << 8) | frame[5];
        if (frame[1] == 0x03)
            line += " (read " + std::to_string(word) + " from " + std::to_string(address) + ")";
        else if (frame[1] == 0x06)
            line += " (write " + std::to_string(address) + " = " + std::to_string(word) + ")";
    }
    Complain(line);
}

// Printed before the reply leaves, so a reader of this log always has it first.
void Simulator::LogReply(const Controller &controller, const Bytes &frame) const
{
    // `frame` is the request, not the reply. The values are read from the registers again, which
    // is right because no model step can come between Serve() and this call. What a fault mode
    // does to the reply's bytes does not show here.
    if (frame[1] != 0x03 || frame.size() < 8)
        return;
    const int first = (frame[2] << 8) | frame[3];
    const int count = (frame[4] << 8) | frame[5];
    // A read reaching past the last register has no values to list: 5 registers from 40 end at 44
    // and are printed, 6 from 40 are not.
    if (count < 1 || first + count > RegisterCount)
        return;
    std::string line = "reply";
    // Appended a piece at a time: GCC 12 at -O3 takes `" " + std::to_string(n)` for an
    // overlapping copy (-Wrestrict) and the Release build would stop.
    if (m_bus.All().size() > 1) {
        line += ' ';
        line += std::to_string(controller.Address());
    }
    line += ": ";
    line += std::to_string(first);
    line += ":";
    for (int r = first; r < first + count; ++r) {
        line += ' ';
        line += std::to_string(controller.Get(r));
    }
    Complain(line);
}

// The line's format for its wire time. What the panel set on the pseudo-terminal is checked
// against it, as far as a pseudo-terminal keeps it (the rate and stop bits; Linux clears the
// parity), and a difference told once, so that no figure is timed at a rate nobody uses.
CharacterFormat Simulator::WireFormat()
{
    // Parity counts here just as a bit more or none, so E and O give the same times.
    const CharacterFormat format{static_cast<std::uint32_t>(m_options.Baud), 8,
                                 m_options.Parity != 'N', m_options.StopBits};
    if (const auto set = m_line.Format()) {
        const bool differs = set->Baud != format.Baud || set->StopBits != format.StopBits;
        // Compared with the last settings reported, not with all earlier ones: a panel that goes
        // from one wrong rate to another and back is reported three times, while one that keeps
        // its wrong rate is reported once.
        const bool told = m_mismatchTold && m_mismatchTold->Baud == set->Baud &&
                          m_mismatchTold->StopBits == set->StopBits;
        if (differs && !told) {
            Complain("the panel set " + std::to_string(set->Baud) + " baud, " +
                     std::to_string(set->StopBits) + " stop bits; the wire is timed at " +
                     std::to_string(format.Baud) + " baud, " + std::to_string(format.StopBits) +
                     " stop bits (--baud, --format)");
            m_mismatchTold = set;
        }
    }
    return format;
}

// Turns finished frames into queued replies. Run() calls it on each pass, not just when bytes
// came, because a frame can also become complete by time passing.
void Simulator::ServeRequests(TimePoint now)
{
    // Looked up at the first frame of a pass and used for the rest of them.
    std::optional<CharacterFormat> format;
    for (const RequestFramer::Frame &frame : m_requests.TakeFrames(now)) {
        if (m_options.WireTime && !format)
            format = WireFormat();
        // Every frame takes its time on the wire, answered or not; it is read off the
        // pseudo-terminal the moment it was written, which is when it would start.
        Clock::duration requestWire{0};
        if (format) {
            requestWire = WireTime(*format, frame.Data.size());
            m_wire.Carry(frame.End, frame.End + requestWire, WireAccount::Direction::Request);
            ++m_asked[frame.Data.front()];
        }
        // The request takes effect here, before anything is known about an answer. So a write
        // under the silent mode still changes its register, though nothing is queued for it below.
        Bus::Served served = m_bus.Serve(frame.Data);
        using Kind = Bus::Served::Kind;
        if (m_options.Verbose && (served.What == Kind::Replied || served.What == Kind::Broadcast))
            LogRequest(frame.Data);
        if (m_options.Verbose && served.What == Kind::Refused)
            Complain("refused: " + Hex(frame.Data.data(), frame.Data.size()));
        if (m_options.LogReplies && served.What == Kind::Replied)
            LogReply(*served.By, frame.Data);
        // Broadcasts and frames that get no answer stop here; they have already been counted on
        // the wire and, for broadcasts, logged.
        if (served.What != Kind::Replied && served.What != Kind::Refused)
            continue;
        // The controller starts to answer once its turnaround has passed since the request's
        // last byte; a fault's own delays come on top. With the wire's time, that last byte is
        // in only after the request has crossed it, and the reply is written whole when its own
        // last byte would be in.
        Clock::duration replyWire{0};
        if (format && !served.Plan.Sends.empty())
            replyWire = WireTime(*format, served.Plan.Sends.front().Data.size());
        // With --wire-time at 19200 baud and 8_N_2 (11 bits a character), an 8-byte request takes
        // 88 bits or 4.583 ms and a 9-byte reply 99 bits or 5.156 ms. With a turnaround of 5 ms
        // the reply is written 14.740 ms after frame.End. If that has already passed, max() makes
        // it due now.
        const TimePoint answerAt =
            std::max(now, frame.End + requestWire + m_options.Turnaround + replyWire);
        // Has to be noted before the next line moves the sends away.
        const bool sends = !served.Plan.Sends.empty();
        // The queue may put a reply later than asked, behind earlier ones, so what follows counts
        // from the time it returns and not from answerAt.
        const TimePoint sentAt = m_out.Add(answerAt, std::move(served.Plan.Sends));
        if (m_options.Timestamps && sends)
            m_replyEnds.emplace_back(sentAt, served.By->Address());
        if (served.Plan.DropLineAfter) {
            // Counted from the reply's last part, so the line is not closed before that reply is
            // out: with 150 ms, a reply sent at 20 ms has the line closed at 170 ms.
            m_dropAt = sentAt + *served.Plan.DropLineAfter;
            m_dropFor = served.Plan.DropLineFor;
        }
    }
}

// Writes the replies that are due, then prints their "sent" lines. A part whose line is down by
// now is taken from the queue and dropped.
void Simulator::SendDue(TimePoint now)
{
    std::optional<CharacterFormat> format;
    for (const Bytes &data : m_out.TakeDue(now)) {
        if (Line() < 0)
            continue;
        // Built from the options without WireFormat(), whose check of the panel's settings was
        // made when the request was served.
        if (m_options.WireTime && !format)
            format = CharacterFormat{static_cast<std::uint32_t>(m_options.Baud), 8,
                                     m_options.Parity != 'N', m_options.StopBits};
        // Written when its last byte would be in: it was on the wire for its time before now.
        if (format)
            m_wire.Carry(now - WireTime(*format, data.size()), now, WireAccount::Direction::Reply);
        // In the account the reply ends now and starts its wire time earlier, as on a real line.
        // On the pseudo-terminal all its bytes appear at once, at that end.
        WriteAll(Line(), data.data(), data.size());
    }
    // Stamped after the write, so the time is when the reply's last byte was on the line.
    while (!m_replyEnds.empty() && m_replyEnds.front().first <= now) {
        // The loop looks at the front entry alone, which is enough because replies leave in the
        // order they were queued.
        std::string line = "sent";
        if (m_bus.All().size() > 1) {
            line += ' ';
            line += std::to_string(m_replyEnds.front().second);
        }
        line += ": reply";
        Complain(line);
        m_replyEnds.pop_front();
    }
}

// The answer to the console's "line" without an address. The span runs from the start of the main
// loop, so time before the panel opened the port counts as idle.
std::string Simulator::LineAccount(TimePoint now) const
{
    const auto ms = [](Clock::duration d) {
        char text[32];
        // Three decimals of a millisecond are microseconds: 4583333 ns is printed as "4.583".
        std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double, std::milli>(d).count());
        return std::string(text);
    };
    std::string line = "line: busy ";
    line += ms(m_wire.Busy());
    line += " ms in ";
    line += ms(now - m_started);
    line += " ms, requests ";
    line += std::to_string(m_wire.Requests());
    line += ", replies ";
    line += std::to_string(m_wire.Replies());
    line += ", overlaps ";
    line += std::to_string(m_wire.Overlaps());
    return line;
}

void Simulator::Tick(TimePoint now)
{
    // The model moves on by the time that really passed, not by a fixed 100 ms, but by one second
    // at most, so a long stall does not reach it as one huge step.
    const double seconds = std::min(1.0, std::chrono::duration<double>(now - m_lastTick).count());
    m_lastTick = now;
    // Counting from the time the step was due keeps small delays from adding up: due at 100 ms and
    // run at 103, the next is still due at 200. If a whole period or more was missed, the count
    // starts afresh: due at 100 and run at 350, the next is due at 450, with no burst of steps to
    // catch up.
    m_nextTick += TickPeriod;
    if (m_nextTick <= now)
        m_nextTick = now + TickPeriod;
    m_bus.Step(seconds);
}

void Simulator::ReadConsole()
{
    char buffer[4096];
    // One read for each time poll reports input. Standard input is not made non-blocking here, so
    // a second read could wait and stop the loop.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // End of input, or a read error. A last command without a newline is still carried out before
    // the simulator stops.
    if (n <= 0) {
        if (!m_console.empty())
            Execute(ParseConsoleCommand(m_console));
        m_quit = true;
        return;
    }
    m_console.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    // One read may bring several commands or part of one. Whole lines are taken off the front and
    // carried out in turn, and the rest stays for the next read. After "quit" the remaining lines
    // are left undone.
    while (!m_quit && (end = m_console.find('\n')) != std::string::npos) {
        const std::string line = m_console.substr(0, end);
        m_console.erase(0, end + 1);
        Execute(ParseConsoleCommand(line));
    }
}

// Carries out one command and prints one line in answer, except for an empty line and quit, which
// print nothing.
void Simulator::Execute(const ConsoleCommand &command)
{
    using Kind = ConsoleCommand::Kind;
    // An answer about one controller named in the command starts with its address.
    std::string answer = command.Address ? std::to_string(*command.Address) + " " : "";
    Controller *controller = nullptr;
    // The controller is looked up once for the three commands that use one, and an unknown address
    // ends here, so their cases below can use the pointer without a test. Without an address it is
    // the first controller.
    if (command.What == Kind::Fault || command.What == Kind::Set || command.What == Kind::Get) {
        controller = command.Address ? m_bus.Find(*command.Address) : &m_bus.First();
        if (!controller) {
            Say("error: no controller at address " + std::to_string(*command.Address));
            return;
        }
    }
    // Adds to `answer` rather than building a new string, so it can be used once per command. With
    // an address the result reads like "5 r36: 640", without one "r36: 640".
    const auto registerLine = [&](std::uint16_t value) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + string.
        answer += "r";
        answer += std::to_string(command.Register);
        answer += ": ";
        answer += std::to_string(value);
        return answer;
    };
    switch (command.What) {
    case Kind::Empty:
        return;
    case Kind::Invalid:
        Say("error: " + command.Error);
        return;
    case Kind::Help:
        Say(ConsoleHelp);
        return;
    case Kind::Quit:
        m_quit = true;
        return;
    case Kind::Line:
        if (!m_options.WireTime) {
            Say("error: the wire's time is kept with --wire-time only");
            return;
        }
        if (command.Address) {
            answer += "line: requests ";
            // Read straight from the count of frames seen on the wire, without asking m_bus for a
            // controller.
            answer += std::to_string(m_asked[static_cast<std::size_t>(*command.Address)]);
            Say(answer);
        } else {
            // Takes the time afresh, because the console is read before Run() sets the pass's own
            // time.
            Say(LineAccount(Clock::now()));
        }
        return;
    case Kind::Fault:
        if (!OnPty() && command.Mode.Kind != FaultKind::None) {
            Say("error: fault modes need the pseudo-terminal, not --port");
            return;
        }
        if (command.Address) {
            controller->Faults().SetMode(command.Mode);
        } else {
            for (const auto &each : m_bus.All())
                each->Faults().SetMode(command.Mode);
        }
        // For every controller, as the first one took it ("addr" names each one's next address).
        answer += "fault: ";
        // Read back from the controller rather than repeated from the command, so the line shows
        // the mode as it was taken, with its defaults filled in.
        answer += FormatFaultMode(controller->Faults().Mode());
        Say(answer);
        return;
    case Kind::Set:
        controller->Set(command.Register, command.Value);
        Say(registerLine(command.Value));
        return;
    case Kind::Get:
        Say(registerLine(controller->Get(command.Register)));
        return;
    }
}

// The earliest time at which Run() has something to do without being woken by a descriptor. Each
// timed action in the loop needs its entry here, or ppoll() sleeps past it. Nothing due gives an
// empty result, and Run() then waits without a limit.
std::optional<TimePoint> Simulator::NextDeadline() const
{
    std::optional<TimePoint> next;
    const auto consider = [&](TimePoint t) {
        if (!next || t < *next)
            next = t;
    };
    if (!m_options.Static)
        consider(m_nextTick);
    if (const auto at = m_out.NextAt())
        consider(*at);
    if (const auto at = m_requests.NextDeadline())
        consider(*at);
    if (m_dropAt)
        consider(*m_dropAt);
    if (m_lineBackAt)
        consider(*m_lineBackAt);
    return next;
}

// Opens the line, then loops until m_quit is set. Returns the exit status: 0 after a stop that was
// asked for, 1 when something could not be opened or was lost.
int Simulator::Run()
{
    if (!m_bus.Error().empty()) {
        Complain(m_bus.Error());
        return 1;
    }
    // Signals are taken as events of the main loop.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    // The signals must be blocked for signalfd to deliver them. Left unblocked, their default
    // action would end the process before the destructor could remove the link.
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    m_signals = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_signals < 0) {
        Complain(std::string("signalfd: ") + std::strerror(errno));
        return 1;
    }

    if (OnPty()) {
        if (std::string error = RaiseLine(); !error.empty()) {
            Complain(error);
            return 1;
        }
    } else {
        if (std::string error = OpenDevice(); !error.empty()) {
            Complain(error);
            return 1;
        }
        Say("port: " + m_options.Device);
    }
    if (m_options.Verbose)
        Complain("seed " + std::to_string(m_seed));

    // Taken after the line is open, so the time spent opening it counts neither in the model's
    // first step nor in the "line" account.
    m_lastTick = Clock::now();
    m_nextTick = m_lastTick + TickPeriod;
    m_started = m_lastTick;
    bool consoleOpen = !m_options.NoStdin;

    while (!m_quit) {
        // Built anew on each pass, since the line's descriptor goes away and changes with
        // drop-line and the console may not be watched.
        std::vector<pollfd> fds;
        fds.push_back({m_signals, POLLIN, 0});
        const std::size_t consoleAt = fds.size();
        if (consoleOpen)
            fds.push_back({STDIN_FILENO, POLLIN, 0});
        // If the line is down nothing is added at this place, so `lineAt < fds.size()` below tells
        // whether the line was polled at all.
        const std::size_t lineAt = fds.size();
        if (Line() >= 0)
            fds.push_back({Line(), POLLIN, 0});

        // To the microsecond rather than the millisecond poll() takes: a turnaround is kept
        // to well under one.
        std::optional<timespec> timeout;
        if (const auto next = NextDeadline()) {
            // A time already past gives a wait of 0, so ppoll() just looks and returns. Waking
            // after 60 seconds with nothing due is harmless: the pass finds no work and the wait
            // is worked out again.
            const auto wait = std::clamp<Clock::duration>(*next - Clock::now(), Clock::duration{0},
                                                          std::chrono::seconds{60});
            // Splits the wait for timespec: 2.35 s gives 2 seconds and 350000000 nanoseconds.
            const auto seconds = std::chrono::floor<std::chrono::seconds>(wait);
            timeout = timespec{static_cast<time_t>(seconds.count()),
                               static_cast<long>(std::chrono::nanoseconds(wait - seconds).count())};
        }
        // An interrupted wait is no failure. The revents are still 0 as set above, so the pass
        // goes on to the timed work alone.
        if (::ppoll(fds.data(), fds.size(), timeout ? &*timeout : nullptr, nullptr) < 0 &&
            errno != EINTR) {
            Complain(std::string("poll: ") + std::strerror(errno));
            return 1;
        }

        // The signal is not read from the descriptor, as all three mean the same. The rest of this
        // pass still runs before the loop ends.
        if (fds[0].revents & POLLIN)
            m_quit = true;
        // Any event counts, not just POLLIN: a closed pipe may report POLLHUP alone, and the read
        // then finds the end of input. As the console comes before the line, a new fault mode
        // already holds for requests read in the same pass.
        if (consoleOpen && fds[consoleAt].revents) {
            ReadConsole();
            consoleOpen = !m_quit;
        }
        const auto now = Clock::now();
        if (lineAt < fds.size()) {
            const short revents = fds[lineAt].revents;
            // On the pseudo-terminal a hang-up is passed over, since the panel may close the port
            // and open it again. On a device it means the device is gone, and the simulator stops.
            if (revents & POLLIN)
                ReadRequests(now);
            else if (!OnPty() && (revents & (POLLERR | POLLHUP | POLLNVAL))) {
                Complain("lost " + m_options.Device);
                return 1;
            }
        }
        // The order matters. Serving before sending lets a reply without a turnaround leave in
        // this same pass, and sending before the drop below lets a reply due by now out before its
        // line is closed.
        ServeRequests(now);
        SendDue(now);
        if (m_dropAt && *m_dropAt <= now) {
            m_dropAt.reset();
            DropLine(now, m_dropFor);
        }
        if (m_lineBackAt && *m_lineBackAt <= now) {
            m_lineBackAt.reset();
            // A line that cannot be reopened ends the simulator, since the panel would have
            // nothing to connect to.
            if (std::string error = RaiseLine(); !error.empty()) {
                Complain(error);
                return 1;
            }
        }
        if (!m_options.Static && m_nextTick <= now)
            Tick(now);
    }
    return 0;
}

} // namespace
} // namespace kv9::sim

int main(int argc, char **argv)
{
    using namespace kv9::sim;
    // Noted before prctl(), which reports only a parent's end that comes after it. If the parent
    // ended in between, no signal would come, but getppid() has changed and the check below exits.
    const pid_t parent = getppid();
    // Raised as SIGTERM, so a simulator whose parent has gone cleans up like any other stop.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 0;
    // Writing to a closed pipe then fails with an error instead of killing the process, which
    // would leave the symbolic link behind.
    signal(SIGPIPE, SIG_IGN);

    Options options;
    // A bad command line exits with 2, apart from the 1 that Run() returns for failures later on.
    // These messages carry no time stamp, as StampLines is not set yet.
    if (const std::string error = ParseOptions(argc, argv, options); !error.empty()) {
        Complain(error + " (see --help)");
        return 2;
    }
    if (options.Help) {
        std::fwrite(Usage.data(), 1, Usage.size(), stdout);
        return 0;
    }
    // Set before the options are moved away on the next line.
    StampLines = options.Timestamps;
    // Lives until main() returns, so its destructor closes the line and removes the link after
    // Run() has given the exit status.
    Simulator simulator(std::move(options));
    return simulator.Run();
}
