/*
 * Gives the tests a running simulator process, a serial line to talk to it, and helpers that build
 * and read frames. SimProcess starts the binary with pipes on its standard input and output and
 * takes the port's path from its first line of output. SerialLine opens such a path and exchanges
 * raw bytes, noting when each piece arrived. Waits are bounded by poll timeouts, so a simulator
 * that stays silent makes a call return empty-handed instead of blocking the test.
 */
#include "SimHarness.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace kv9::sim::test {
namespace {

// Rounds up, so that a remaining 0.4 ms becomes 1 and poll does not return early. A deadline
// already past gives 0, because a negative timeout would make poll wait forever.
int MillisLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

} // namespace

// The CRC-16 of Modbus RTU, computed bit by bit with the lowest bit first.
std::uint16_t Crc16(const std::uint8_t *data, std::size_t length)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// The low byte goes first, as on the line: a CRC of 0x0AB8 is appended as B8 0A.
Bytes WithCrc(Bytes frame)
{
    const std::uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

bool HasGoodCrc(const Bytes &frame)
{
    // Too short to hold a CRC and anything before it; this also keeps size() - 2 from wrapping
    // round.
    if (frame.size() < 3)
        return false;
    const std::uint16_t crc = Crc16(frame.data(), frame.size() - 2);
    return frame[frame.size() - 2] == (crc & 0xFF) && frame.back() == (crc >> 8);
}

// Reads two digits per byte and skips spaces between the pairs.
Bytes FromHex(std::string_view hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

std::string ToHex(const Bytes &bytes)
{
    std::string text;
    // Room for a space, two digits and the terminating zero.
    char byte[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", bytes[i]);
        text += byte;
    }
    return text;
}

// Asks for ten registers from start on. The high byte of the start is fixed at 0.
Bytes ReadRequest(std::uint8_t slave, std::uint8_t start)
{
    return WithCrc({slave, 0x03, 0x00, start, 0x00, 10});
}

Bytes WriteRequest(std::uint8_t slave, std::uint8_t reg, std::uint16_t value)
{
    return WithCrc({slave, 0x06, 0x00, reg, static_cast<std::uint8_t>(value >> 8),
                    static_cast<std::uint8_t>(value & 0xFF)});
}

// Register k starts after the three header bytes, so k = 1 is read from bytes 5 and 6, high byte
// first. A reply that is too short makes at() throw instead of reading past its end.
std::uint16_t ReplyRegister(const Bytes &reply, int k)
{
    const auto at = static_cast<std::size_t>(3 + 2 * k);
    return static_cast<std::uint16_t>(reply.at(at) << 8 | reply.at(at + 1));
}

Bytes Join(const std::vector<SerialLine::Chunk> &chunks)
{
    Bytes all;
    for (const auto &chunk : chunks)
        all.insert(all.end(), chunk.Data.begin(), chunk.Data.end());
    return all;
}

// Creates the pipes, starts the binary and waits for its first line, so the port is known once the
// constructor returns. If the start fails, m_pid is -1 and the other methods treat the process as
// absent.
SimProcess::SimProcess(const std::vector<std::string> &args, const std::string &errorPath)
{
    int toChild[2];
    int fromChild[2];
    // O_CLOEXEC keeps the test's own pipe ends out of the child. The copies made by dup2 below do
    // not inherit the flag, so the child keeps its standard input and output.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    if (!errorPath.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> argv{KV9_SIM_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers refer to the strings in argv, which must therefore stay unchanged until
    // posix_spawn has returned.
    std::vector<char *> cargs;
    for (auto &arg : argv)
        cargs.push_back(arg.data());
    cargs.push_back(nullptr);
    const int rc = posix_spawn(&m_pid, KV9_SIM_BINARY, &actions, nullptr, cargs.data(), environ);
    // The child's pipe ends are closed here next. While the test itself held the writing end,
    // reading the output would never report the end of the stream.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_input = toChild[1];
    m_output = fromChild[0];
    if (rc != 0) {
        m_pid = -1;
        return;
    }
    // Through syscall(): Debian 12's <sys/pidfd.h> lacks C linkage for C++.
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    // Drops the six characters of the prefix and keeps the rest as the path. This first line is
    // used up even when it does not match.
    if (const auto first = ReadLine(); first && first->starts_with("port: "))
        m_port = first->substr(6);
}

SimProcess::~SimProcess()
{
    // Only a process not yet waited for is killed, since its number may belong to another process
    // afterwards. The waitpid keeps it from staying behind as a zombie.
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
    }
    for (int fd : {m_input, m_output, m_pidfd})
        if (fd >= 0)
            ::close(fd);
}

// Returns the next line without its newline, or nothing on timeout or at the end of the output.
// One read may bring several lines; the surplus stays in m_buffer and is served first next time.
// The timeout covers the whole call, not each read.
std::optional<std::string> SimProcess::ReadLine(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (true) {
        if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        if (m_output < 0)
            return std::nullopt;
        pollfd fd{m_output, POLLIN, 0};
        if (::poll(&fd, 1, MillisLeft(deadline)) <= 0)
            return std::nullopt;
        char chunk[1024];
        const ssize_t n = ::read(m_output, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

void SimProcess::Send(std::string_view line)
{
    std::string text(line);
    text += '\n';
    if (m_input < 0)
        return;
    [[maybe_unused]] const auto n = ::write(m_input, text.data(), text.size());
}

// Takes the next unread line as the answer, so earlier output must have been read before. No
// answer in time and a blank line both come back as an empty string.
std::string SimProcess::Command(std::string_view line)
{
    Send(line);
    return ReadLine().value_or("");
}

void SimProcess::CloseInput()
{
    if (m_input >= 0)
        ::close(m_input);
    // Marks the pipe as closed, so that Send does nothing and the destructor does not close it
    // twice.
    m_input = -1;
}

void SimProcess::Signal(int signal)
{
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, signal);
}

// A pidfd becomes readable when its process ends, which lets poll wait with a timeout where
// waitpid could not. The status is kept, so a second call returns the same code at once.
std::optional<int> SimProcess::WaitExit(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0)
        return std::nullopt;
    if (!m_reaped) {
        pollfd fd{m_pidfd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        if (::waitpid(m_pid, &m_status, 0) != m_pid)
            return std::nullopt;
        m_reaped = true;
    }
    // A process ended by a signal has no exit code and gives nothing, just like a timeout.
    if (!WIFEXITED(m_status))
        return std::nullopt;
    return WEXITSTATUS(m_status);
}

SerialLine::SerialLine(const std::string &path)
{
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return;
    termios tio{};
    tcgetattr(m_fd, &tio);
    // Raw mode stops the terminal layer from echoing bytes or translating them, such as a carriage
    // return into a newline, which would damage binary frames.
    cfmakeraw(&tio);
    tcsetattr(m_fd, TCSANOW, &tio);
}

SerialLine::~SerialLine()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Returns false for a baud rate not listed here, before anything on the line is changed.
bool SerialLine::SetFormat(int baud, int dataBits, char parity, int stopBits)
{
    speed_t speed = B0;
    switch (baud) {
    case 1200:
        speed = B1200;
        break;
    case 9600:
        speed = B9600;
        break;
    case 19200:
        speed = B19200;
        break;
    case 115200:
        speed = B115200;
        break;
    default:
        return false;
    }
    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0)
        return false;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    // The old size, parity and stop bits must be cleared first, because the new ones are only
    // OR-ed in. Below, any parity other than 'N' or 'O' means even.
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB);
    tio.c_cflag |= dataBits == 7 ? CS7 : CS8;
    if (parity != 'N')
        tio.c_cflag |= PARENB | (parity == 'O' ? PARODD : 0);
    if (stopBits == 2)
        tio.c_cflag |= CSTOPB;
    return tcsetattr(m_fd, TCSANOW, &tio) == 0;
}

void SerialLine::Write(const Bytes &bytes)
{
    [[maybe_unused]] const auto n = ::write(m_fd, bytes.data(), bytes.size());
}

// Collects pieces until count bytes are there, the timeout is over or, if quiet is given, the line
// has paused that long after a piece. With a timeout of 1000 ms and a quiet of 50, a last piece at
// 200 ends the read at 250. Before the first piece only the timeout counts.
std::vector<SerialLine::Chunk>
SerialLine::ReadChunks(std::size_t count, std::chrono::milliseconds timeout,
                       std::optional<std::chrono::milliseconds> quiet)
{
    std::vector<Chunk> chunks;
    std::size_t total = 0;
    const auto deadline = Clock::now() + timeout;
    while (total < count) {
        auto until = deadline;
        if (quiet && !chunks.empty())
            until = std::min(until, chunks.back().At + *quiet);
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, MillisLeft(until)) <= 0 || !(fd.revents & POLLIN))
            break;
        std::uint8_t buffer[512];
        // Never takes more than is still wanted, so bytes of a following reply stay in the line
        // for the next read.
        const ssize_t n = ::read(m_fd, buffer, std::min(sizeof buffer, count - total));
        if (n <= 0)
            break;
        chunks.push_back({Clock::now(), Bytes(buffer, buffer + n)});
        total += static_cast<std::size_t>(n);
    }
    return chunks;
}

Bytes SerialLine::Read(std::size_t count, std::chrono::milliseconds timeout)
{
    return Join(ReadChunks(count, timeout));
}

// Does not empty the line first, so bytes left over from an earlier exchange would be taken as the
// start of this reply.
Bytes SerialLine::Transact(const Bytes &request, std::size_t replyLength)
{
    Write(request);
    return Read(replyLength);
}

// Waits for the other end to close the line. Data that arrives meanwhile is read and thrown away,
// since it would otherwise keep poll returning at once.
bool SerialLine::HungUp(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (true) {
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, MillisLeft(deadline)) <= 0)
            return false;
        if (fd.revents & (POLLHUP | POLLERR))
            return true;
        std::uint8_t buffer[256];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno == EIO))
            return true;
    }
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kv9-sim-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in pattern, so the path is valid only after it
    // succeeds.
    if (::mkdtemp(pattern.data()))
        m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Passing an error code makes remove_all report a failure there instead of throwing out of the
    // destructor.
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

} // namespace kv9::sim::test
