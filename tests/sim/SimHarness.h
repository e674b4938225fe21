#pragma once

// Running kv9-sim as a child process and talking to it as the panel would: over the
// pseudo-terminal it prints, with frames whose CRC is computed here, independently of the
// simulator's libmodbus and of the panel's own Modbus code.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv9::sim::test {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// CRC-16/MODBUS, bit by bit (0x4B37 over "123456789").
std::uint16_t Crc16(const std::uint8_t *data, std::size_t length);
Bytes WithCrc(Bytes frame);
bool HasGoodCrc(const Bytes &frame);
Bytes FromHex(std::string_view hex);
std::string ToHex(const Bytes &bytes);
Bytes ReadRequest(std::uint8_t slave, std::uint8_t start);
Bytes WriteRequest(std::uint8_t slave, std::uint8_t reg, std::uint16_t value);
// Register k of a 25-byte reply to a ten-register read.
std::uint16_t ReplyRegister(const Bytes &reply, int k);

// A kv9-sim child with pipes on its standard input and output. The constructor waits for the
// first line, "port: PATH"; Port() is empty if it never came. The destructor kills the child
// if it is still running. With `errorPath`, its standard error goes to that file.
class SimProcess
{
public:
    explicit SimProcess(const std::vector<std::string> &args, const std::string &errorPath = {});
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    const std::string &Port() const { return m_port; }
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = 5s);
    void Send(std::string_view line);
    // Sends a console command and returns the line that answers it ("" if none came).
    std::string Command(std::string_view line);
    void CloseInput();
    void Signal(int signal);
    // The exit code, or nothing if the child has not ended normally within the timeout.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = 5s);

private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_reaped = false;
    int m_status = 0;
    std::string m_buffer;
    std::string m_port;
};

// The panel's end of the line: the pseudo-terminal opened by name in raw mode.
class SerialLine
{
public:
    explicit SerialLine(const std::string &path);
    ~SerialLine();
    SerialLine(const SerialLine &) = delete;
    SerialLine &operator=(const SerialLine &) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Sets the line's speed (1200, 9600, 19200 or 115200) and character format, as a master's
    // tcsetattr would; false for a rate not offered here or a refusal.
    bool SetFormat(int baud, int dataBits, char parity, int stopBits);
    void Write(const Bytes &bytes);

    struct Chunk
    {
        Clock::time_point At;
        Bytes Data;
    };
    // Reads until `count` bytes are in or `timeout` has passed, chunk by chunk as they arrive;
    // with `quiet`, also stops once nothing has come for that long after the first chunk.
    std::vector<Chunk> ReadChunks(std::size_t count, std::chrono::milliseconds timeout,
                                  std::optional<std::chrono::milliseconds> quiet = {});
    Bytes Read(std::size_t count, std::chrono::milliseconds timeout = 2s);
    Bytes Transact(const Bytes &request, std::size_t replyLength);
    // True once the other end has gone away (hang-up, end of file or EIO).
    bool HungUp(std::chrono::milliseconds timeout);

private:
    int m_fd = -1;
};

// A fresh private directory, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

Bytes Join(const std::vector<SerialLine::Chunk> &chunks);

} // namespace kv9::sim::test
