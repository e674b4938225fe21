// The line's speed and character format as the master set them on the pseudo-terminal. Kept
// apart from Pty.cpp: the kernel's termios2, which carries the rate as a number (any rate, not
// only the B-constants), cannot share a file with the C library's <termios.h>.

#include "Pty.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kv9::sim {

std::optional<CharacterFormat> Pty::Format() const
{
    if (m_master < 0)
        return std::nullopt;
    // On the master end this reads the slave's settings, which are the ones the master's
    // program made.
    termios2 tio{};
    if (::ioctl(m_master, TCGETS2, &tio) != 0)
        return std::nullopt;
    CharacterFormat format;
    format.Baud = tio.c_ospeed;
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        format.DataBits = 5;
        break;
    case CS6:
        format.DataBits = 6;
        break;
    case CS7:
        format.DataBits = 7;
        break;
    default:
        format.DataBits = 8;
        break;
    }
    format.Parity = (tio.c_cflag & PARENB) != 0;
    format.StopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    return format;
}

} // namespace kv9::sim
