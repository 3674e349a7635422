#pragma once

#include "onewirebus.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>

// Plays a DS2480B serial 1-Wire line driver on a pseudo-terminal, in front of a virtual bus: the
// timing byte after (re)connection, command and data modes with 0xE3 doubling, reset and bit
// commands, configuration writes and reads, the search accelerator and pulse commands. It runs on
// a thread of its own, so code under test may block in its serial reads.
class Ds2480Emulator
{
public:
    Ds2480Emulator();
    ~Ds2480Emulator();

    bool isOpen() const { return m_master >= 0; }
    QString portName() const { return m_slaveName; }
    OneWireBus& bus() { return m_bus; }
    // Every byte the host sent, and the count of serial bytes in both directions.
    QByteArray transcript();
    long bytesExchanged() const { return m_exchanged.load(); }
    void clearTranscript();
    bool strongPullUp() const { return m_strong.load(); }
    // Stops answering (adapter missing).
    void setSilent(bool silent) { m_silent = silent; }

    void start();

private:
    void run();
    void process(uint8_t byte, QByteArray& out);
    void command(uint8_t byte, QByteArray& out);

    int m_master = -1;
    int m_wake[2] = { -1, -1 };
    QString m_slaveName;
    OneWireBus m_bus;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_silent { false };
    std::atomic<bool> m_strong { false };
    std::atomic<long> m_exchanged { 0 };
    std::mutex m_mutex;
    QByteArray m_transcript;

    bool m_calibrated = false;
    bool m_dataMode = false;
    bool m_pendingE3 = false;
    bool m_accelerator = false;
    QByteArray m_searchBytes;
    uint8_t m_params[8] = {};
};
