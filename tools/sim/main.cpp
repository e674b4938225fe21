// kv9-sim: a KV9 power controller on a pseudo-terminal, for running and testing the panel
// without hardware.
//
// Two pseudo-terminals with the simulator in between:
//
//   panel --- [line pty] --- forwarding loop --- [engine pty] --- libmodbus (RTU slave)
//
// libmodbus opens the engine pty's slave end by name and does all of the Modbus work: framing,
// CRC, request decoding and reply building over the register file. The forwarding loop (main
// thread) passes requests on (an exception mode answers some of them itself, so that they never
// reach libmodbus) and holds each reply in its hands before it goes on the line, which is where
// the other fault modes act; replies leave in the order the requests came. The panel's pty can
// be closed and reopened without libmodbus noticing. With --port, libmodbus serves the device
// directly and there are no fault modes.

#include "Console.h"
#include "Faults.h"
#include "PlantModel.h"
#include "Pty.h"
#include "RegisterMap.h"
#include "Requests.h"

#include <modbus.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kv9::sim {
namespace {

// Printed whole by --help. The option defaults and ranges repeat those in Options and
// ParseOptions, so a change there needs one here too.
constexpr std::string_view Usage = R"(usage: kv9-sim [options]

Simulates a KV9 three-phase power controller: a Modbus RTU slave serving holding
registers 0 to 44, on a pseudo-terminal unless --port is given. The first line
of output is "port: PATH", the path the panel should open.

options:
  --slave N        slave address, 1 to 247 (default 1)
  --baud N         baud rate (default 19200)
  --parity N|E|O   parity (default N)
  --stop 1|2       stop bits (default 1)
  --link PATH      also make PATH a symbolic link to the pseudo-terminal, and
                   print PATH as the port: it keeps working after drop-line. An
                   existing symbolic link is replaced; any other file is left
                   alone and the simulator does not start. Removed at exit.
  --port DEVICE    serve on this serial device instead (no fault modes)
  --fault MODE     start with this fault mode (default none), see below
  --seed N         seed for the model's noise and the noise fault (default random)
  --static         freeze the model: registers change only when written
  --verbose        print each request received on standard error, and as
                   "refused: ..." each one an exception mode answers itself
  --log-replies    print the values of each read served, on standard error:
                   "reply: FIRST: V1 V2 ..." (for soak runs that check what the
                   panel stores)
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
                   good (default the simulator's address + 1, 247 giving 1)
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

commands on standard input, one per line, each answered by one line of output:
  fault MODE       change the fault mode            -> "fault: MODE"
  set REG VALUE    write a register, 0 to 65535
                   (or -32768 to -1)                -> "rREG: VALUE"
  get REG          read a register                  -> "rREG: VALUE"
  help             list the commands                -> "commands: ..."
  quit             stop; so does the end of input, SIGINT, SIGTERM, SIGHUP
                   and the end of the parent process
  anything wrong                                    -> "error: TEXT"

registers (holding, 0 to 44):
  0 input (0.01 %)   3 run (bit 0)   4, 5 max and min output limit (0.1 %)
  11 output level (0.1 %)   12 temperature (degrees C)   13 alarms, bits 0 to 8:
  PWER R S T TEMP-MAX TEMP-LOA CUUR-MAX PLO SHO   15 voltage full scale (0.1 V)
  20 21 22 phase currents R S T (0.1 A)   23 voltage (0.1 V)   35 PV (0.1 C)
  36 SV (0.1 C)   39 AL1 (0.1 C)   40 P (0.1)   41 I   42 D
Unless --static, every 100 ms the model recomputes 11, 12, 13, 20 to 23 and 35
from the input, run state, limits, SV and AL1: a value set in 11 or 35 is taken
up as the model's new state, one set in the others is overwritten.
)";

// The command line as parsed; the initial values are the defaults. An empty Device means the
// pseudo-terminal is used, an empty Link means no link is made, and an unset Seed makes the
// simulator draw one from std::random_device.
struct Options
{
    int Slave = 1;
    int Baud = 19200;
    char Parity = 'N';
    int StopBits = 1;
    std::string Device;
    std::string Link;
    FaultMode Fault;
    std::optional<std::uint32_t> Seed;
    bool Static = false;
    bool Verbose = false;
    bool LogReplies = false;
    bool NoStdin = false;
    bool Help = false;
};

// Succeeds when the number takes up the whole text and fits T: "19200" passes, while "19200x", "
// 1", "+1" and an empty text fail. On failure `out` may already have been overwritten, as "12x"
// stores 12 before the leftover is noticed.
template <typename T> bool ParseNumber(std::string_view text, T &out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

// Returns an error text, empty when the command line is good.
std::string ParseOptions(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string_view> inlineValue;
        // Splits "--baud=9600" at the first '=', so a value may contain more of them:
        // "--link=/tmp/a=b" gives the path "/tmp/a=b".
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        // Sets a switch and returns the error text for "--static=1", or an empty string when no
        // value was attached.
        const auto flag = [&](bool &target) {
            target = true;
            return inlineValue ? std::string(arg) + " takes no value" : std::string();
        };
        std::string_view value;
        // Takes the attached value if there is one, else the next argument. Advancing i there
        // keeps the main loop from reading that value as an option of its own.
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

        // Help wins over whatever follows it on the command line, which is left unparsed. An error
        // in an earlier option has already returned by now.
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
        else if (arg == "--no-stdin")
            error = flag(options.NoStdin);
        else if (arg == "--slave" || arg == "--baud" || arg == "--parity" || arg == "--stop" ||
                 arg == "--link" || arg == "--port" || arg == "--fault" || arg == "--seed") {
            if (!needValue())
                return std::string(arg) + " needs a value";
            if (arg == "--slave") {
                if (!ParseNumber(value, options.Slave) || options.Slave < 1 || options.Slave > 247)
                    error = "--slave must be 1 to 247";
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
            } else if (arg == "--link" || arg == "--port") {
                (arg == "--link" ? options.Link : options.Device) = value;
                if (value.empty())
                    error = std::string(arg) + " needs a path";
            } else if (arg == "--fault") {
                if (const auto mode = ParseFaultMode(value))
                    options.Fault = *mode;
                else
                    error = "unknown fault mode '" + std::string(value) + "'";
            } else {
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
    // Checks on pairs of options wait until the loop is done, because the two may come in either
    // order. An explicit "--fault none" is still accepted together with --port.
    if (!options.Device.empty() && !options.Link.empty())
        return "--link goes with the pseudo-terminal, not with --port";
    if (!options.Device.empty() && options.Fault.Kind != FaultKind::None)
        return "fault modes need the pseudo-terminal, not --port";
    return {};
}

// Prints one line of the output protocol. The flush matters when stdout is a pipe: the line would
// otherwise sit in the stdio buffer while the program at the other end waits for it.
void Say(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Complain(std::string_view line)
{
    // A string_view need not end in a zero byte, so the length goes along as the precision, which
    // printf expects as an int.
    std::fprintf(stderr, "kv9-sim: %.*s\n", static_cast<int>(line.size()), line.data());
}

// Two upper-case digits per byte with a space between bytes: 1, 3, 255 gives "01 03 FF". Four
// chars hold the space, both digits and the closing zero.
std::string Hex(const std::uint8_t *data, std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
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
    while (length > 0) {
        // A short write goes round again with the rest, and an interrupted one is repeated. On a
        // full terminal write fails with EAGAIN, which ends the loop instead of stalling the main
        // thread.
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Runs the simulated controller with two threads: the engine thread answers requests in
// EngineLoop, and the main thread does the rest in Run. On the pseudo-terminals a request goes
// through ReadRequests and ForwardRequests to the engine, and its reply comes back through
// CollectReplies, PlanReplies and SendDue. The threads share the register table, guarded by
// m_mapMutex, and the stop flag; the queues and deadlines belong to the main thread and need no
// lock.
class Simulator
{
public:
    // Members are initialised in the order they are declared, so m_options has to stay ahead of
    // m_seed, and m_seed ahead of the model and the fault injector that use it. The injector gets
    // the seed plus one so that its random numbers do not repeat the model's sequence, while a
    // given --seed still fixes both.
    explicit Simulator(Options options)
        : m_options(std::move(options)),
          m_seed(m_options.Seed ? *m_options.Seed : std::random_device{}()), m_model(m_seed),
          m_faults(m_seed + 1, static_cast<std::uint8_t>(m_options.Slave)),
          m_requests(static_cast<std::uint8_t>(m_options.Slave)), m_link(m_options.Link)
    {
        m_faults.SetMode(m_options.Fault);
    }

    // Run returns early from several failures without tidying up; the destructor does that for
    // whatever had been set up by then.
    ~Simulator() { Shutdown(); }

    int Run();

private:
    bool OnPty() const { return m_options.Device.empty(); }
    std::string StartEngine(const std::string &device);
    void EngineLoop();
    void Shutdown();
    std::string RaiseLine();
    void DropLine(Clock::time_point now, Millis away);
    void ReadRequests(Clock::time_point now);
    void ForwardRequests(Clock::time_point now);
    void CollectReplies(Clock::time_point now);
    void PlanReplies(Clock::time_point now);
    void QueueAnswers(Clock::time_point now);
    void SendDue(Clock::time_point now);
    void Tick(Clock::time_point now);
    void ReadConsole();
    void Execute(const ConsoleCommand &command);
    std::optional<Clock::time_point> NextDeadline() const;

    Options m_options;
    std::uint32_t m_seed;
    PlantModel m_model;
    FaultInjector m_faults;
    RequestRouter m_requests;
    OwnedLink m_link;
    Pty m_line;   // the panel's side
    Pty m_engine; // libmodbus's side
    modbus_t *m_ctx = nullptr;
    // Handlers on both threads read and write its registers; hold m_mapMutex once the engine
    // thread is running.
    modbus_mapping_t *m_map = nullptr;
    std::mutex m_mapMutex; // the register file, shared with the engine thread
    std::thread m_engineThread;
    // Written by the main thread and read by the engine thread without the mutex, hence atomic.
    std::atomic<bool> m_stopEngine = false;
    int m_signals = -1;
    bool m_quit = false;

    // Bytes read from the engine but not yet cut into replies; m_lastReplyByte says when the
    // latest of them arrived.
    Bytes m_replyBytes;
    Clock::time_point m_lastReplyByte;
    LineQueue m_out;
    // Set while a drop is planned: when to close the line. m_dropFor then says how long it stays
    // away.
    std::optional<Clock::time_point> m_dropAt;
    Millis m_dropFor{0};
    // Set while the line is down: when Run is to raise it again.
    std::optional<Clock::time_point> m_lineBackAt;
    Clock::time_point m_nextTick;
    Clock::time_point m_lastTick;
    std::string m_console;

    static constexpr Millis TickPeriod{100};
    // A reply whose length its frame does not give is passed on after this much quiet.
    static constexpr Millis ReplyQuiet{20};
    // How often the engine thread looks up from waiting to see whether it should stop.
    static constexpr std::uint32_t EngineWakeMicros = 200'000;
};

// Builds the register table and the libmodbus context, then starts the engine thread. Returns an
// empty string on success, else what went wrong; whatever was allocated before a failure is left
// in the members for Shutdown to free.
std::string Simulator::StartEngine(const std::string &device)
{
    // The arguments count coils, discrete inputs, holding registers and input registers. With just
    // the holding registers present, libmodbus answers a request for one of the other tables with
    // an illegal data address exception.
    m_map = modbus_mapping_new(0, 0, RegisterCount, 0);
    if (!m_map)
        return std::string("modbus_mapping_new: ") + modbus_strerror(errno);
    std::copy(DefaultRegisters.begin(), DefaultRegisters.end(), m_map->tab_registers);

    m_ctx = modbus_new_rtu(device.c_str(), m_options.Baud, m_options.Parity, 8, m_options.StopBits);
    if (!m_ctx)
        return std::string("modbus_new_rtu: ") + modbus_strerror(errno);
    // Without an indication timeout modbus_receive would wait for a request without end, and the
    // join in Shutdown would hang on a quiet line.
    if (modbus_set_slave(m_ctx, m_options.Slave) != 0 ||
        modbus_set_indication_timeout(m_ctx, 0, EngineWakeMicros) != 0)
        return std::string("libmodbus settings: ") + modbus_strerror(errno);
    if (modbus_connect(m_ctx) != 0)
        return "cannot open " + device + ": " + modbus_strerror(errno);
    // Started last, since the thread uses m_ctx and m_map from its first pass on.
    m_engineThread = std::thread(&Simulator::EngineLoop, this);
    return {};
}

// Body of the engine thread: waits for a request, logs it if asked to and lets libmodbus answer
// it. A timeout or a discarded frame leads back to the loop condition, which is where a stop
// request is noticed.
void Simulator::EngineLoop()
{
    std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!m_stopEngine.load()) {
        // 0 is a frame for another slave address; -1 a timeout, a bad CRC or a broken frame.
        const int length = modbus_receive(m_ctx, query);
        if (length <= 0)
            continue;
        if (m_options.Verbose) {
            std::string line = "request: " + Hex(query, static_cast<std::size_t>(length));
            // Modbus sends words high byte first. In 01 03 00 23 00 02 plus CRC the address is
            // 0x23 = 35 and the word is 2, logged as "(read 2 from 35)". For function 6 the second
            // word is the value to write. The length of 8 is slave address, function, two words
            // and a two-byte CRC.
            const int address = (query[2] << 8) | query[3];
            const int word = (query[4] << 8) | query[5];
            if (query[1] == 0x03 && length >= 8)
                line += " (read " + std::to_string(word) + " from " + std::to_string(address) + ")";
            else if (query[1] == 0x06 && length >= 8)
                line += " (write " + std::to_string(address) + " = " + std::to_string(word) + ")";
            Complain(line);
        }
        // Held from the log line through modbus_reply, so the values logged are the ones sent:
        // neither Tick nor a "set" command can change a register in between.
        const std::lock_guard lock(m_mapMutex);
        if (m_options.LogReplies && query[1] == 0x03 && length >= 8) {
            // Printed before the reply leaves, so a reader of this log always has it first.
            const int first = (query[2] << 8) | query[3];
            const int count = (query[4] << 8) | query[5];
            // Logs just the reads that lie inside the table: 5 registers from 40 end at 45 and
            // pass, while 6 would reach past the last register and are answered with an exception,
            // without values to print.
            if (count >= 1 && first + count <= RegisterCount) {
                std::string line = "reply: ";
                line += std::to_string(first);
                line += ":";
                for (int r = first; r < first + count; ++r)
                    line += " " + std::to_string(m_map->tab_registers[r]);
                Complain(line);
            }
        }
        // This both builds the reply and carries out a write on m_map, so it needs the lock even
        // when nothing is logged.
        modbus_reply(m_ctx, query, length, m_map);
    }
}

// Releases everything in dependency order. The thread is joined before the context and the table
// it uses are freed, and the pseudo-terminals close after libmodbus has let go of its end. With no
// request coming in, the join takes at most about the 200 ms of EngineWakeMicros. Each resource is
// tested first, so a start that failed halfway is handled as well.
void Simulator::Shutdown()
{
    m_stopEngine = true;
    if (m_engineThread.joinable())
        m_engineThread.join();
    if (m_ctx) {
        modbus_close(m_ctx);
        modbus_free(m_ctx);
        m_ctx = nullptr;
    }
    if (m_map) {
        modbus_mapping_free(m_map);
        m_map = nullptr;
    }
    m_line.Close();
    m_engine.Close();
    if (!m_options.Link.empty())
        m_link.Remove();
    if (m_signals >= 0) {
        ::close(m_signals);
        m_signals = -1;
    }
}

// Opens a new pseudo-terminal for the panel and announces it, at the start and again after a drop.
// "port:" is printed last, so a program that reads it can open the path at once.
std::string Simulator::RaiseLine()
{
    if (std::string error = m_line.Open(); !error.empty())
        return error;
    std::string port = m_line.SlavePath();
    if (!m_options.Link.empty()) {
        if (std::string error = m_link.Point(port); !error.empty())
            return error;
        if (m_options.Verbose)
            Complain(m_options.Link + " -> " + port);
        // The link path stays the same from one pseudo-terminal to the next, so that is the one to
        // announce.
        port = m_options.Link;
    }
    Say("port: " + port);
    return {};
}

// Takes the line away and sets the time for Run to bring it back. The link goes as well, so that
// its path does not lead to a terminal that is gone.
void Simulator::DropLine(Clock::time_point now, Millis away)
{
    m_line.Close();
    if (!m_options.Link.empty())
        m_link.Remove();
    // Replies still queued and requests half received belong to the old line and must not turn up
    // on the new one.
    m_out.Clear();
    m_requests.Clear();
    m_lineBackAt = now + away;
    Say("line: down");
}

// Reads until nothing is left. The master is non-blocking, so an empty line makes read fail and
// ends the loop instead of stopping the main thread.
void Simulator::ReadRequests(Clock::time_point now)
{
    std::uint8_t buffer[4096];
    while (true) {
        const ssize_t n = ::read(m_line.Master(), buffer, sizeof buffer);
        if (n <= 0)
            return;
        m_requests.Receive(now, std::span(buffer, static_cast<std::size_t>(n)));
    }
}

// Runs on each pass of the main loop, even when no bytes have come in: Route also hands over an
// incomplete frame once the line has been quiet for PartQuiet, and that moment brings no input
// with it.
void Simulator::ForwardRequests(Clock::time_point now)
{
    const RequestRouter::Routed routed = m_requests.Route(now, m_faults);
    if (m_options.Verbose)
        for (const Bytes &frame : routed.Refused)
            Complain("refused: " + Hex(frame.data(), frame.size()));
    if (!routed.ToEngine.empty())
        WriteAll(m_engine.Master(), routed.ToEngine.data(), routed.ToEngine.size());
}

// Empties the engine's side into m_replyBytes; PlanReplies does the cutting. The arrival time is
// what its quiet period is measured from.
void Simulator::CollectReplies(Clock::time_point now)
{
    std::uint8_t buffer[4096];
    while (true) {
        const ssize_t n = ::read(m_engine.Master(), buffer, sizeof buffer);
        if (n <= 0)
            return;
        m_replyBytes.insert(m_replyBytes.end(), buffer, buffer + n);
        m_lastReplyByte = now;
    }
}

// libmodbus writes each reply in one piece, but a read may still catch part of one, so replies
// are cut out by the lengths their frames give before a fault acts on them.
void Simulator::PlanReplies(Clock::time_point now)
{
    // Covers the answers that wait for no engine reply: those with nothing ahead of them, and
    // those whose predecessor has just been given up on.
    QueueAnswers(now);
    while (!m_replyBytes.empty()) {
        const bool quiet = now - m_lastReplyByte >= ReplyQuiet;
        std::size_t length = ReplyFrameLength(m_replyBytes);
        // A reply that is incomplete or of unknown length waits for more bytes. After 20 ms
        // without any, whatever is there goes on as one reply, so a strange frame cannot block the
        // ones after it.
        if (length == 0 || length == UnknownLength || length > m_replyBytes.size()) {
            if (!quiet)
                return;
            length = m_replyBytes.size();
        }
        Bytes reply(m_replyBytes.begin(), m_replyBytes.begin() + static_cast<long>(length));
        m_replyBytes.erase(m_replyBytes.begin(), m_replyBytes.begin() + static_cast<long>(length));

        // Removing the engine's turn is what frees the answers queued behind it, so this comes
        // before the QueueAnswers at the end of the loop. For a read, a refused write and another
        // read, the order becomes first reply, exception answer, second reply, even if both
        // replies arrived in one go.
        m_requests.EngineReplied(now);
        ReplyPlan plan = m_faults.OnReply(std::move(reply));
        const Clock::time_point sentAt = m_out.Add(now, std::move(plan.Sends));
        if (plan.DropLineAfter) {
            // Counted from when the reply leaves rather than from now, because it may have to wait
            // behind earlier replies in m_out. Otherwise the drop could come first and clear the
            // reply away.
            m_dropAt = sentAt + *plan.DropLineAfter;
            m_dropFor = plan.DropLineFor;
        }
        QueueAnswers(now);
    }
}

// Puts the exception answers whose turn has come on the line queue. They do not pass through
// OnReply, so they are not counted as replies there. A delay of zero still leaves them behind
// whatever m_out already holds.
void Simulator::QueueAnswers(Clock::time_point now)
{
    for (Bytes &answer : m_requests.TakeAnswers(now)) {
        std::vector<Emission> send;
        send.push_back({Millis{0}, std::move(answer)});
        m_out.Add(now, std::move(send));
    }
}

// TakeDue removes the data from the queue whether or not the line is up, so what falls due while
// it is down is lost instead of being saved for the next one.
void Simulator::SendDue(Clock::time_point now)
{
    for (const Bytes &data : m_out.TakeDue(now))
        if (m_line.IsOpen())
            WriteAll(m_line.Master(), data.data(), data.size());
}

// Advances the model by the time that really passed since the last tick, not by a fixed 100 ms, so
// a late tick does not slow the plant down.
void Simulator::Tick(Clock::time_point now)
{
    // After a long pause, such as a suspended process, the step is cut to one second: a gap of 30
    // s moves the plant by 1 s.
    const double seconds = std::min(1.0, std::chrono::duration<double>(now - m_lastTick).count());
    m_lastTick = now;
    // Counting on from the planned time keeps small delays from adding up: due at 100 and run at
    // 130, the next tick is at 200. If that has passed too, the missed ticks are skipped: run at
    // 250, the next is at 350.
    m_nextTick += TickPeriod;
    if (m_nextTick <= now)
        m_nextTick = now + TickPeriod;

    // Held across the copy, the step and the copy back. A register written by the panel in between
    // would otherwise be overwritten with its old value.
    const std::lock_guard lock(m_mapMutex);
    RegisterFile regs;
    std::copy_n(m_map->tab_registers, RegisterCount, regs.begin());
    m_model.Step(regs, seconds);
    std::copy(regs.begin(), regs.end(), m_map->tab_registers);
}

// Does a single read, since standard input may be blocking and poll has vouched for just one. Text
// without its newline stays in m_console: "get 3\nse" runs "get 3" and keeps "se" for the next
// read.
void Simulator::ReadConsole()
{
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        // The last line may end without a newline; it still runs before the end of input stops the
        // simulator.
        if (!m_console.empty())
            Execute(ParseConsoleCommand(m_console));
        m_quit = true;
        return;
    }
    m_console.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    // m_quit is tested for each line, so commands that follow "quit" in the same read are not
    // carried out.
    while (!m_quit && (end = m_console.find('\n')) != std::string::npos) {
        const std::string line = m_console.substr(0, end);
        m_console.erase(0, end + 1);
        Execute(ParseConsoleCommand(line));
    }
}

// Carries out one parsed command on the main thread and prints its one line of answer; an empty
// command prints nothing. Register is used directly as an index into the table, so it has to be 0
// to 44 on entry.
void Simulator::Execute(const ConsoleCommand &command)
{
    using Kind = ConsoleCommand::Kind;
    const auto registerLine = [&](std::uint16_t value) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + string.
        std::string line = "r";
        line += std::to_string(command.Register);
        line += ": ";
        line += std::to_string(value);
        return line;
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
    case Kind::Fault:
        // "fault none" is let through on a serial device, as it asks for nothing that would need
        // the forwarding loop.
        if (!OnPty() && command.Mode.Kind != FaultKind::None) {
            Say("error: fault modes need the pseudo-terminal, not --port");
            return;
        }
        m_faults.SetMode(command.Mode);
        // Reports the mode as the injector holds it, because SetMode may fill in the number: with
        // slave address 1, "fault addr" becomes address 2.
        Say("fault: " + FormatFaultMode(m_faults.Mode()));
        return;
    case Kind::Set: {
        // Changes the table the engine serves, so the next read sees the value, unless a tick has
        // recomputed that register first.
        const std::lock_guard lock(m_mapMutex);
        m_map->tab_registers[command.Register] = command.Value;
        Say(registerLine(command.Value));
        return;
    }
    case Kind::Get: {
        const std::lock_guard lock(m_mapMutex);
        Say(registerLine(m_map->tab_registers[command.Register]));
        return;
    }
    }
}

// The earliest moment at which Run has something to do without new input. It is empty when nothing
// is pending, as with --static on an idle line, and poll then waits for input alone. A new kind of
// timed work has to be added here, or it will run late.
std::optional<Clock::time_point> Simulator::NextDeadline() const
{
    std::optional<Clock::time_point> next;
    const auto consider = [&](Clock::time_point t) {
        if (!next || t < *next)
            next = t;
    };
    if (!m_options.Static)
        consider(m_nextTick);
    if (const auto at = m_out.NextAt())
        consider(*at);
    if (const auto at = m_requests.NextDeadline())
        consider(*at);
    if (!m_replyBytes.empty())
        consider(m_lastReplyByte + ReplyQuiet);
    if (m_dropAt)
        consider(*m_dropAt);
    if (m_lineBackAt)
        consider(*m_lineBackAt);
    return next;
}

// Sets everything up and runs the main loop until m_quit. Returns 0 after a normal stop and 1
// after a failure that has been reported; the cleaning up is left to the destructor in both cases.
int Simulator::Run()
{
    // Signals are taken as events of the main loop; every thread inherits the blocked mask.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    // Has to come before StartEngine creates the thread. A signal left unblocked there could end
    // the process outright, with the link still in place.
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    m_signals = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_signals < 0) {
        Complain(std::string("signalfd: ") + std::strerror(errno));
        return 1;
    }

    std::string device = m_options.Device;
    if (OnPty()) {
        // The engine's pseudo-terminal must exist before StartEngine, which opens its slave end by
        // path.
        if (std::string error = m_engine.Open(); !error.empty()) {
            Complain(error);
            return 1;
        }
        device = m_engine.SlavePath();
    }
    if (std::string error = StartEngine(device); !error.empty()) {
        Complain(error);
        return 1;
    }
    // The port is announced after the engine has started, so a panel that opens it straight away
    // finds something to answer it.
    if (OnPty()) {
        if (std::string error = RaiseLine(); !error.empty()) {
            Complain(error);
            return 1;
        }
    } else {
        Say("port: " + device);
    }
    if (m_options.Verbose)
        Complain("seed " + std::to_string(m_seed));

    m_lastTick = Clock::now();
    m_nextTick = m_lastTick + TickPeriod;
    bool consoleOpen = !m_options.NoStdin;

    while (!m_quit) {
        // Built anew on each pass, since the console and the line come and go. The positions are
        // noted before each optional entry; with the line down, lineAt equals fds.size(), which
        // the test further down catches.
        std::vector<pollfd> fds;
        fds.push_back({m_signals, POLLIN, 0});
        const std::size_t consoleAt = fds.size();
        if (consoleOpen)
            fds.push_back({STDIN_FILENO, POLLIN, 0});
        const std::size_t engineAt = fds.size();
        if (OnPty())
            fds.push_back({m_engine.Master(), POLLIN, 0});
        const std::size_t lineAt = fds.size();
        if (m_line.IsOpen())
            fds.push_back({m_line.Master(), POLLIN, 0});

        int timeout = -1;
        if (const auto next = NextDeadline()) {
            // Rounded up, so that 0.4 ms becomes 1: rounded down it would be 0, and the loop would
            // spin until the deadline. A deadline already past gives 0. Longer waits are cut to a
            // minute, after which the loop simply works out the rest again.
            const auto wait = std::chrono::ceil<Millis>(*next - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
        }
        // An interrupted poll is no failure: the revents fields are still zero, so the pass just
        // handles what is due.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            Complain(std::string("poll: ") + std::strerror(errno));
            return 1;
        }

        // The signal is not read from the descriptor, as its arrival is enough to stop. The
        // present pass is still finished.
        if (fds[0].revents & POLLIN)
            m_quit = true;
        // Tests for more than POLLIN: a pipe whose writer has closed may report just POLLHUP, and
        // ReadConsole has to run to see the end of input.
        if (consoleOpen && fds[consoleAt].revents) {
            ReadConsole();
            consoleOpen = !m_quit;
        }
        // One time for the whole pass, taken after the wait, so that the steps below agree on what
        // is due.
        const auto now = Clock::now();
        if (m_line.IsOpen() && lineAt < fds.size() && (fds[lineAt].revents & POLLIN))
            ReadRequests(now);
        if (OnPty())
            ForwardRequests(now);
        if (OnPty() && (fds[engineAt].revents & POLLIN))
            CollectReplies(now);
        PlanReplies(now);
        // Comes ahead of the drop below, which clears the queue: a reply due in the same pass
        // still goes out.
        SendDue(now);
        if (m_dropAt && *m_dropAt <= now) {
            m_dropAt.reset();
            DropLine(now, m_dropFor);
        }
        // Tested after the drop, so a drop of 0 ms closes the line and raises it again within one
        // pass.
        if (m_lineBackAt && *m_lineBackAt <= now) {
            m_lineBackAt.reset();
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
    // Noted before prctl to close a gap: if the parent ends before the call takes effect, no
    // signal will come. A changed parent process id shows that this has happened, and there is
    // nothing to clean up yet.
    const pid_t parent = getppid();
    // Raised as SIGTERM, so a simulator whose parent has gone cleans up like any other stop.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 0;
    // With SIGPIPE ignored, printing to a closed pipe fails with an error instead of killing the
    // process, which would skip the destructor and leave the link behind.
    signal(SIGPIPE, SIG_IGN);

    Options options;
    if (const std::string error = ParseOptions(argc, argv, options); !error.empty()) {
        Complain(error + " (see --help)");
        // 2 marks a bad command line, as distinct from the 1 that Run returns for a failure while
        // starting or running.
        return 2;
    }
    if (options.Help) {
        std::fwrite(Usage.data(), 1, Usage.size(), stdout);
        return 0;
    }
    // A local object, so its destructor joins the engine thread and removes the link after Run has
    // returned and before the process exits.
    Simulator simulator(std::move(options));
    return simulator.Run();
}
