#include "ds2480emulator.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

Ds2480Emulator::Ds2480Emulator()
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return;
    termios tio {};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    // The slave stays closed here: a hang-up then tells the emulator that the host let go.
    ::close(slave);
    const QString link = m_dir.filePath(QStringLiteral("tty"));
    if (!m_dir.isValid() || !QFile::link(QString::fromLocal8Bit(name), link)) {
        ::close(master);
        return;
    }
    m_master = master;
    m_slaveName = link;
    if (::pipe(m_wake) != 0)
        m_wake[0] = m_wake[1] = -1;
}

Ds2480Emulator::~Ds2480Emulator()
{
    m_dir.remove();
    m_stop = true;
    if (m_wake[1] >= 0)
        (void)!::write(m_wake[1], "x", 1);
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : { m_master, m_wake[0], m_wake[1] })
        if (fd >= 0)
            ::close(fd);
}

void Ds2480Emulator::start()
{
    m_thread = std::thread([this] { run(); });
}

QByteArray Ds2480Emulator::transcript()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transcript;
}

void Ds2480Emulator::clearTranscript()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transcript.clear();
    m_exchanged = 0;
}

void Ds2480Emulator::run()
{
    uint8_t buffer[512];
    while (!m_stop.load()) {
        pollfd fds[2] = { { m_master, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        if (::poll(fds, 2, 200) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLHUP) {
            // Nobody holds the port: the next host starts with a timing byte again.
            m_calibrated = false;
            m_dataMode = false;
            m_pendingE3 = false;
            m_accelerator = false;
            m_strong = false;
            m_pulseAnswer = -1;
            if (!(fds[0].revents & POLLIN)) {
                ::usleep(2000);
                continue;
            }
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0) {
            ::usleep(2000);
            continue;
        }
        QByteArray out;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_transcript.append(reinterpret_cast<const char*>(buffer), int(n));
        }
        m_exchanged += long(n);
        if (m_silent.load())
            continue;
        for (ssize_t i = 0; i < n; ++i)
            process(buffer[i], out);
        m_exchanged += out.size();
        int done = 0;
        while (done < out.size()) {
            const ssize_t w = ::write(m_master, out.constData() + done, size_t(out.size() - done));
            if (w < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                break;
            }
            done += int(w);
        }
    }
}

void Ds2480Emulator::process(uint8_t byte, QByteArray& out)
{
    if (!m_calibrated) {
        // The timing byte after power-up or a break: measured, not answered; resets the adapter.
        m_calibrated = true;
        m_dataMode = false;
        m_pendingE3 = false;
        m_accelerator = false;
        m_strong = false;
        m_pulseAnswer = -1;
        m_bus.reset();
        return;
    }
    if (m_pulseAnswer >= 0) {
        // Only the Termination command ends an unlimited pulse; it answers with the pulse's byte.
        if (byte == 0xF1) {
            m_strong = false;
            out.append(char(m_pulseAnswer));
            m_pulseAnswer = -1;
        }
        return;
    }
    if (!m_dataMode) {
        command(byte, out);
        return;
    }
    if (m_pendingE3) {
        m_pendingE3 = false;
        if (byte != 0xE3) {
            m_dataMode = false;
            command(byte, out);
            return;
        }
    } else if (byte == 0xE3) {
        m_pendingE3 = true;
        return;
    }
    if (m_accelerator) {
        m_searchBytes.append(char(byte));
        if (m_searchBytes.size() < 16)
            return;
        QByteArray answer(16, 0);
        for (int i = 0; i < 64; ++i) {
            const int direction = (uint8_t(m_searchBytes.at(i / 4)) >> ((i % 4) * 2 + 1)) & 1;
            const int bit = m_bus.touchBit(1);
            const int complement = m_bus.touchBit(1);
            int discrepancy = 0;
            int chosen = bit;
            if (bit == complement) {
                discrepancy = 1;
                chosen = bit == 1 ? 1 : direction;
            }
            m_bus.touchBit(chosen);
            answer[i / 4] = char(
                uint8_t(answer.at(i / 4)) | (discrepancy << ((i % 4) * 2)) | (chosen << ((i % 4) * 2 + 1)));
        }
        m_searchBytes.clear();
        out.append(answer);
        return;
    }
    out.append(char(m_bus.touchByte(byte)));
}

void Ds2480Emulator::command(uint8_t byte, QByteArray& out)
{
    if (byte == 0xE1) {
        m_dataMode = true;
        m_searchBytes.clear();
        return;
    }
    if (byte == 0xE3)
        return;
    if ((byte & 0x81) == 0x01) {
        // Configuration: "0 ppp vvv 1"; parameter 0 reads the parameter named in vvv.
        const int param = (byte >> 4) & 0x07;
        const int value = (byte >> 1) & 0x07;
        if (param == 0) {
            out.append(char(m_params[value] << 1));
        } else {
            m_params[param] = uint8_t(value);
            out.append(char(byte & 0xFE));
        }
        return;
    }
    switch (byte & 0xE1) {
    case 0xC1: { // reset
        const bool presence = m_bus.reset();
        m_strong = false;
        out.append(char(0xCC | (presence ? 0x01 : 0x03)));
        return;
    }
    case 0x81: { // single bit
        const int read = m_bus.touchBit((byte >> 4) & 1);
        out.append(char((byte & 0xFC) | (read ? 0x03 : 0x00)));
        return;
    }
    case 0xA1: // search accelerator on (bit 4) or off
        m_accelerator = (byte & 0x10) != 0;
        return;
    case 0xE1: {
        // Pulse "111p 11a1" (p: 12 V programming pulse, a: arm), or the Termination command F1,
        // which answers nothing when no pulse runs. The response byte repeats bits 7-2.
        if ((byte & 0x0C) != 0x0C)
            return;
        const char answer = char(byte & 0xFC);
        ++m_pulses;
        if (byte & 0x10) {
            // No programming voltage is modelled at VPP: the pulse changes nothing on the bus.
            out.append(answer);
            return;
        }
        m_bus.strongPullUp();
        if (m_params[3] == 7) {
            m_strong = true;
            m_pulseAnswer = uint8_t(answer);
            return;
        }
        out.append(answer);
        return;
    }
    default:
        return;
    }
}
