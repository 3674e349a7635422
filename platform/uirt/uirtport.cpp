#include "uirtport.h"

#include "uirt/uirtprotocol.h"
#include "uirt/uuirtdrv.h"
#include "uirtcodec.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "uirtlogging.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <termios.h>
#include <unistd.h>

namespace
{

std::mutex registryMutex;
UirtPort* sharedPort = nullptr;
// The driver retries a missing device every few seconds: a failure is reported when it differs
// from the last one, and an open clears it (under registryMutex).
QString lastOpenFailure;

void reportOpenFailure(const QString& text)
{
    if (text == lastOpenFailure)
        return;
    lastOpenFailure = text;
    qCDebug(lcUirt).noquote() << text;
}
std::set<void*> liveHandles;

QString programDir()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

// The tty of the first device with the transceiver's USB ids.
QString findByUsbIds()
{
    const QDir ttys(QStringLiteral("/sys/class/tty"));
    for (const QString& name : ttys.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        QDir dir(QFileInfo(ttys.filePath(name + QStringLiteral("/device"))).canonicalFilePath());
        for (int up = 0; up < 4 && !dir.isRoot(); ++up) {
            QFile vendor(dir.filePath(QStringLiteral("idVendor")));
            QFile product(dir.filePath(QStringLiteral("idProduct")));
            if (vendor.open(QIODevice::ReadOnly) && product.open(QIODevice::ReadOnly)) {
                if (vendor.readAll().trimmed().toLower() == "0403"
                    && product.readAll().trimmed().toLower() == "f850")
                    return QStringLiteral("/dev/") + name;
                break;
            }
            dir.cdUp();
        }
    }
    return QString();
}

QString portPath()
{
    const QByteArray fromEnvironment = qgetenv("ZANDOR_UIRT_PORT");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    QFile installation(programDir() + QStringLiteral("/installation.json"));
    if (installation.open(QIODevice::ReadOnly)) {
        const QString configured = QJsonDocument::fromJson(installation.readAll())
                                       .object()
                                       .value(QStringLiteral("uirtPort"))
                                       .toString();
        if (!configured.isEmpty())
            return configured;
    }
    return findByUsbIds();
}

int openTty(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio {};
    if (tcgetattr(fd, &tio) != 0) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return -1;
    }
    cfmakeraw(&tio);
    // ftdi_sio turns 38400 into the transceiver's own rate; a custom rate would be refused.
    cfsetispeed(&tio, B38400);
    cfsetospeed(&tio, B38400);
    tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return -1;
    }
    tcflush(fd, TCIOFLUSH);
    return fd;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

int envTimeout(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

UirtPort::UirtPort(int fd)
    : m_fd(fd)
{
    m_timings.replyTimeoutMs = envTimeout("ZANDOR_UIRT_TIMEOUT_MS", m_timings.replyTimeoutMs);
    m_timings.learnTimeoutMs = envTimeout("ZANDOR_UIRT_LEARN_TIMEOUT_MS", m_timings.learnTimeoutMs);
    m_reader = std::thread([this] { readLoop(); });
}

UirtPort::~UirtPort()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    if (m_reader.joinable())
        m_reader.join();
    ::close(m_fd);
}

UirtPort::Handle* UirtPort::open()
{
    std::lock_guard<std::mutex> registry(registryMutex);
    if (sharedPort && sharedPort->isClosed()) {
        // The device went away under the handles still open on it; they keep the dead port
        // until they close, a new open starts afresh.
        sharedPort = nullptr;
    }
    if (!sharedPort) {
        const QString path = portPath();
        if (path.isEmpty()) {
            reportOpenFailure(QStringLiteral("UUIRTOpen / no USB-UIRT port found"));
            errno = ENODEV;
            return nullptr;
        }
        const int fd = openTty(path);
        if (fd < 0) {
            const int why = errno;
            reportOpenFailure(QStringLiteral("UUIRTOpen / could not open ") + path);
            errno = why;
            return nullptr;
        }
        auto port = new UirtPort(fd);
        std::vector<uint8_t> version;
        std::vector<uint8_t> status;
        const bool answered
            = port->command(Uirt::frame({ Uirt::GetVersion }), 3, &version, port->m_timings.replyTimeoutMs)
            && Uirt::checksum({ version[0], version[1] }) == version[2]
            && port->command(Uirt::frame({ Uirt::SetModeUir }), 1, &status, port->m_timings.replyTimeoutMs)
            && status[0] == Uirt::Done;
        if (!answered) {
            reportOpenFailure(QStringLiteral("UUIRTOpen / no USB-UIRT answered on ") + path);
            delete port;
            errno = ETIMEDOUT;
            return nullptr;
        }
        lastOpenFailure.clear();
        port->m_firmwareVersion = (unsigned(version[0]) << 8) | version[1];
        sharedPort = port;
    }
    auto handle = new Handle { sharedPort };
    {
        std::lock_guard<std::mutex> lock(sharedPort->m_mutex);
        sharedPort->m_handles.push_back(handle);
    }
    ++sharedPort->m_refs;
    liveHandles.insert(handle);
    return handle;
}

bool UirtPort::isHandle(void* handle)
{
    std::lock_guard<std::mutex> registry(registryMutex);
    return liveHandles.count(handle) > 0;
}

void UirtPort::close(Handle* handle)
{
    UirtPort* last = nullptr;
    {
        std::lock_guard<std::mutex> registry(registryMutex);
        if (!liveHandles.erase(handle))
            return;
        UirtPort* port = handle->port;
        {
            std::lock_guard<std::mutex> lock(port->m_mutex);
            port->m_handles.erase(
                std::remove(port->m_handles.begin(), port->m_handles.end(), handle), port->m_handles.end());
        }
        if (--port->m_refs == 0) {
            last = port;
            if (sharedPort == port)
                sharedPort = nullptr;
        }
    }
    if (last) {
        // A transmit or learn of another thread still inside the port finishes first.
        std::lock_guard<std::mutex> busy(last->m_commandLock);
        delete last;
    }
    delete handle;
}

