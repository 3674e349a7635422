#pragma once

#include "onewirebus.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>

// Plays a DS2480B serial 1-Wire line driver on a pseudo-terminal, in front of a virtual bus: the
// timing byte after (re)connection, command and data modes with 0xE3 doubling, reset and bit
// commands, configuration writes and reads, the search accelerator and pulse commands. It runs on
// a thread of its own, so code under test may block in its serial reads.
//
// Pulses follow the DS2480B data sheet ("Serial 1-Wire Line Driver with Load Sensor"), Figures 7a
// and 7c: the Pulse command's response byte leaves when the pulse ends. With a predefined strong
// pull-up duration that is at once here (time is not modelled); with the infinite duration (value
// code 111 of parameter 011) the pulse lasts until the Termination command F1, which has no
// response byte of its own: the byte that follows it is the Pulse command's. While such a pulse
// runs, nothing else is carried out.
class Ds2480Emulator
{
public:
    Ds2480Emulator();
    ~Ds2480Emulator();

    bool isOpen() const { return m_master >= 0; }
    // A link of the emulator's own, gone with it: the terminal's number goes to the next
    // terminal opened on the machine, which code that outlives the emulator must not reach.
    QString portName() const { return m_slaveName; }
    OneWireBus& bus() { return m_bus; }
    // Every byte the host sent, and the count of serial bytes in both directions.
    QByteArray transcript();
    long bytesExchanged() const { return m_exchanged.load(); }
    void clearTranscript();
    bool strongPullUp() const { return m_strong.load(); }
    // Pulses started since the emulator started.
    int pulses() const { return m_pulses.load(); }
    // Stops answering (adapter missing).
    void setSilent(bool silent) { m_silent = silent; }

    void start();

private:
    void run();
    void process(uint8_t byte, QByteArray& out);
    void command(uint8_t byte, QByteArray& out);

    int m_master = -1;
    int m_wake[2] = { -1, -1 };
    QTemporaryDir m_dir { QDir::tempPath() + QStringLiteral("/ds2480-XXXXXX") };
    QString m_slaveName;
    OneWireBus m_bus;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_silent { false };
    std::atomic<bool> m_strong { false };
    std::atomic<int> m_pulses { 0 };
    int m_pulseAnswer = -1; // response byte of an unlimited pulse still running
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
