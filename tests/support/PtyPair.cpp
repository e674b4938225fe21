/*
 * Makes a pseudo-terminal pair in raw mode and moves bytes on its master side with poll, read and
 * write. The master descriptor is the shared state: once it is closed it is -1, and both reading
 * loops end on that.
 */
#include "PtyPair.h"

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    char name[256] = {};
    if (::openpty(&master_, &slaveKeepAlive_, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    slave_ = name;
    termios tio{};
    for (int fd : {master_, slaveKeepAlive_}) {
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    // Keeping our own slave descriptor open lets the code under test open and close the slave
    // without the master seeing a hang-up in between.
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (slaveKeepAlive_ >= 0)
        ::close(slaveKeepAlive_);
}

std::vector<std::uint8_t> PtyPair::read(std::size_t count, std::chrono::milliseconds timeout)
{
    std::vector<std::uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count && master_ >= 0) {
        // The time left is worked out anew in each round, so bytes that trickle in cannot stretch
        // the timeout. Less than a millisecond rounds down to zero and ends the loop; a negative
        // value must not reach poll, which would wait without limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        std::uint8_t buf[4096];
        const ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - out.size()));
        if (n > 0)
            out.insert(out.end(), buf, buf + n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return out;
}

// The quiet period starts again with each chunk, so a line that never pauses keeps this call
// running.
std::vector<std::uint8_t> PtyPair::readUntilQuiet(std::chrono::milliseconds quiet)
{
    std::vector<std::uint8_t> out;
    while (master_ >= 0) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0)
            break;
        std::uint8_t buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

void PtyPair::write(const std::vector<std::uint8_t> &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw std::runtime_error("write to pseudo-terminal failed");
        }
        // write may take only part of the data, so the loop goes on from the first byte not yet
        // written.
        done += static_cast<std::size_t>(n);
    }
}

void PtyPair::closeMaster()
{
    if (master_ >= 0)
        ::close(master_);
    // Makes a second call harmless, as when the destructor runs after a test has already dropped
    // the line.
    master_ = -1;
}
