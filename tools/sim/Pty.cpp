/*
 * Opens pseudo-terminal pairs, sets them up for the simulator and publishes a slave path under a
 * symbolic link. Open starts from a closed state and goes back to it when a later step fails, so a
 * failed Open leaves no descriptor behind. Errors travel as text built from errno, with an empty
 * string for success.
 */
#include "Pty.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace kv9::sim {
namespace {

std::string Failed(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool MakeRaw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

} // namespace

Pty::~Pty()
{
    Close();
}

Pty::Pty(Pty &&other) noexcept
    : m_master(std::exchange(other.m_master, -1)), m_slave(std::exchange(other.m_slave, -1)),
      m_slavePath(std::move(other.m_slavePath))
{
}

Pty &Pty::operator=(Pty &&other) noexcept
{
    // Without this check a self-assignment would close the very descriptors it is about to take
    // over.
    if (this != &other) {
        Close();
        m_master = std::exchange(other.m_master, -1);
        m_slave = std::exchange(other.m_slave, -1);
        m_slavePath = std::move(other.m_slavePath);
    }
    return *this;
}

std::string Pty::Open()
{
    Close();
    char name[128] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return Failed("openpty");
    }
    m_slavePath = name;
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and
    // O_NONBLOCK is added to them.
    const int flags = fcntl(m_master, F_GETFL);
    if (fcntl(m_master, F_SETFD, FD_CLOEXEC) != 0 || fcntl(m_slave, F_SETFD, FD_CLOEXEC) != 0 ||
        flags < 0 || fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0) {
        // The text is made before Close, whose own system calls may change errno.
        const std::string error = Failed("fcntl on the pseudo-terminal");
        Close();
        return error;
    }
    if (!MakeRaw(m_master) || !MakeRaw(m_slave)) {
        const std::string error = Failed("raw mode on the pseudo-terminal");
        Close();
        return error;
    }
    return {};
}

void Pty::Close()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_master = m_slave = -1;
    m_slavePath.clear();
}

std::string OwnedLink::Point(const std::string &target)
{
    // lstat looks at the link itself; stat would follow it to the terminal device, and the link
    // would be refused as something else.
    struct stat st = {};
    if (lstat(m_path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return m_path + " exists and is not a symbolic link; not replacing it";
    // A new link under a temporary name renamed over the old one: a reader of the path never
    // finds it missing or half made.
    const std::string temporary = m_path + ".kv9-sim-" + std::to_string(getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        return Failed(("symlink " + temporary).c_str());
    if (::rename(temporary.c_str(), m_path.c_str()) != 0) {
        const std::string error = Failed(("rename to " + m_path).c_str());
        ::unlink(temporary.c_str());
        return error;
    }
    return {};
}

void OwnedLink::Remove()
{
    struct stat st = {};
    if (lstat(m_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(m_path.c_str());
}

} // namespace kv9::sim
