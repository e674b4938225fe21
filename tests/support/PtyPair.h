#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A pseudo-terminal pair for tests: the code under test opens slavePath() by name like any
// serial device, the test plays the other end of the line on the master side. Both ends raw.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    const std::string &slavePath() const { return slave_; }
    int masterFd() const { return master_; }

    // Bytes the code under test wrote, collected until `count` bytes have come or `timeout`
    // has passed.
    std::vector<std::uint8_t> read(std::size_t count, std::chrono::milliseconds timeout);
    // Everything that arrives until the line has been quiet for `quiet`.
    std::vector<std::uint8_t> readUntilQuiet(std::chrono::milliseconds quiet);
    void write(const std::vector<std::uint8_t> &bytes);
    // The line goes away, as when an adapter is unplugged.
    void closeMaster();

private:
    int master_ = -1;
    int slaveKeepAlive_ = -1;
    std::string slave_;
};
