/*
 * Plays the far end of a serial line through the master side of a pseudo-terminal while the
 * component under test uses the slave side. The master is non-blocking, so sending and receiving
 * wait in poll() under a deadline and a stuck component can't hang the test.
 */
#include "PseudoTerminal.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        // With both at -1, isValid() is false and the destructor closes nothing.
        m_master = m_slave = -1;
        return;
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

void PseudoTerminal::send(const QByteArray &bytes)
{
    qsizetype done = 0;
    const QDeadlineTimer deadline(3000);
    while (done < bytes.size() && !deadline.hasExpired()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            // The line is full or the call was interrupted: wait up to 10 ms for room, then look
            // at the deadline again.
            pollfd pfd{m_master, POLLOUT, 0};
            ::poll(&pfd, 1, 10);
        }
    }
}

QByteArray PseudoTerminal::receive(qsizetype count, int timeoutMs)
{
    QByteArray got;
    const QDeadlineTimer deadline(timeoutMs);
    while (got.size() < count && !deadline.hasExpired()) {
        pollfd pfd{m_master, POLLIN, 0};
        // The time left may have reached 0 since the loop's check, so at least 1 ms is waited.
        if (::poll(&pfd, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0)
            got.append(chunk, n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return got;
}

QByteArray PseudoTerminal::receiveFor(int ms)
{
    // A count that can't be reached makes receive() run until its time is up.
    return receive(std::numeric_limits<qsizetype>::max(), ms);
}

qsizetype PseudoTerminal::unreadCount() const
{
    int count = 0;
    if (::ioctl(m_master, FIONREAD, &count) != 0)
        return -1;
    return count;
}

termios PseudoTerminal::lineSettings() const
{
    termios tio{};
    ::tcgetattr(m_slave, &tio);
    return tio;
}

void PseudoTerminal::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // Keeps the destructor from closing the same descriptor number again.
    m_master = -1;
}
