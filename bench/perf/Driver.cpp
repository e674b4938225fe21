// kv9-perf: runs every measurement of the panel and of the floor window in fresh processes and
// prints them side by side, with ratios to the floor, since absolute figures on a shared machine
// move from run to run.
//
// Each probe prints its figures as "kv9 KEY VALUE" lines; everything else it writes, and the
// simulator's and the CRC benchmark's own output, goes to the log.
//
// Start-up is timed from outside the programs, as the screen sees it: from the spawn to the X
// server mapping the program's window, watched on a connection of the driver's own. A program's
// own clock starts late and stops late by amounts that differ between a bare window and the
// panel, which made the in-process ratio look smaller than the one on the screen.
//
// kv9-line and its floor, a bare QCoreApplication with a port open, are not probes: they are read
// from outside, through /proc, over the same minute in which the panel polls beside its floor.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "IsoTime.h"
#include "SystemTimeZone.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs each probe as a child process, gathers the figures it prints and turns them into one table.
// Main sets the order: start-up runs, a steady minute, a steady minute with extras, history and
// export, repaints, latency, CRC. Runner starts and reaps the children, Simulator supplies the
// port that the steady phases poll, and both write to Runner's log. A figure that a child did not
// print becomes NAN in Get and passes through the ratio and Format to a dash with an empty
// verdict, so a probe that ends badly leaves gaps in the table and the later phases still run.
extern char **environ;

namespace {

using Figures = std::map<std::string, double>;

struct Options
{
    std::string binDir;
    std::string sim = KV9_SIM_BINARY;
    std::string panel = KV9_PANEL_BINARY;
    std::string line = KV9_LINE_BINARY;
    int runs = 7;
    bool runsGiven = false;
    // The several-controller figures instead of the others (--several).
    bool several = false;
    double minute = 60;
    int samples = 200;
    int rounds = 20;
    std::string markdown;
    std::string log = "perf-log.txt";
    // A fresh folder of this run for every file it writes on the way, so that runs side by side
    // never share one.
    std::string scratch;
};

// CLOCK_MONOTONIC has one time base for all processes of the machine and does not jump when the
// date is set, so a stamp taken here can be compared with one taken in a child.
std::int64_t MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The seconds are widened before the multiplication, which would overflow a 32-bit time_t.
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Takes a copy, so sorting leaves the caller's order of runs alone. An even count averages the
// middle two: 1, 2, 3, 10 gives 2.5.
double Median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The format has to take exactly one double. A missing value gives a bare dash without its unit,
// so a cell joined from two missing halves reads "--".
std::string Format(const char *format, double value)
{
    if (std::isnan(value))
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The median and the range of `values`, as "75.2 ms (74.0–77.9)".
std::string Range(const char *format, const std::vector<double> &values)
{
    std::vector<double> known;
    for (double v : values) {
        if (!std::isnan(v))
            known.push_back(v);
    }
    if (known.empty())
        return "-";
    const auto [low, high] = std::minmax_element(known.begin(), known.end());
    const std::string number = std::string(format).substr(0, std::string(format).find(' '));
    return Format(format, Median(known)) + " (" + Format(number.c_str(), *low) + "\u2013" +
           Format(number.c_str(), *high) + ")";
}

class Runner
{
public:
    explicit Runner(const Options &options) : m_options(options)
    {
        // Mode "w" empties the log of an earlier run.
        m_log = std::fopen(options.log.c_str(), "w");
        if (!m_log) {
            std::perror(options.log.c_str());
            std::exit(1);
        }
    }
    ~Runner() { std::fclose(m_log); }

    // Starts `argv` with its standard output going to a fresh temporary file and its errors to
    // the log; the spawn time is stamped into its environment as the moment it started, and
    // handed back in `spawnedNs`.
    pid_t Spawn(const std::vector<std::string> &argv, std::string *outPath,
                std::int64_t *spawnedNs = nullptr)
    {
        std::string path = m_options.scratch + "/out-XXXXXX";
        const int out = mkstemp(path.data());
        *outPath = path;
        std::fprintf(m_log, "--- %s\n", Joined(argv).c_str());
        std::fflush(m_log);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fileno(m_log), STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out);

        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);

        std::vector<std::string> env;
        for (char **e = environ; *e; ++e) {
            if (std::strncmp(*e, "KV9_PERF_SPAWN_NS=", 18) != 0)
                env.emplace_back(*e);
        }
        env.emplace_back();
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        pid_t pid = -1;
        // Stamped last, so that only the spawn itself lies between the stamp and the child.
        const std::int64_t stamp = MonotonicNs();
        if (spawnedNs)
            *spawnedNs = stamp;
        env.back() = "KV9_PERF_SPAWN_NS=" + std::to_string(stamp);
        envp[env.size() - 1] = env.back().data();
        const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out);
        if (error != 0) {
            std::fprintf(stderr, "kv9-perf: cannot start %s: %s\n", args[0], std::strerror(error));
            std::exit(1);
        }
        return pid;
    }

    // Waits for the child and reads its figures.
    Figures Collect(pid_t pid, const std::string &outPath, const std::string &what)
    {
        int status = 0;
        // Waiting first means the file is complete when it is read. As the output is a file and
        // not a pipe, a child that finishes early or prints much never blocks while another one is
        // being collected.
        waitpid(pid, &status, 0);
        Figures figures;
        std::ifstream out(outPath);
        std::string line;
        while (std::getline(out, line)) {
            std::istringstream words(line);
            std::string tag;
            std::string key;
            double value = 0;
            // A line such as "kv9 rows 172828" sets figures["rows"] to 172828; a repeated key
            // keeps the last value. A line lacking the tag, the key or a number goes to the log.
            if (words >> tag >> key >> value && tag == "kv9")
                figures[key] = value;
            else
                std::fprintf(m_log, "%s\n", line.c_str());
        }
        std::remove(outPath.c_str());
        // An abnormal end is only a warning, and the figures read so far are still returned. The
        // number shown is the raw wait status, so on Linux an exit code of 2 appears as 512.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::fprintf(stderr, "kv9-perf: %s ended abnormally (status %d); see %s\n",
                         what.c_str(), status, m_options.log.c_str());
        return figures;
    }

    Figures Run(const std::vector<std::string> &argv, const std::string &what)
    {
        std::string outPath;
        const pid_t pid = Spawn(argv, &outPath);
        return Collect(pid, outPath, what);
    }

    // Runs `argv` with its standard output going to a temporary file that is then removed;
    // returns the wall time in seconds and the bytes it wrote, or a negative time on failure.
    std::pair<double, double> RunTimed(const std::vector<std::string> &argv)
    {
        std::string outPath;
        // Taken before Spawn, so the time covers creating the output file and starting the process
        // as well as its work.
        const std::int64_t t0 = MonotonicNs();
        const pid_t pid = Spawn(argv, &outPath);
        int status = 0;
        waitpid(pid, &status, 0);
        const double seconds = double(MonotonicNs() - t0) / 1e9;
        // Opening at the end makes tellg() the file's size, without reading it.
        std::ifstream out(outPath, std::ios::binary | std::ios::ate);
        const double bytes = out ? double(out.tellg()) : 0;
        std::remove(outPath.c_str());
        // The negative time is the mark of failure that Main tests for; the byte count is passed
        // on even then.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return {-1, bytes};
        return {seconds, bytes};
    }

    // Ends a program started with Spawn that would otherwise run on, and forgets its output.
    void Stop(pid_t pid, const std::string &outPath)
    {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::remove(outPath.c_str());
    }

    std::string Bin(const char *name) const { return m_options.binDir + "/" + name; }
    FILE *Log() const { return m_log; }

