#include "ds2490emulator.h"

#include "ds2490.h"

#include <QFile>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace DS2490Protocol;

Ds2490Emulator::Ds2490Emulator()
{
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, m_fds) != 0)
        m_fds[0] = m_fds[1] = -1;
}

Ds2490Emulator::~Ds2490Emulator()
{
    m_stopping = true;
    if (m_fds[0] >= 0)
        ::shutdown(m_fds[0], SHUT_RDWR);
    // Wakes an accept() or a recv() on the named socket's side.
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    const int connection = m_connection.load();
    if (connection >= 0)
        ::shutdown(connection, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
    if (m_listener >= 0)
        ::close(m_listener);
}

bool Ds2490Emulator::listen(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    ::unlink(name.constData()); // left by an earlier emulator
    m_listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    return m_listener >= 0
        && ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
        && ::listen(m_listener, 4) == 0;
}

void Ds2490Emulator::start()
{
    m_thread = std::thread([this] { run(); });
}

std::unique_ptr<OneWire::UsbLink> Ds2490Emulator::link()
{
    return OneWire::socketUsbLink(m_fds[0], false);
}

void Ds2490Emulator::run()
{
    if (m_listener < 0) {
        serve(m_fds[1]);
        return;
    }
    while (!m_stopping) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        m_connection = fd;
        if (m_stopping)
            ::shutdown(fd, SHUT_RDWR);
        serve(fd);
        m_connection = -1;
        ::close(fd);
    }
}

void Ds2490Emulator::serve(int fd)
{
    QByteArray buffer(4096, 0);
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), size_t(buffer.size()), 0);
        if (n <= 0)
            return;
        const QByteArray answer = handle(buffer.left(int(n)));
        if (::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL) < 0)
            return;
    }
}

QByteArray Ds2490Emulator::handle(const QByteArray& request)
{
    const char type = request.at(0);
    if (type == 'O') {
        m_dataOut.append(request.mid(1));
        return QByteArray(1, 1);
    }
    if (type == 'I') {
        const int length = uchar(request.at(1)) | (uchar(request.at(2)) << 8);
        const QByteArray out = m_dataIn.left(length);
        m_dataIn.remove(0, out.size());
        return out;
    }
    if (type == 'S') {
        QByteArray status(StatusLength, 0);
        const bool busy = m_pulseCommand >= 0 || !m_waiting.empty();
        status[1] = char(m_speed);
        status[8] = char((busy ? 0 : Idle) | (m_halted ? Halted : 0)
            | (m_strong.load() ? StrongPullupActive : 0) | (m_supply12V.load() ? Supply12V : 0));
        if (m_pulseCommand >= 0) {
            status[9] = char(m_pulseCommand & 0xFF);
            status[10] = char(m_pulseCommand >> 8);
        }
        status[11] = char(qMin(int(m_waiting.size()) * 4, 16));
        status[13] = char(qMin(m_dataIn.size(), 255));
        status.append(m_results);
        m_results.clear();
        return status;
    }
    if (type != 'C' || request.size() < 6)
        return QByteArray(1, 0);
    const int req = uchar(request.at(1));
    const int value = uchar(request.at(2)) | (uchar(request.at(3)) << 8);
    const int index = uchar(request.at(4)) | (uchar(request.at(5)) << 8);
    if (req == ControlCmd) {
        if (value == ResetDevice) {
            m_dataIn.clear();
            m_dataOut.clear();
            m_results.clear();
            m_speed = 0;
            m_strong = false;
            m_pulseEnable = 0;
            m_strongDuration = 0x20;
            m_pulseCommand = -1;
            m_halted = false;
            m_waiting.clear();
        } else if (value == HaltExeIdle || value == HaltExeDone) {
            // Either halt ends an infinite pulse; the device stays halted until resumed.
            m_strong = false;
            m_pulseCommand = -1;
            m_halted = true;
        } else if (value == ResumeExe) {
            m_halted = false;
            std::vector<std::pair<int, int>> waiting;
            waiting.swap(m_waiting);
            for (const auto& c : waiting)
                comm(c.first, c.second);
        }
    } else if (req == ModeCmd) {
        if (value == OneWireSpeed)
            m_speed = index;
        else if (value == PulseEnable)
            m_pulseEnable = index;
        else if (value == StrongPullupDuration)
            m_strongDuration = index & 0xFF;
    } else if (req == CommCmd) {
        ++m_commands;
        if (m_pulseCommand >= 0 || m_halted || !m_waiting.empty())
            m_waiting.emplace_back(value, index);
        else
            comm(value, index);
    }
    return QByteArray(1, 1);
}

void Ds2490Emulator::comm(int value, int index)
{
    // The command sits in the low byte with the immediate and data bits cleared.
    const int command = value & 0xF6;
    if (command == SearchAccess) {
        if (!m_bus.reset()) {
            m_results.append(char(NoPresence));
            return;
        }
        m_bus.touchByte(uint8_t(index >> 8));
        const QByteArray directions = m_dataOut.left(8).leftJustified(8, char(0));
        m_dataOut.remove(0, 8);
        QByteArray rom(8, 0), discrepancies(8, 0);
        for (int i = 0; i < 64; ++i) {
            const int bit = m_bus.touchBit(1);
            const int complement = m_bus.touchBit(1);
            if (bit && complement) {
                m_results.append(char(NoPresence));
                return;
            }
            int chosen = bit;
            if (bit == complement) {
                chosen = (uchar(directions.at(i / 8)) >> (i % 8)) & 1;
                discrepancies[i / 8] = char(uchar(discrepancies.at(i / 8)) | (1 << (i % 8)));
            }
            m_bus.touchBit(chosen);
            if (chosen)
                rom[i / 8] = char(uchar(rom.at(i / 8)) | (1 << (i % 8)));
        }
        m_dataIn.append(rom);
        if (value & ReturnDiscrepancy)
            m_dataIn.append(discrepancies);
        return;
    }
    switch (command) {
    case OneWireReset:
        if (!m_bus.reset())
            m_results.append(char(NoPresence));
        m_strong = false;
        return;
    case BitIo:
        m_dataIn.append(char(m_bus.touchBit((value & DataBit) ? 1 : 0)));
        return;
    case ByteIo:
        m_dataIn.append(char(m_bus.touchByte(uint8_t(index))));
        return;
    case BlockIo: {
        if (value & Reset)
            m_bus.reset();
        const QByteArray out = m_dataOut.left(index);
        m_dataOut.remove(0, out.size());
        for (char c : out)
            m_dataIn.append(char(m_bus.touchByte(uint8_t(c))));
        return;
    }
    case Pulse:
        if (!(value & DataBit)) {
            if (!(m_pulseEnable & EnableStrongPullup))
                return;
            ++m_pulses;
            m_bus.strongPullUp();
            if (m_strongDuration == 0) {
                m_strong = true;
                m_pulseCommand = value;
            }
        } else if (m_supply12V && (m_pulseEnable & EnableProgramPulse)) {
            ++m_programPulses;
            m_bus.programPulse();
        }
        return;
    default:
        return;
    }
}
