#include "plmlink.h"
#include "linkmodemlogging.h"

#include "linkmodemtimings.h"
#include "shared/singleshot.h"

#include <QDebug>
#include <QFileInfo>
#include <QUrl>

// The log lines keep the controller's names: they are what users and tests look for.

PlmLink::PlmLink(quint16 defaultTcpPort, QObject* parent)
    : QObject(parent)
    , m_defaultTcpPort(defaultTcpPort)
{
}

PlmLink::~PlmLink()
{
    shutDown();
}

void PlmLink::setPortname(const QString& portname)
{
    if (m_transport) {
        disconnectTransports();
        closeTransport();
        m_transport = nullptr;
    }
    m_portname = portname;
    m_wasUp = false;
}

void PlmLink::stop()
{
    watchPortFolder(false);
    m_closing = true;
    cancelReopen();
    close();
}

void PlmLink::close()
{
    if (isOpen())
        m_transport->close();
}

void PlmLink::shutDown()
{
    watchPortFolder(false);
    m_closing = true;
    cancelReopen();
    disconnectTransports();
    closeTransport();
}

void PlmLink::write(const QByteArray& bytes)
{
    if (m_transport)
        m_transport->write(bytes);
}

void PlmLink::disconnectTransports()
{
    disconnect(&m_socket, nullptr, this, nullptr);
    disconnect(&m_serial, nullptr, this, nullptr);
}

void PlmLink::closeTransport()
{
    if (m_socket.state() != QAbstractSocket::UnconnectedState || m_socket.isOpen())
        m_socket.abort();
    if (m_serial.isOpen())
        m_serial.close();
}

void PlmLink::cancelReopen()
{
    ++m_reopenGeneration;
}

void PlmLink::scheduleReopen(int ms, const char* reason)
{
    // Loss of the link is often reported twice (an error and the close that follows it); one
    // pending reopen serves both, so attempts never multiply.
    const quint64 generation = ++m_reopenGeneration;
    const QString source = QString::fromLatin1(reason);
    Nortavex::SingleShot::singleShot(
        ms,
        [this, generation, source]() {
            if (generation != m_reopenGeneration || m_closing)
                return;
            if (!source.isEmpty())
                qCDebug(lcLinkmodem).noquote() << source << "/ init calling...";
            open();
        },
        this);
}

// A port without a modem behind it stays so for long: attempts thin out instead of going on at
// the pace of a brief loss.
Nortavex::FailureReport& PlmLink::openRetry()
{
    const LinkmodemTimings& timings = LinkmodemTimings::current();
    if (!m_openRetry) {
        const int first = m_wasUp ? 2 * timings.reopenAfterLossMs : timings.reopenAfterOpenFailureMs;
        const int longest = m_wasUp ? timings.reopenLostMaxMs : timings.reopenMaxMs;
        m_openRetry.reset(new Nortavex::FailureReport(first, qMax(first, longest)));
    }
    return *m_openRetry;
}

Nortavex::FailureReport& PlmLink::refusedRetry()
{
    const LinkmodemTimings& timings = LinkmodemTimings::current();
    if (!m_refusedRetry)
        m_refusedRetry.reset(new Nortavex::FailureReport(
            timings.reopenAfterLossMs, qMax(timings.reopenAfterLossMs, timings.reopenMaxMs)));
    return *m_refusedRetry;
}

void PlmLink::resetRetries()
{
    m_openRetry.reset();
    m_refusedRetry.reset();
}

void PlmLink::open()
{
    qCDebug(lcLinkmodem) << "PLM::init / trying to open connection to PLM " << m_portname;
    // Any reopen still pending is replaced by this attempt.
    m_closing = false;
    m_up = false;
    cancelReopen();
    disconnectTransports();
    // The link in use is closed before it is opened again, so the reopen cannot fail on a busy
    // port and no stale notification arrives later.
    closeTransport();
    emit opening();

    if (m_portname.startsWith(QStringLiteral("tcp://"))) {
        m_transport = &m_socket;
        connect(&m_socket, &QIODevice::aboutToClose, this, &PlmLink::onClosing);
        connect(&m_socket, &QIODevice::readyRead, this, &PlmLink::onDataAvailable);
        connect(&m_socket, &QAbstractSocket::errorOccurred, this, &PlmLink::onSocketError);
        connect(&m_socket, &QAbstractSocket::connected, this, &PlmLink::onSocketConnected);
        // A connection the peer ends is not closed by the socket itself: close it, so that the
        // loss is reported (and reopened) like any other close.
        connect(&m_socket, &QAbstractSocket::disconnected, this, [this]() {
            if (m_socket.isOpen())
                m_socket.close();
        });
        const QUrl url(m_portname);
        const QString host = url.host(QUrl::FullyDecoded);
        const quint16 port = quint16(url.port(m_defaultTcpPort));
        qCDebug(lcLinkmodem) << "PLM::init / Connecting over network to " << host << port;
        m_socket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
        return;
    }

    m_transport = &m_serial;
    connect(&m_serial, &QIODevice::aboutToClose, this, &PlmLink::onClosing);
    connect(&m_serial, &QIODevice::readyRead, this, &PlmLink::onDataAvailable);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &PlmLink::onSerialError);
    qCDebug(lcLinkmodem) << "PLM::init / Connecting via serial to " << m_portname;
    m_serial.setPortName(m_portname);
    if (m_serial.open(QIODevice::ReadWrite)) {
        qCDebug(lcLinkmodem) << "PLM::init / port open.";
        m_serial.setBaudRate(QSerialPort::Baud19200, QSerialPort::AllDirections);
        m_serial.setDataBits(QSerialPort::Data8);
        m_serial.setParity(QSerialPort::NoParity);
        m_serial.setFlowControl(QSerialPort::NoFlowControl);
        m_serial.setStopBits(QSerialPort::OneStop);
        resetRetries();
        watchPortFolder(false);
        m_up = true;
        m_wasUp = true;
        emit connected();
    } else {
        qCDebug(lcLinkmodem) << "PLM::init / failed to open comport " << m_portname;
        const QString reason = m_serial.errorString();
        scheduleReopen(openRetry().nextRetryMs(), "");
        watchPortFolder(true);
        emit openFailed(reason);
    }
}