private:
    static std::string Joined(const std::vector<std::string> &argv)
    {
        std::string s;
        for (const std::string &a : argv)
            s += (s.empty() ? "" : " ") + a;
        return s;
    }

    const Options &m_options;
    FILE *m_log;
};

// The simulator in its default mode (values moving), for the minute of polling; `args` add to
// its command line.
class Simulator
{
public:
    Simulator(const std::string &binary, FILE *log, const std::vector<std::string> &args = {})
    {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            std::exit(1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fileno(log), STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<char *> argv{const_cast<char *>(binary.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "kv9-perf: cannot start %s\n", binary.c_str());
            std::exit(1);
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_stdout = fdopen(out[0], "r");
        char line[512] = {};
        if (!std::fgets(line, sizeof line, m_stdout) || std::strncmp(line, "port: ", 6) != 0) {
            std::fprintf(stderr, "kv9-perf: the simulator did not name its port\n");
            std::exit(1);
        }
        m_port = std::string(line + 6);
        while (!m_port.empty() && (m_port.back() == '\n' || m_port.back() == '\r'))
            m_port.pop_back();
    }

    ~Simulator()
    {
        // The end of its standard input ends the simulator; a signal if it has not gone soon.
        close(m_stdin);
        // Thirty tries 100 ms apart give it about 3 seconds. With WNOHANG, waitpid returns 0 while
        // the child still runs and its pid once it is reaped. The output pipe stays open until
        // then, so late output does not hit a closed pipe.
        for (int i = 0; i < 30; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                std::fclose(m_stdout);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        std::fclose(m_stdout);
    }

    const std::string &Port() const { return m_port; }

    // A console command, and the first line of output that starts with `answer`; empty when the
    // simulator ended first.
    std::string Ask(const std::string &command, const std::string &answer)
    {
        const std::string line = command + "\n";
        if (write(m_stdin, line.data(), line.size()) != ssize_t(line.size()))
            return {};
        char text[512];
        while (std::fgets(text, sizeof text, m_stdout)) {
            if (std::strncmp(text, answer.c_str(), answer.size()) == 0)
                return text;
        }
        return {};
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    FILE *m_stdout = nullptr;
    std::string m_port;
};

// A pseudo-terminal of the driver's own, for the core floor to hold open; nothing talks on it.
class Pty
{
public:
    Pty() : m_master(posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
            std::perror("kv9-perf: pseudo-terminal");
            std::exit(1);
        }
        m_name = ptsname(m_master);
    }
    ~Pty() { close(m_master); }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    const std::string &Name() const { return m_name; }

private:
    int m_master;
    std::string m_name;
};

// User plus system CPU seconds of the live threads of `pid`, from the scheduler's count in
// nanoseconds: /proc/PID/stat counts clock ticks of 10 ms, too coarse for a program that should
// use less than 60 ms a minute.
double ProcessCpuSeconds(pid_t pid)
{
    double ns = 0;
    std::error_code error;
    for (const auto &task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        double runNs = 0;
        if (stat >> runNs)
            ns += runNs;
    }
    return error ? NAN : ns / 1e9;
}

// Context switches of the live threads of `pid`, voluntary and not: each is a wake of a thread.
double ProcessSwitches(pid_t pid)
{
    double n = 0;
    std::error_code error;
    for (const auto &task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                n += std::strtod(line.c_str() + line.find(':') + 1, nullptr);
        }
    }
    return error ? NAN : n;
}

double ProcessRssKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr);
    }
    return NAN;
}

