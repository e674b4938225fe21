#pragma once

#include <QByteArray>
#include <QString>

#include <termios.h>

// One pseudo-terminal pair made by the test. The component opens the slave side by its path;
// the test plays the far end of the line on the master side.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    // Puts bytes on the line towards the component, all of them, as fast as the line takes them.
    void send(const QByteArray &bytes);
    // What the component wrote: waits until `count` bytes have come or the time is up.
    QByteArray receive(qsizetype count, int timeoutMs = 3000);
    // Whatever arrives within the given time.
    QByteArray receiveFor(int ms);
    // How many bytes from the component have arrived and wait to be read.
    qsizetype unreadCount() const;

    // The line settings in force, as the terminal's driver holds them.
    termios lineSettings() const;

    // The far end goes away, as when an adapter is unplugged.
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1; // held so that the line settings stay readable and the line stays up
    QString m_slavePath;
};