void PlmLink::watchPortFolder(bool on)
{
    if (!on) {
        delete m_portWatcher;
        m_portWatcher = nullptr;
        return;
    }
    if (m_portWatcher)
        return;
    const QString folder = QFileInfo(m_portname).absolutePath();
    if (!QFileInfo(folder).isDir())
        return; // the timed attempts alone then
    m_portWatcher = new QFileSystemWatcher(this);
    connect(m_portWatcher, &QFileSystemWatcher::directoryChanged, this, &PlmLink::onPortFolderChanged);
    m_portWatcher->addPath(folder);
}

void PlmLink::onPortFolderChanged()
{
    if (m_portCheckPending || m_closing || isOpen() || !QFileInfo::exists(m_portname))
        return;
    // A device node appears before it is ready for everybody: a moment's grace, and one attempt
    // for a burst of changes.
    m_portCheckPending = true;
    Nortavex::SingleShot::singleShot(
        200,
        [this]() {
            m_portCheckPending = false;
            if (m_closing || isOpen() || m_transport != &m_serial || !QFileInfo::exists(m_portname))
                return;
            resetRetries();
            open();
        },
        this);
}

void PlmLink::onSocketConnected()
{
    qCDebug(lcLinkmodem) << "PLM::onSocketConnected";
    if (m_transport != &m_socket) {
        m_socket.close();
        return;
    }
    resetRetries();
    m_up = true;
    m_wasUp = true;
    emit connected();
}

void PlmLink::onClosing()
{
    emit closing();
    if (!m_closing)
        scheduleReopen(LinkmodemTimings::current().reopenAfterLossMs, "PLM::onClosing");
}

void PlmLink::onSerialError(QSerialPort::SerialPortError se)
{
    if (se == QSerialPort::NoError || se == QSerialPort::DeviceNotFoundError
        || se == QSerialPort::PermissionError)
        return;
    if (m_transport != &m_serial || m_closing)
        return;
    qCDebug(lcLinkmodem) << "PLM::onSerialError / " << int(se);
    if ((se == QSerialPort::ResourceError || se == QSerialPort::ReadError) && m_serial.isOpen()) {
        // The device went away (a resource error, or a read error where the dead line reads like
        // the end of a file, which the port then reports again at every turn of the event loop):
        // close it now, so that the reopen finds the port free and the dead line is not polled.
        // The close reports itself through onClosing, which schedules the one reopen.
        // The port's own error text is often a stale one here (what the last failed call left).
        emit lost(se == QSerialPort::ResourceError ? tr("the port reports the device gone")
                                                   : tr("its port can no longer be read"));
        m_serial.close();
        return;
    }
    scheduleReopen(LinkmodemTimings::current().reopenAfterLossMs, "PLM::onSerialError");
}

void PlmLink::onSocketError(QAbstractSocket::SocketError se)
{
    qCDebug(lcLinkmodem) << "PLM::onSocketError / " << se;
    if (m_transport != &m_socket || m_closing)
        return;
    // An error before the connection stands means the modem cannot be reached at all.
    if (se == QAbstractSocket::ConnectionRefusedError)
        scheduleReopen(refusedRetry().nextRetryMs(), "PLM::onSocketError");
    if (!m_up)
        emit openFailed(m_socket.errorString());
}

void PlmLink::onDataAvailable()
{
    if (!m_transport) {
        qCDebug(lcLinkmodem) << "PLM::onDataAvailable / without a ComDevice.";
        return;
    }
    // The owner may close or drop the line while it handles what came: checked at each turn.
    while (m_transport && m_transport->bytesAvailable() > 0) {
        const QByteArray bytes = m_transport->readAll();
        if (bytes.isEmpty())
            break;
        qCDebug(lcLinkmodemFrames).noquote()
            << "PLM::onDataAvailable / " << QString::fromLatin1(bytes.toHex());
        emit received(bytes);
    }
}