bool UirtPort::isClosed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

void UirtPort::setReceive(Handle* handle, ReceiveProc proc, void* userData)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    handle->receive = proc;
    handle->userData = userData;
}

bool UirtPort::command(
    const std::vector<uint8_t>& bytes, int replyLength, std::vector<uint8_t>* reply, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_closed)
        return false;
    m_reply.clear();
    m_expectedReply = replyLength;
    lock.unlock();
    if (!writeAll(m_fd, bytes))
        return false;
    lock.lock();
    const bool got = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
        [this, replyLength] { return int(m_reply.size()) >= replyLength || m_closed; });
    m_expectedReply = 0;
    if (!got || int(m_reply.size()) < replyLength)
        return false;
    *reply = m_reply;
    return true;
}

void UirtPort::readLoop()
{
    uint8_t buffer[256];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return;
        }
        pollfd p { m_fd, POLLIN, 0 };
        const int ready = ::poll(&p, 1, 10);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue;
        ssize_t n = -1;
        if (ready > 0 && (p.revents & POLLIN))
            n = ::read(m_fd, buffer, sizeof(buffer));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            // The device went away (or its peer closed): nothing more will come.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
            m_changed.notify_all();
            return;
        }
        std::vector<std::vector<uint8_t>> codes;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (ssize_t i = 0; i < n; ++i) {
                const uint8_t byte = buffer[i];
                if (m_expectedReply > 0 && int(m_reply.size()) < m_expectedReply) {
                    m_reply.push_back(byte);
                } else if (m_learning) {
                    m_raw.feed(byte);
                } else {
                    m_code.push_back(byte);
                    if (int(m_code.size()) == Uirt::UirCodeLength) {
                        codes.push_back(m_code);
                        m_code.clear();
                    }
                }
            }
            m_changed.notify_all();
        }
        for (const auto& code : codes)
            deliverCode(code);
    }
}

void UirtPort::deliverCode(const std::vector<uint8_t>& code)
{
    const std::string text = UirtCodec::codeText(code.data());
    std::vector<std::pair<ReceiveProc, void*>> receivers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Handle* handle : m_handles) {
            if (handle->receive)
                receivers.emplace_back(handle->receive, handle->userData);
        }
    }
    for (const auto& receiver : receivers) {
        // Each receiver gets its own copy: the API hands out a writable text.
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back('\0');
        receiver.first(copy.data(), receiver.second);
    }
}

bool UirtPort::transmit(const std::string& text, int format, int repeats)
{
    std::vector<uint8_t> bytes;
    long long totalUs = 0;
    if (!UirtCodec::transmitCommand(text, format, repeats, &bytes, &totalUs)) {
        qCDebug(lcUirt) << "UUIRTTransmitIR / unreadable code, or too long for one transmission";
        return false;
    }
    // The answer comes once every repetition went out.
    const int sendingMs = int(totalUs * (std::clamp(repeats, 0, Uirt::MaxRepeats) + 1) / 1000);
    std::lock_guard<std::mutex> busy(m_commandLock);
    std::vector<uint8_t> status;
    return command(bytes, 1, &status, m_timings.replyTimeoutMs + sendingMs) && status[0] == Uirt::Done;
}

bool UirtPort::learn(std::string& pronto, ProgressProc progress, void* userData, int* abort)
{
    std::lock_guard<std::mutex> busy(m_commandLock);
    {
        // Before the mode changes: the first pulses may follow the answer at once.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_learning = true;
        m_raw.reset();
        m_code.clear();
    }
    std::vector<uint8_t> status;
    if (!command(Uirt::frame({ Uirt::SetModeRaw }), 1, &status, m_timings.replyTimeoutMs)
        || status[0] != Uirt::Done) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_learning = false;
        return false;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timings.learnTimeoutMs);
    size_t reported = 0;
    bool aborted = false;
    while (!m_raw.isDone() && !m_closed) {
        if (abort && __atomic_load_n(abort, __ATOMIC_ACQUIRE) != 0) {
            aborted = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        m_changed.wait_for(lock, std::chrono::milliseconds(10));
        if (progress && m_raw.durations().size() != reported) {
            reported = m_raw.durations().size();
            const unsigned long carrier = m_raw.carrierByte() > 0
                ? (unsigned long)std::lround(Uirt::CarrierClockHz / m_raw.carrierByte())
                : 0;
            // Progress grows with the pulses seen; a usual code has some 70 durations.
            const unsigned percent = unsigned(std::min<size_t>(99, reported * 100 / 70));
            lock.unlock();
            progress(percent, 100, carrier, userData);
            lock.lock();
        }
    }
    const bool done = m_raw.isDone() && !aborted;
    const int carrierByte = m_raw.carrierByte();
    const std::vector<int> durations = m_raw.durations();
    m_learning = false;
    lock.unlock();
    // Back to receiving codes, whatever became of the learn.
    if (!m_closed)
        command(Uirt::frame({ Uirt::SetModeUir }), 1, &status, m_timings.replyTimeoutMs);
    if (!done)
        return false;
    pronto = UirtCodec::learnedPronto(carrierByte, durations);
    if (pronto.empty())
        return false;
    const double frequency = Uirt::CarrierClockHz / carrierByte;
    if (progress)
        progress(100, 100, (unsigned long)std::lround(frequency), userData);
    return true;
}