double CountLines(const std::string &path)
{
    std::ifstream in(path);
    return double(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

void SleepUntil(std::int64_t monotonicNs)
{
    const timespec until{time_t(monotonicNs / 1'000'000'000), long(monotonicNs % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// What the probes report of their steady minute, read from outside for programs that know
// nothing of the bench: CPU from `warmupS` after `spawnedNs` over `windowS`, and the resident set
// at its end; the lines each wrote to its output (`outPaths`) within it.
std::vector<Figures> WatchSteady(const std::vector<pid_t> &pids,
                                 const std::vector<std::string> &outPaths, std::int64_t spawnedNs,
                                 double warmupS, double windowS)
{
    std::vector<Figures> figures(pids.size());
    SleepUntil(spawnedNs + std::int64_t(warmupS * 1e9));
    const std::int64_t t0 = MonotonicNs();
    for (std::size_t i = 0; i < pids.size(); ++i) {
        figures[i]["cpu_s"] = ProcessCpuSeconds(pids[i]);
        figures[i]["switches"] = ProcessSwitches(pids[i]);
        figures[i]["lines"] = CountLines(outPaths[i]);
    }
    SleepUntil(t0 + std::int64_t(windowS * 1e9));
    const double window = double(MonotonicNs() - t0) / 1e9;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        Figures &f = figures[i];
        f["cpu_s"] = ProcessCpuSeconds(pids[i]) - f["cpu_s"];
        f["switches"] = ProcessSwitches(pids[i]) - f["switches"];
        f["lines"] = CountLines(outPaths[i]) - f["lines"];
        f["rss_kib"] = ProcessRssKiB(pids[i]);
        f["window_s"] = window;
        f["cpu_percent"] = 100.0 * f["cpu_s"] / window;
    }
    return figures;
}

// Watches the X server for top-level windows being mapped, on a connection of its own that
// selects SubstructureNotify on the root window. The MapNotify is the moment the window is on the
// screen, whatever the program's own clocks say; the window is known as the program's by the
// _NET_WM_PID Qt puts on it.
class MapWatch
{
public:
    MapWatch()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, mask);
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        if (atom) {
            m_pidAtom = atom->atom;
            std::free(atom);
        }
    }
    ~MapWatch() { xcb_disconnect(m_connection); }
    MapWatch(const MapWatch &) = delete;
    MapWatch &operator=(const MapWatch &) = delete;

    bool Ok() const { return !xcb_connection_has_error(m_connection) && m_pidAtom != XCB_NONE; }

    // Forgets the events of earlier programs; call before spawning the next.
    void Drain()
    {
        xcb_flush(m_connection);
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    // The CLOCK_MONOTONIC time at which a top-level window of `pid` was mapped, or -1 when none
    // was within `timeoutMs` or the program ended first (then `*ended` is set: it is reaped).
    std::int64_t WaitForMap(pid_t pid, int timeoutMs, bool *ended)
    {
        const std::int64_t deadline = MonotonicNs() + std::int64_t(timeoutMs) * 1'000'000;
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const std::int64_t seen = MonotonicNs();
                const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
                const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
                const bool ours = mapped && map->event == m_root && !map->override_redirect &&
                                  PidOf(map->window) == pid;
                std::free(event);
                if (ours)
                    return seen;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                *ended = true;
                return -1;
            }
            if (xcb_connection_has_error(m_connection))
                return -1;
            const std::int64_t left = deadline - MonotonicNs();
            if (left <= 0)
                return -1;
            pollfd p{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            // Woken at least every 100 ms to see whether the program is still there.
            poll(&p, 1, int(std::min<std::int64_t>(left / 1'000'000 + 1, 100)));
        }
    }

private:
    pid_t PidOf(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = -1;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
            pid = pid_t(*static_cast<const std::uint32_t *>(xcb_get_property_value(reply)));
        std::free(reply);
        return pid;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_pidAtom = XCB_NONE;
};

// Milliseconds from the spawn of `argv` to its window mapped, NaN when it was not; the program is
// ended right after.
double TimeToMap(Runner &runner, MapWatch &watch, const std::vector<std::string> &argv)
{
    watch.Drain();
    std::string outPath;
    std::int64_t spawned = 0;
    const pid_t pid = runner.Spawn(argv, &outPath, &spawned);
    bool ended = false;
    const std::int64_t mapped = watch.WaitForMap(pid, 20'000, &ended);
    if (ended)
        std::remove(outPath.c_str());
    else
        runner.Stop(pid, outPath);
    if (mapped < 0) {
        std::fprintf(stderr, "kv9-perf: %s showed no window\n", argv[0].c_str());
        return NAN;
    }
    return double(mapped - spawned) / 1e6;
}

// Cells are finished text, so both table writers only lay them out. Rows without a target leave
// target and verdict empty, and some rows put a reference other than the floor window in the floor
// column.
struct Row
{
    std::string measure;
    std::string panel;
    std::string floor;
    std::string ratio;
    std::string target;
    std::string verdict;
};

std::string Verdict(std::optional<bool> met)
{
    if (!met)
        return "";
    return *met ? "met" : "MISSED";
}

// The lookup does not insert, and a missing key gives NAN rather than 0, which would look like a
// perfect result.
double Get(const Figures &f, const char *key)
{
    const auto it = f.find(key);
    return it == f.end() ? NAN : it->second;
}

// Keeps "not measured" apart from "missed". A comparison with NAN is false, so without this a
// probe that gave no figure would be shown as MISSED.
std::optional<bool> Known(double value, bool met)
{
    if (std::isnan(value))
        return std::nullopt;
    return met;
}

// Characters, not bytes: a range holds an en dash.
std::size_t Width(const std::string &text)
{
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void PrintTable(const std::vector<Row> &rows, const std::string &header, FILE *to)
{
    std::size_t w[5] = {7, 5, 5, 5, 6};
    for (const Row &r : rows) {
        w[0] = std::max(w[0], Width(r.measure));
        w[1] = std::max(w[1], Width(r.panel));
        w[2] = std::max(w[2], Width(r.floor));
        w[3] = std::max(w[3], Width(r.ratio));
        w[4] = std::max(w[4], Width(r.target));
    }
    std::fprintf(to, "%s\n\n", header.c_str());
    const auto line = [&](const Row &r) {
        const std::string cells[5] = {r.measure, r.panel, r.floor, r.ratio, r.target};
        std::string text;
        for (int i = 0; i < 5; ++i)
            text += cells[i] + std::string(w[i] - Width(cells[i]) + 2, ' ');
        std::fprintf(to, "%s%s\n", text.c_str(), r.verdict.c_str());
    };
    line({"measure", "panel", "floor", "ratio", "target", ""});
    for (const Row &r : rows)
        line(r);
}

// Replaces the file at path. The sixth column, with the blank heading, holds the verdict.
void WriteMarkdown(const std::vector<Row> &rows, const std::string &header, const std::string &path)
{
    std::ofstream md(path);
    md << header << "\n\n";
    md << "| measure | panel | floor | ratio | target | |\n|---|---|---|---|---|---|\n";
    for (const Row &r : rows)
        md << "| " << r.measure << " | " << r.panel << " | " << r.floor << " | " << r.ratio
           << " | " << r.target << " | " << r.verdict << " |\n";
}

// The machine's load averages over 1, 5 and 15 minutes, as "1.02 0.87 0.60"; empty where the
// system does not tell.
std::string LoadAverage()
{
    std::ifstream proc("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(proc >> one >> five >> fifteen))
        return {};
    return one + " " + five + " " + fifteen;
}

std::string Header(int runs, const std::string &loadBefore)
{
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&now));
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    const char *display = std::getenv("DISPLAY");
    std::string where = platform && *platform ? std::string(platform)
                        : display            ? std::string("xcb on DISPLAY ") + display
                                             : "?";
    if (const char *note = std::getenv("KV9_PERF_DISPLAY_NOTE"))
        where += std::string(" (") + note + ")";
    std::ostringstream h;
    h << "kv9-panel performance, " << date << ", " << host << ", " << sysconf(_SC_NPROCESSORS_ONLN)
      << " cores (shared), Qt platform " << where << "; start-up median and range of " << runs
      << " launches each, spawn to MapNotify";
    const std::string loadAfter = LoadAverage();
    if (!loadBefore.empty() && !loadAfter.empty())
        h << "; load average (1, 5, 15 min) " << loadBefore << " at the start, " << loadAfter
          << " at the end";
    return h.str();
}

// The folder of this run, made fresh (false when it cannot be): kv9-panel reads and writes its
// settings as the operator's would, and the programs make their temporary files, here, in a folder
// that goes at the end.
bool PrepareScratch(Options &o)
{
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string scratch = std::filesystem::temp_directory_path().string() + "/kv9-perf-XXXXXX";
    if (!mkdtemp(scratch.data())) {
        std::perror("kv9-perf: mkdtemp");
        return false;
    }
    o.scratch = scratch;
    setenv("XDG_CONFIG_HOME", (o.scratch + "/config").c_str(), 1);
    setenv("TMPDIR", o.scratch.c_str(), 1);
    return true;
}

int Main(Options o)
{
    if (!PrepareScratch(o))
        return 1;
    const std::string loadBefore = LoadAverage();
    Runner runner(o);
    const std::string floorBin = runner.Bin("kv9-perf-floor");
    const std::string panelBin = runner.Bin("kv9-perf-panel");

    std::fprintf(stderr,
                 "start-up: %d launches of each, interleaved, timed to the window mapped...\n",
                 o.runs);
    // The operator's program as installed, beside a bare window of the same size. Both run on
    // until they are ended right after the map.
    const std::vector<std::string> panelLaunch{o.panel};
    const std::vector<std::string> floorLaunch{floorBin, "--show"};
    std::vector<double> floorMapped, panelMapped;
    MapWatch watch;
    if (watch.Ok()) {
        // One launch of each first, not counted: it fills the page cache and the font cache.
        TimeToMap(runner, watch, floorLaunch);
        TimeToMap(runner, watch, panelLaunch);
        for (int i = 0; i < o.runs; ++i) {
            // Which goes first changes every round, so neither always follows the other.
            const bool floorFirst = i % 2 == 0;
            const double first = TimeToMap(runner, watch, floorFirst ? floorLaunch : panelLaunch);
            const double second = TimeToMap(runner, watch, floorFirst ? panelLaunch : floorLaunch);
            floorMapped.push_back(floorFirst ? first : second);
            panelMapped.push_back(floorFirst ? second : first);
        }
    } else {
        std::fprintf(stderr, "kv9-perf: no X server to watch (DISPLAY); start-up is not timed\n");
    }

    std::fprintf(stderr, "start-up CPU: %d runs of each probe, alternating...\n", o.runs);
    std::vector<double> floorCpu, panelCpu;
    runner.Run({floorBin, "--startup"}, "floor start-up");
    runner.Run({panelBin, "--startup"}, "panel start-up");
    for (int i = 0; i < o.runs; ++i) {
        const Figures f = runner.Run({floorBin, "--startup"}, "floor start-up");
        const Figures p = runner.Run({panelBin, "--startup"}, "panel start-up");
        floorCpu.push_back(Get(f, "first_paint_cpu_ms"));
        panelCpu.push_back(Get(p, "first_paint_cpu_ms"));
    }

    std::fprintf(stderr,
                 "steady: %.0f s of polling the simulator beside the idle floor, and kv9-line "
                 "polling another beside the core floor...\n",
                 o.minute + 5);
    Figures floorSteady, panelSteady, lineSteady, coreSteady;
    {
        Simulator sim(o.sim, runner.Log());
        Simulator lineSim(o.sim, runner.Log());
        Pty corePort;
        const std::string minute = Format("%.3f", o.minute);
        std::string floorOut, panelOut, lineOut, coreOut;
        std::int64_t spawned = 0;
        const pid_t floorPid = runner.Spawn({floorBin, "--steady", minute}, &floorOut, &spawned);
        const pid_t panelPid = runner.Spawn({panelBin, "--steady", minute, sim.Port()}, &panelOut);
        const pid_t linePid =
            runner.Spawn({o.line, "--port", lineSim.Port(), "--json"}, &lineOut);
        const pid_t corePid = runner.Spawn({runner.Bin("kv9-perf-core-floor"), corePort.Name()},
                                           &coreOut);
        // The probes warm up for 5 s after their start; these are read over the same minute.
        const std::vector<Figures> outside =
            WatchSteady({linePid, corePid}, {lineOut, coreOut}, spawned, 5, o.minute);
        lineSteady = outside[0];
        coreSteady = outside[1];
        runner.Stop(linePid, lineOut);
        runner.Stop(corePid, coreOut);
        floorSteady = runner.Collect(floorPid, floorOut, "floor steady");
        panelSteady = runner.Collect(panelPid, panelOut, "panel steady");
    }

    std::fprintf(stderr, "steady with the extras: %.0f s of polling, history recorded, monitor and trend open...\n",
                 o.minute + 5);
    Figures extrasSteady;
    const std::string historyPath = o.scratch + "/history-live.sqlite";
    {
        Simulator sim(o.sim, runner.Log());
        extrasSteady = runner.Run({panelBin, "--steady-extras", Format("%.3f", o.minute), sim.Port(),
                                   historyPath},
                                  "panel steady with extras");
        std::remove(historyPath.c_str());
    }

    std::fprintf(stderr, "history: a day of rows, then --export-csv of it...\n");
    const std::string dayPath = o.scratch + "/history-day.sqlite";
    const Figures day = runner.Run({runner.Bin("kv9-perf-history"), dayPath, "24"}, "history maker");
    const auto [exportS, exportBytes] =
        runner.RunTimed({o.panel, "--export-csv", dayPath});
    std::remove(dayPath.c_str());

    std::fprintf(stderr, "repaints: %d rounds...\n", o.rounds);
    const Figures repaints =
        runner.Run({panelBin, "--repaints", std::to_string(o.rounds)}, "panel repaints");

    std::fprintf(stderr, "latency: %d replies, one every 500 ms...\n", o.samples);
    const Figures latency =
        runner.Run({panelBin, "--latency", std::to_string(o.samples)}, "panel latency");

    std::fprintf(stderr, "ModbusCrc...\n");
    const Figures crc = runner.Run({runner.Bin("kv9-perf-crc"), "--benchmark_repetitions=5",
                                    "--benchmark_report_aggregates_only=true", "--benchmark_color=false"},
                                   "crc benchmark");

    std::vector<Row> rows;
    const auto ratio = [](double a, double b) {
        return (std::isnan(a) || std::isnan(b) || b <= 0) ? NAN : a / b;
    };

    const double fm = Median(floorMapped), pm = Median(panelMapped);
    const double mappedRatio = ratio(pm, fm);
    rows.push_back({"start-up to window mapped (seen by the X server)",
                    Range("%.1f ms", panelMapped), Range("%.1f ms", floorMapped),
                    Format("%.2fx", mappedRatio), "<= 1.8x floor",
                    Verdict(Known(mappedRatio, mappedRatio <= 1.8))});
    // The work itself, which waiting for a busy machine's cores does not inflate.
    const double fc = Median(floorCpu), pc = Median(panelCpu);
    rows.push_back({"  CPU time to first paint (probes)", Format("%.1f ms", pc),
                    Format("%.1f ms", fc), Format("%.2fx", ratio(pc, fc)), "", ""});

    const double frss = Get(floorSteady, "rss_kib") / 1024, prss = Get(panelSteady, "rss_kib") / 1024;
    const double rssRatio = ratio(prss, frss);
    rows.push_back({"resident memory after the minute", Format("%.1f MiB", prss),
                    Format("%.1f MiB", frss), Format("%.2fx", rssRatio), "<= 1.40x floor",
                    Verdict(Known(rssRatio, rssRatio <= 1.40))});

    const double fcpu = Get(floorSteady, "cpu_percent"), pcpu = Get(panelSteady, "cpu_percent");
    const double fcpuS = Get(floorSteady, "cpu_s") * 60 / Get(floorSteady, "window_s");
    const double pcpuS = Get(panelSteady, "cpu_s") * 60 / Get(panelSteady, "window_s");
    rows.push_back({"CPU per minute of polling", Format("%.3f s", pcpuS) + Format(" (%.3f %%)", pcpu),
                    Format("%.3f s", fcpuS) + Format(" (%.3f %%)", fcpu),
                    // The idle floor often uses less than the clock's resolution.
                    fcpuS >= 0.005 ? Format("%.1fx", ratio(pcpu, fcpu)) : "floor ~0",
                    "< 0.3 % of a core",
                    Verdict(Known(pcpu, pcpu < 0.3))});
    rows.push_back({"  replies handled in it", Format("%.0f", Get(panelSteady, "replies")) + " of " +
                                                   Format("%.0f", Get(panelSteady, "deliveries")),
                    "", "", "", ""});
    const double mapped = Get(panelSteady, "extras_libs_mapped");
    rows.push_back({"Qt SQL and Qt Charts mapped, nothing opened",
                    std::isnan(mapped) ? "-" : mapped == 0 ? "none" : Format("%.0f mappings", mapped),
                    "", "", "none", Verdict(Known(mapped, mapped == 0))});

    // kv9-line in the panel's column, its own floor in the floor's.
    const double lcpu = Get(lineSteady, "cpu_percent"), ccpu = Get(coreSteady, "cpu_percent");
    const double lcpuS = Get(lineSteady, "cpu_s") * 60 / Get(lineSteady, "window_s");
    const double ccpuS = Get(coreSteady, "cpu_s") * 60 / Get(coreSteady, "window_s");
    rows.push_back({"kv9-line --json polling, CPU per minute (floor: core floor)",
                    Format("%.3f s", lcpuS) + Format(" (%.3f %%)", lcpu),
                    Format("%.3f s", ccpuS) + Format(" (%.3f %%)", ccpu),
                    ccpuS >= 0.005 ? Format("%.1fx", ratio(lcpu, ccpu)) : "floor ~0",
                    "< 0.1 % of a core", Verdict(Known(lcpu, lcpu < 0.1))});
    rows.push_back({"  cycles printed in it", Format("%.0f", Get(lineSteady, "lines")), "", "", "",
                    ""});
    const double lrss = Get(lineSteady, "rss_kib") / 1024, crss = Get(coreSteady, "rss_kib") / 1024;
    const double lineRssRatio = ratio(lrss, crss);
    rows.push_back({"kv9-line resident memory after the minute", Format("%.1f MiB", lrss),
                    Format("%.1f MiB", crss), Format("%.2fx", lineRssRatio), "<= 1.3x core floor",
                    Verdict(Known(lineRssRatio, lineRssRatio <= 1.3))});

    const double ecpu = Get(extrasSteady, "cpu_percent");
    const double ecpuS = Get(extrasSteady, "cpu_s") * 60 / Get(extrasSteady, "window_s");
    rows.push_back({"CPU per minute, history recorded + monitor and trend open",
                    Format("%.3f s", ecpuS) + Format(" (%.3f %%)", ecpu), "", "",
                    "< 1.0 % of a core", Verdict(Known(ecpu, ecpu < 1.0))});
    const double erss = Get(extrasSteady, "rss_kib") / 1024;
    rows.push_back({"  resident memory after it", Format("%.1f MiB", erss), Format("%.1f MiB", frss),
                    Format("%.2fx", ratio(erss, frss)), "", ""});
    const double dayRows = Get(day, "rows");
    const double dayMiB = Get(day, "file_bytes") / 1048576;
    rows.push_back({"history of 24 h (a row per block)",
                    Format("%.1f MiB", dayMiB) + Format(", %.0f rows", dayRows), "", "",
                    "", ""});
    rows.push_back({"  growth per hour", Format("%.2f MiB", dayMiB / 24), "", "", "", ""});
    rows.push_back({"--export-csv of 24 h",
                    exportS < 0 ? "failed" : Format("%.2f s", exportS) + Format(", %.0f rows/s", dayRows / exportS),
                    "", "", "", ""});
    rows.push_back({"  CSV written", Format("%.1f MiB", exportBytes / 1048576) +
                                         Format(" (%.1f MiB/s)", exportBytes / 1048576 / exportS),
                    "", "", "", ""});

    const double idle = Get(repaints, "paints_idle");
    const double unchanged = Get(repaints, "paints_unchanged_max");
    rows.push_back({"repaints, tick with nothing changed", Format("%.0f", unchanged) +
                                                               Format(" (idle %.0f)", idle),
                    "", "", "0", Verdict(Known(unchanged, unchanged == 0))});
    const double changed = Get(repaints, "paints_changed_max");
    const double widgets = Get(repaints, "widgets_changed");
    const double perWidget = Get(repaints, "paints_per_widget_max");
    rows.push_back({"repaints, tick with all changed", Format("%.0f", changed) +
                                                           Format(" on %.0f", widgets) +
                                                           " changed widgets" +
                                                           Format(", max %.0f per widget",
                                                                  perWidget),
                    "", "", "<= 1 per changed widget",
                    Verdict(Known(changed, changed <= widgets && perWidget <= 1))});

    const double silence = Get(latency, "latency_silence_ms");
    const double median = Get(latency, "latency_median_ms"), p99 = Get(latency, "latency_p99_ms");
    rows.push_back({"delivery latency, median", Format("%.2f ms", median),
                    Format("silence %.0f ms", silence), Format("+%.2f ms", median - silence),
                    "<= +5 ms", Verdict(Known(median, median - silence <= 5))});
    rows.push_back({"delivery latency, p99", Format("%.2f ms", p99) +
                                                 Format(" (max %.2f)", Get(latency, "latency_max_ms")),
                    Format("%.0f replies", Get(latency, "latency_samples")),
                    Format("+%.2f ms", p99 - silence), "<= +15 ms",
                    Verdict(Known(p99, p99 - silence <= 15))});

    for (const char *length : {"8", "25", "255"}) {
        const double ns = Get(crc, (std::string("crc_ns_") + length).c_str());
        const double ref = Get(crc, (std::string("crc_bitwise_ns_") + length).c_str());
        const double r = Get(crc, (std::string("crc_ratio_") + length).c_str());
        rows.push_back({std::string("ModbusCrc, ") + length + " bytes",
                        Format("%.1f ns", ns) + Format(" (%.0f MB/s)", std::stod(length) / ns * 1e3),
                        Format("bitwise %.1f ns", ref), Format("%.2fx", r), ">= 4x bitwise",
                        Verdict(Known(r, r >= 4))});
    }

    const std::string header = Header(o.runs, loadBefore);
    std::printf("\n");
    PrintTable(rows, header, stdout);
    std::printf("\nlog: %s\n", o.log.c_str());
    if (!o.markdown.empty())
        WriteMarkdown(rows, header, o.markdown);
    std::filesystem::remove_all(o.scratch);
    return 0;
}


// ---- Several controllers on one line (--several) ----
//
// 16 controllers on one simulated line at 19200 baud 8_N_2, each answering 20 ms after a
// request; kv9-sim holds every reply for the wire time of the request and the reply
// (--wire-time), which a pseudo-terminal does not have, and keeps account of the time the wire
// carried a frame. The shown controller is address 1, the others 2 to 16 (--controllers).
//
// The ages are the overview's: at each instant, the time since the oldest of a controller's four
// blocks was stored, worked out from kv9-line's history (a row per stored block, with its time
// and address), sampled every 100 ms over the minute.

const std::vector<std::string> kSeveralSim{"--slaves", "1-16", "--turnaround", "20", "--wire-time",
                                           "--baud", "19200", "--format", "8_N_2"};
const char kOthers[] = "2-16";

struct HistoryRow
{
    std::int64_t Ms = 0;
    int Block = -1; // -1 for a link event
    int Address = 0;
};

std::int64_t WallMs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

std::vector<std::string> SplitCsv(const std::string &line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ','))
        fields.push_back(field);
    if (!line.empty() && line.back() == ',')
        fields.emplace_back();
    return fields;
}

// The history's rows through the panel's own export: time, block and address of each.
std::vector<HistoryRow> ReadHistory(Runner &runner, const std::string &panel, const std::string &path)
{
    std::string outPath;
    const pid_t pid = runner.Spawn({panel, "--export-csv", path}, &outPath);
    waitpid(pid, nullptr, 0);
    std::vector<HistoryRow> rows;
    std::ifstream in(outPath);
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = SplitCsv(line);
    const auto column = [&](const char *name) {
        return std::size_t(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const std::size_t time = column("time"), block = column("block"), address = column("address"),
                      link = column("link");
    while (std::getline(in, line)) {
        const std::vector<std::string> f = SplitCsv(line);
        if (f.size() <= std::max({time, block, address, link}))
            continue;
        const auto ms = kv9::ParseIsoTime(f[time], kv9::SystemTimeZone());
        if (!ms)
            continue;
        HistoryRow row;
        row.Ms = *ms;
        row.Address = std::atoi(f[address].c_str());
        row.Block = f[link].empty() ? std::atoi(f[block].c_str()) : -1;
        rows.push_back(row);
    }
    std::remove(outPath.c_str());
    std::sort(rows.begin(), rows.end(), [](const HistoryRow &a, const HistoryRow &b) { return a.Ms < b.Ms; });
    return rows;
}

struct Ages
{
    std::vector<double> All;  // every sample of every controller, seconds
    double WorstControllerMedian = NAN;
    int NeverWhole = 0;       // samples at which a controller's four blocks were not all known
};

// The age of each controller's oldest block every 100 ms from t0 to t1 (wall ms).
Ages AgesOf(const std::vector<HistoryRow> &rows, int firstAddress, int lastAddress, std::int64_t t0,
            std::int64_t t1)
{
    Ages ages;
    for (int a = firstAddress; a <= lastAddress; ++a) {
        std::vector<const HistoryRow *> mine;
        for (const HistoryRow &r : rows)
            if (r.Address == a && r.Block >= 0 && r.Block < 4)
                mine.push_back(&r);
        std::array<std::optional<std::int64_t>, 4> last{};
        std::size_t next = 0;
        std::vector<double> own;
        for (std::int64_t t = t0; t <= t1; t += 100) {
            while (next < mine.size() && mine[next]->Ms <= t) {
                last[std::size_t(mine[next]->Block)] = mine[next]->Ms;
                ++next;
            }
            if (!last[0] || !last[1] || !last[2] || !last[3]) {
                ++ages.NeverWhole;
                continue;
            }
            const std::int64_t oldest = std::min({*last[0], *last[1], *last[2], *last[3]});
            own.push_back(double(t - oldest) / 1000);
        }
        ages.All.insert(ages.All.end(), own.begin(), own.end());
        const double m = Median(own);
        if (std::isnan(ages.WorstControllerMedian) || m > ages.WorstControllerMedian)
            ages.WorstControllerMedian = m;
    }
    return ages;
}

struct Cycle
{
    double MeanMs = NAN;
    double WorstMs = NAN;
    int OutOfOrder = 0;
    int Blocks = 0;
};

// The shown controller's blocks between t0 and t1: the mean and the longest time from one to the
// next, and how many did not follow the one before (0, 1, 2, 3, 0, ...).
Cycle CycleOf(const std::vector<HistoryRow> &rows, int address, std::int64_t t0, std::int64_t t1)
{
    Cycle c;
    const HistoryRow *previous = nullptr;
    double sum = 0;
    int gaps = 0;
    for (const HistoryRow &r : rows) {
        if (r.Address != address || r.Block < 0 || r.Ms < t0 || r.Ms > t1)
            continue;
        ++c.Blocks;
        if (previous) {
            const double gap = double(r.Ms - previous->Ms);
            sum += gap;
            ++gaps;
            c.WorstMs = std::isnan(c.WorstMs) ? gap : std::max(c.WorstMs, gap);
            c.OutOfOrder += r.Block != (previous->Block + 1) % 4;
        }
        previous = &r;
    }
    if (gaps > 0)
        c.MeanMs = sum / gaps;
    return c;
}

// "line: busy B ms in W ms, ..." and "ADDR line: requests N".
std::pair<double, double> BusyOf(const std::string &line)
{
    double busy = NAN, wall = NAN;
    if (std::sscanf(line.c_str(), "line: busy %lf ms in %lf ms", &busy, &wall) != 2)
        return {NAN, NAN};
    return {busy, wall};
}

double OverlapsOf(const std::string &line)
{
    const auto at = line.find("overlaps ");
    return at == std::string::npos ? NAN : std::atof(line.c_str() + at + 9);
}

double RequestsOf(const std::string &line)
{
    const auto at = line.find("requests ");
    return at == std::string::npos ? NAN : std::atof(line.c_str() + at + 9);
}

using SeveralFigures = std::map<std::string, double>;

SeveralFigures SeveralRun(const Options &o, Runner &runner)
{
    SeveralFigures f;
    const std::string minute = Format("%.3f", o.minute);
    constexpr double warmupS = 8;
    {
        // The CPU of the two programs side by side, without a history, each on a line of its own.
        Simulator lineSim(o.sim, runner.Log(), kSeveralSim);
        Simulator panelSim(o.sim, runner.Log(), kSeveralSim);
        std::string lineOut, panelOut;
        std::int64_t spawned = 0;
        const pid_t linePid =
            runner.Spawn({o.line, "--port", lineSim.Port(), "--controllers", kOthers, "--json"}, &lineOut,
                         &spawned);
        // The probe's own minute runs from 5 s; it goes on past the one read here.
        const pid_t panelPid = runner.Spawn({runner.Bin("kv9-perf-panel"), "--steady-overview",
                                             Format("%.3f", o.minute + warmupS), panelSim.Port(), kOthers},
                                            &panelOut);
        const std::vector<Figures> cpu =
            WatchSteady({linePid, panelPid}, {lineOut, panelOut}, spawned, warmupS, o.minute);
        runner.Stop(linePid, lineOut);
        const Figures probe = runner.Collect(panelPid, panelOut, "panel with the overview");

        f["line_cpu_percent"] = Get(cpu[0], "cpu_percent");
        f["line_lines"] = Get(cpu[0], "lines");
        f["line_switches_per_s"] = Get(cpu[0], "switches") / Get(cpu[0], "window_s");
        f["panel_switches_per_s"] = Get(cpu[1], "switches") / Get(cpu[1], "window_s");
        f["panel_cpu_percent"] = Get(cpu[1], "cpu_percent");
        f["panel_rss_mib"] = Get(cpu[1], "rss_kib") / 1024;
        f["panel_replies"] = Get(probe, "replies");
        f["panel_deliveries"] = Get(probe, "deliveries");
    }
    {
        // The ages with a history, and the same with controller 16 silent, side by side.
        std::vector<std::string> silentArgs = kSeveralSim;
        silentArgs.insert(silentArgs.end(), {"--fault", "16:silent"});
        Simulator agesSim(o.sim, runner.Log(), kSeveralSim);
        Simulator silentSim(o.sim, runner.Log(), silentArgs);
        const std::string agesHistory = o.scratch + "/several-ages.sqlite";
        const std::string silentHistory = o.scratch + "/several-silent.sqlite";
        std::string agesOut, silentOut;
        std::int64_t spawned = 0;
        const pid_t agesPid = runner.Spawn({o.line, "--port", agesSim.Port(), "--controllers", kOthers,
                                            "--json", "--history", agesHistory},
                                           &agesOut, &spawned);
        const pid_t silentPid = runner.Spawn({o.line, "--port", silentSim.Port(), "--controllers",
                                              kOthers, "--json", "--history", silentHistory},
                                             &silentOut);
        SleepUntil(spawned + std::int64_t(warmupS * 1e9));
        const std::int64_t wall0 = WallMs();
        const std::string busy0 = agesSim.Ask("line", "line:");
        const std::string asked0 = silentSim.Ask("line 16", "16 line:");
        // The requests to the silent controller, asked after every 100 ms: when each came, to
        // that resolution.
        const std::int64_t end = spawned + std::int64_t((warmupS + o.minute) * 1e9);
        double asked = RequestsOf(asked0);
        std::int64_t lastAskNs = -1;
        double shortestAskS = NAN;
        for (std::int64_t next = MonotonicNs() + 100'000'000; next < end; next += 100'000'000) {
            SleepUntil(next);
            const double now = RequestsOf(silentSim.Ask("line 16", "16 line:"));
            if (now > asked) {
                // Two requests within 100 ms count as none apart.
                if (now > asked + 1)
                    shortestAskS = 0;
                else if (lastAskNs >= 0)
                    shortestAskS = std::isnan(shortestAskS) ? double(next - lastAskNs) / 1e9
                                                            : std::min(shortestAskS, double(next - lastAskNs) / 1e9);
                lastAskNs = next;
                asked = now;
            }
        }
        f["silent_shortest_ask_s"] = shortestAskS;
        SleepUntil(end);
        const std::int64_t wall1 = WallMs();
        const std::string busy1 = agesSim.Ask("line", "line:");
        const std::string asked1 = silentSim.Ask("line 16", "16 line:");
        runner.Stop(agesPid, agesOut);
        runner.Stop(silentPid, silentOut);

        const auto [b0, w0] = BusyOf(busy0);
        const auto [b1, w1] = BusyOf(busy1);
        f["busy_percent"] = 100 * (b1 - b0) / (w1 - w0);
        f["overlaps"] = OverlapsOf(busy1) - OverlapsOf(busy0);
        f["wire_requests"] = RequestsOf(busy1) - RequestsOf(busy0);
        f["wire_requests_per_s"] = f["wire_requests"] / ((w1 - w0) / 1000);
        f["silent_asked"] = RequestsOf(asked1) - RequestsOf(asked0);
        f["window_s"] = double(wall1 - wall0) / 1000;

        const std::vector<HistoryRow> rows = ReadHistory(runner, o.panel, agesHistory);
        const Cycle shown = CycleOf(rows, 1, wall0, wall1);
        f["shown_mean_ms"] = shown.MeanMs;
        f["shown_worst_ms"] = shown.WorstMs;
        f["shown_out_of_order"] = shown.OutOfOrder;
        const Ages ages = AgesOf(rows, 2, 16, wall0, wall1);
        f["age_median_s"] = Median(ages.All);
        f["age_worst_s"] = ages.All.empty() ? NAN : *std::max_element(ages.All.begin(), ages.All.end());
        f["age_worst_controller_median_s"] = ages.WorstControllerMedian;
        f["age_not_whole"] = ages.NeverWhole;
        // The same fourteen controllers in both lines, to compare.
        f["age_median_2_15_s"] = Median(AgesOf(rows, 2, 15, wall0, wall1).All);

        const std::vector<HistoryRow> silentRows = ReadHistory(runner, o.panel, silentHistory);
        const Ages silentAges = AgesOf(silentRows, 2, 15, wall0, wall1);
        f["silent_age_median_s"] = Median(silentAges.All);
        f["silent_age_worst_s"] =
            silentAges.All.empty() ? NAN : *std::max_element(silentAges.All.begin(), silentAges.All.end());
        f["silent_shown_mean_ms"] = CycleOf(silentRows, 1, wall0, wall1).MeanMs;
        int lost16 = 0;
        for (const HistoryRow &r : silentRows)
            lost16 += r.Address == 16 && r.Block < 0;
        f["silent_link_events"] = lost16;
        std::remove(agesHistory.c_str());
        std::remove(silentHistory.c_str());
    }
    {
        // The scan, alone on the line's idle time beside the shown controller and the others.
        Simulator scanSim(o.sim, runner.Log(), kSeveralSim);
        const std::string scanHistory = o.scratch + "/several-scan.sqlite";
        std::string scanOut;
        std::int64_t spawned = 0;
        const std::int64_t wall0 = WallMs();
        const pid_t pid = runner.Spawn({o.line, "--port", scanSim.Port(), "--controllers", kOthers,
                                        "--scan", "--history", scanHistory},
                                       &scanOut, &spawned);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::int64_t wall1 = WallMs();
        f["scan_s"] = double(MonotonicNs() - spawned) / 1e9;
        f["scan_exit"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        f["scan_found"] = CountLines(scanOut);
        std::remove(scanOut.c_str());
        const std::vector<HistoryRow> rows = ReadHistory(runner, o.panel, scanHistory);
        // From its first block on: the open and the first tick are no part of the cycle.
        const Cycle shown = CycleOf(rows, 1, wall0, wall1);
        f["scan_shown_mean_ms"] = shown.MeanMs;
        f["scan_shown_worst_ms"] = shown.WorstMs;
        f["scan_shown_out_of_order"] = shown.OutOfOrder;
        f["scan_shown_blocks"] = shown.Blocks;
        std::remove(scanHistory.c_str());
    }
    return f;
}

struct SeveralRow
{
    std::string Measure;
    const char *Key;
    const char *Unit; // printf format
    std::string Goal;
    // Whether one run's value of Key meets the goal (a value not measured counts neither way);
    // none for a figure without one. The run's other figures are there for a goal that needs them.
    std::function<bool(double value, const SeveralFigures &)> Met;
};

int SeveralMain(Options o)
{
    if (!PrepareScratch(o))
        return 1;
    const int runs = o.runsGiven ? o.runs : 3;
    Runner runner(o);

    const std::vector<SeveralRow> table{
        {"shown controller (1): mean time from block to block", "shown_mean_ms", "%.1f ms",
         "500 ± 25 ms",
         [](double v, const SeveralFigures &) { return std::fabs(v - 500) <= 25; }},
        {"  its longest", "shown_worst_ms", "%.0f ms", "", nullptr},
        {"  blocks out of order", "shown_out_of_order", "%.0f", "0",
         [](double v, const SeveralFigures &) { return v == 0; }},
        {"overview (2–16): age of the oldest block, median", "age_median_s", "%.2f s", "<= 4 s",
         [](double v, const SeveralFigures &) { return v <= 4; }},
        {"  worst", "age_worst_s", "%.2f s", "<= 6 s",
         [](double v, const SeveralFigures &) { return v <= 6; }},
        {"  median of the controller with the highest", "age_worst_controller_median_s", "%.2f s", "", nullptr},
        {"line busy (a request or a reply on the wire)", "busy_percent", "%.1f %%", "(reported)", nullptr},
        {"  frames that would have met on the wire", "overlaps", "%.0f", "0",
         [](double v, const SeveralFigures &) { return v == 0; }},
        {"16 silent: median age of 2–15", "silent_age_median_s", "%.2f s", "", nullptr},
        {"  the same without a silent one", "age_median_2_15_s", "%.2f s", "", nullptr},
        {"  growth", "silent_growth_percent", "%+.1f %%", "<= +10 %",
         [](double v, const SeveralFigures &) { return v <= 10; }},
        {"  worst age of 2–15", "silent_age_worst_s", "%.2f s", "", nullptr},
        {"  requests to 16 in the minute (offline from the start)", "silent_asked", "%.0f",
         "<= 1 per 5 s",
         [](double v, const SeveralFigures &f) { return v <= std::floor(Get(f, "window_s") / 5) + 1; }},
        {"  shortest time between two of them (to 0.1 s)", "silent_shortest_ask_s", "%.1f s", ">= 5 s",
         [](double v, const SeveralFigures &) {
             // Seen at 100 ms steps: 4.9 s may be 5.0 s.
             return v >= 4.9;
         }},
        {"  shown controller's mean from block to block", "silent_shown_mean_ms", "%.1f ms", "", nullptr},
        {"scan of 1..247, spawn of kv9-line --scan to its exit", "scan_s", "%.2f s", "<= 20 s",
         [](double v, const SeveralFigures &) { return v <= 20; }},
        {"  controllers found", "scan_found", "%.0f", "16",
         [](double v, const SeveralFigures &) { return v == 16; }},
        {"  shown controller meanwhile: mean from block to block", "scan_shown_mean_ms", "%.1f ms",
         "500 ± 25 ms",
         [](double v, const SeveralFigures &) { return std::fabs(v - 500) <= 25; }},
        {"    its longest", "scan_shown_worst_ms", "%.0f ms", "", nullptr},
        {"    blocks out of order", "scan_shown_out_of_order", "%.0f", "0",
         [](double v, const SeveralFigures &) { return v == 0; }},
        {"panel, 16 controllers, overview open: CPU", "panel_cpu_percent", "%.3f %%", "< 0.5 % of a core",
         [](double v, const SeveralFigures &) { return v < 0.5; }},
        {"  its resident memory at the end", "panel_rss_mib", "%.1f MiB", "", nullptr},
        {"  its threads' context switches a second", "panel_switches_per_s", "%.0f", "", nullptr},
        {"  its read replies (25 bytes) taken from open to exit", "panel_replies", "%.0f", "", nullptr},
        {"kv9-line --controllers 2-16 --json: CPU", "line_cpu_percent", "%.3f %%", "< 0.3 % of a core",
         [](double v, const SeveralFigures &) { return v < 0.3; }},
        {"  lines printed in the minute", "line_lines", "%.0f", "", nullptr},
        {"  its threads' context switches a second", "line_switches_per_s", "%.0f", "", nullptr},
        {"  requests on the line a second (the ages' line, alike)", "wire_requests_per_s", "%.1f", "", nullptr},
    };

    std::vector<SeveralFigures> all;
    std::vector<std::string> notes;
    for (int i = 0; i < runs; ++i) {
        const std::string loadBefore = LoadAverage();
        char date[64];
        const std::time_t now = std::time(nullptr);
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
        std::fprintf(stderr, "several controllers, run %d of %d: %.0f s of the panel beside kv9-line, %.0f s of two "
                     "lines with a history, then a scan...\n",
                     i + 1, runs, o.minute + 8, o.minute + 8);
        SeveralFigures f = SeveralRun(o, runner);
        f["silent_growth_percent"] =
            100 * (Get(f, "silent_age_median_s") / Get(f, "age_median_2_15_s") - 1);
        all.push_back(f);
        notes.push_back(std::string("run ") + std::to_string(i + 1) + ": " + date + ", load average " +
                        loadBefore + " at the start, " + LoadAverage() + " at the end");
        std::fprintf(stderr, "  %s\n", notes.back().c_str());
    }

    std::ostringstream md;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    md << "kv9 several controllers on one line, " << host << ", " << sysconf(_SC_NPROCESSORS_ONLN)
       << " cores (shared): kv9-sim " ;
    for (const std::string &a : kSeveralSim)
        md << a << " ";
    md << "(address 1 shown, --controllers " << kOthers << "); minute of " << Format("%.0f", o.minute)
       << " s from 8 s after the start; " << runs << " runs\n\n";
    for (const std::string &n : notes)
        md << "- " << n << "\n";
    md << "\n| figure | median (range) | each run | goal | met |\n|---|---|---|---|---|\n";
    for (const SeveralRow &row : table) {
        std::vector<double> values;
        std::string each;
        int met = 0, known = 0;
        for (const SeveralFigures &f : all) {
            const double v = Get(f, row.Key);
            values.push_back(v);
            each += (each.empty() ? "" : ", ") + Format(row.Unit, v);
            if (row.Met && !std::isnan(v)) {
                ++known;
                met += row.Met(v, f);
            }
        }
        std::string verdict;
        if (row.Met && known > 0)
            verdict = met == known ? "met in " + std::to_string(met) + " of " + std::to_string(known)
                                   : "MISSED in " + std::to_string(known - met) + " of " + std::to_string(known);
        md << "| " << row.Measure << " | " << Range(row.Unit, values) << " | " << each << " | "
           << row.Goal << " | " << verdict << " |\n";
    }
    const std::string text = md.str();
    std::printf("\n%s\nlog: %s\n", text.c_str(), o.log.c_str());
    if (!o.markdown.empty()) {
        std::ofstream out(o.markdown);
        out << text;
    }
    std::filesystem::remove_all(o.scratch);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    std::string self = argv[0];
    o.binDir = self.find('/') == std::string::npos ? "." : self.substr(0, self.rfind('/'));
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kv9-perf: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--runs") {
            o.runs = std::max(1, std::atoi(value().c_str()));
            o.runsGiven = true;
        } else if (a == "--several")
            o.several = true;
        else if (a == "--minute")
            o.minute = std::max(1.0, std::atof(value().c_str()));
        else if (a == "--samples")
            o.samples = std::max(1, std::atoi(value().c_str()));
        else if (a == "--rounds")
            o.rounds = std::max(1, std::atoi(value().c_str()));
        else if (a == "--markdown")
            o.markdown = value();
        else if (a == "--log")
            o.log = value();
        else if (a == "--sim")
            o.sim = value();
        else {
            std::fprintf(stderr,
                         "usage: kv9-perf [--runs N] [--minute S] [--samples N] [--rounds N]\n"
                         "                [--several]\n"
                         "                [--markdown FILE] [--log FILE] [--sim PATH]\n");
            return 2;
        }
    }
    return o.several ? SeveralMain(o) : Main(o);
}
