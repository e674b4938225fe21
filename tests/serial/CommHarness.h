#pragma once

#include "PseudoTerminal.h"
#include "TComm.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Bytes that differ from block to block, so that a lost, doubled or reordered byte shows.
inline QByteArray patternBytes(qsizetype count, int seed)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i)
        bytes[i] = char((i * 7 + seed * 31) & 0xFF);
    return bytes;
}

// Writes 300 blocks of 1 to 64 bytes from a buffer spoilt after each call (the caller may reuse
// its block at once), with one block bigger than the terminal's buffers among them; returns what
// the line must carry, in order, or an empty array once a write is refused.
inline QByteArray writeVariedBlocks(TComm &comm)
{
    QByteArray expected;
    char buffer[64];
    for (int i = 0; i < 300; ++i) {
        const quint16 count = quint16(1 + (i * 37) % 64);
        const QByteArray block = patternBytes(count, i);
        std::memcpy(buffer, block.constData(), count);
        if (!comm.WriteCommData(buffer, count))
            return {};
        std::memset(buffer, 0xEE, sizeof buffer);
        expected += block;
        if (i == 150) {
            const QByteArray big = patternBytes(20000, 99);
            if (!comm.WriteCommData(big.constData(), quint16(big.size())))
                return {};
            expected += big;
        }
    }
    return expected;
}

// Keeps the window thread busy, as a long handler or a pause after sending would.
inline void blockWindowThread(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A TComm on the slave side of a fresh pseudo-terminal, with every delivery recorded.
class CommOverPty : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.isValid()) << "openpty failed";
        comm.setCommName(pty.slavePath());
        QObject::connect(&comm, &TComm::OnReceiveData, &comm,
                         [this](QObject *sender, const char *buffer, quint16 length) {
                             if (sender != &comm)
                                 ++wrongSender;
                             if (QThread::currentThread() != QCoreApplication::instance()->thread())
                                 ++offWindowThread;
                             received.emplace_back(buffer, length);
                         });
    }

    void open() { ASSERT_NO_THROW(comm.StartComm()); }

    bool waitForDeliveries(size_t count, int timeoutMs = 3000)
    {
        return QTest::qWaitFor([&] { return received.size() >= count; }, timeoutMs);
    }

    // Two bursts further apart than the silence, with the event loop running between them;
    // returns the two deliveries they must make.
    std::vector<std::string> sendTwoBurstsApart()
    {
        const QByteArray first = patternBytes(25, 1);
        const QByteArray second = patternBytes(8, 2);
        pty.send(first);
        QTest::qWait(400);
        pty.send(second);
        return {bytes(first), bytes(second)};
    }

    // Long enough past the silence for any delivery still to come to have come.
    static void settle() { QTest::qWait(350); }

    static std::string bytes(const QByteArray &b) { return b.toStdString(); }

    PseudoTerminal pty;
    TComm comm;
    std::vector<std::string> received;
    int wrongSender = 0;
    int offWindowThread = 0;
};
