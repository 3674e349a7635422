#pragma once

#include "onewire/usblink.h"
#include "onewirebus.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Plays a DS2490 USB 1-Wire adapter in front of a virtual bus, on a thread of its own at the far
// end of a socket: every control request, bulk transfer and status read travels as one packet
// and is answered by the emulator. Either a socket pair, whose host end link() hands out, or a
// named socket (listen()) that the layer's socket backend connects to, one connection at a time.
//
// The strong pull-up follows the DS2490 data sheet ("USB to 1-Wire Bridge Chip"): the Pulse
// command gives it only when Enable Pulse allows it, for the Strong Pullup Duration (16 ms steps;
// 0x00 is infinite, power-up default 512 ms). A predefined pulse ends at once here (time is not
// modelled); an infinite one keeps the command in process (status: SPUA set, IDLE clear, the
// command in bytes 9-10) until a Halt Execution control command ends it and halts the device;
// communication commands that arrive meanwhile wait in the command FIFO (byte 11) until Resume
// Execution.
class Ds2490Emulator
{
public:
    Ds2490Emulator();
    ~Ds2490Emulator();

    OneWireBus& bus() { return m_bus; }
    // Serve at a named socket instead of the socket pair; before start().
    bool listen(const QString& path);
    void start();
    // A new link to the emulator (one at a time).
    std::unique_ptr<OneWire::UsbLink> link();
    bool strongPullUp() const { return m_strong.load(); }
    // Strong pull-ups started since the emulator started.
    int pulses() const { return m_pulses.load(); }
    // An external 12 V supply: the adapter can give programming pulses.
    void setSupply12V(bool present) { m_supply12V = present; }
    int programPulses() const { return m_programPulses.load(); }
    int commands() const { return m_commands.load(); }

private:
    void run();
    void serve(int fd);
    QByteArray handle(const QByteArray& request);
    void comm(int value, int index);

    int m_fds[2] = { -1, -1 };
    int m_listener = -1;
    std::atomic<int> m_connection { -1 };
    std::atomic<bool> m_stopping { false };
    OneWireBus m_bus;
    std::thread m_thread;
    std::atomic<bool> m_strong { false };
    std::atomic<bool> m_supply12V { false };
    std::atomic<int> m_programPulses { 0 };
    int m_pulseEnable = 0;
    int m_strongDuration = 0x20; // 512 ms
    int m_pulseCommand = -1; // the Pulse command while an infinite pulse runs
    bool m_halted = false;
    std::vector<std::pair<int, int>> m_waiting; // communication commands in the FIFO
    std::atomic<int> m_pulses { 0 };
    std::atomic<int> m_commands { 0 };
    QByteArray m_dataOut; // host to adapter (endpoint 2)
    QByteArray m_dataIn; // adapter to host (endpoint 3)
    QByteArray m_results;
    int m_speed = 0;
};
