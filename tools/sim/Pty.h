#pragma once

#include "Wire.h"

#include <optional>
#include <string>

namespace kv9::sim {

// A pseudo-terminal pair in raw mode. The master end is non-blocking and is what the simulator
// reads and writes. The slave end is held open as well: Linux reports a hang-up on the master
// while no slave descriptor is open, which would otherwise happen every time the peer closes.
class Pty
{
public:
    Pty() = default;
    ~Pty();
    Pty(Pty &&other) noexcept;
    Pty &operator=(Pty &&other) noexcept;
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    // Returns an empty string on success, else what went wrong.
    std::string Open();
    void Close();

    bool IsOpen() const { return m_master >= 0; }
    int Master() const { return m_master; }
    const std::string &SlavePath() const { return m_slavePath; }
    // The speed and character format the master set (tcsetattr on its end), as far as a
    // pseudo-terminal keeps them: Linux clears the parity and makes every character 8 bits.
    // None while closed.
    std::optional<CharacterFormat> Format() const;

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

// A symbolic link the simulator owns. Point() replaces an existing symbolic link atomically and
// refuses to replace anything else; Remove() deletes it only if it is still a symbolic link.
class OwnedLink
{
public:
    explicit OwnedLink(std::string path) : m_path(std::move(path)) {}

    std::string Point(const std::string &target);
    void Remove();
    const std::string &Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace kv9::sim
