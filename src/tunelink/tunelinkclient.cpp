#include "tunelinkclient.h"

#include "shared/singleshot.h"
#include "tunelinkdefaults.h"

#include "tunelinklogging.h"
#include <QDebug>
#include <QTcpSocket>

namespace Nortavex
{

TunelinkClient::TunelinkClient(QObject* parent)
    : QObject(parent)
    , m_reader(this)
    , m_keepAlive(this)
{
    qRegisterMetaType<Nortavex::GACPtr>("Nortavex::GACPtr");
    const TunelinkDefaults& defaults = TunelinkDefaults::current();
    m_reconnectDelay = defaults.reconnectDelay;
    QObject::connect(&m_reader, &TunelinkReader::variable, this, &TunelinkClient::variable);
    QObject::connect(&m_reader, &TunelinkReader::message, this, &TunelinkClient::message);
    QObject::connect(&m_reader, &TunelinkReader::image, this, &TunelinkClient::image);
    QObject::connect(&m_reader, &TunelinkReader::gacItem, this, &TunelinkClient::gacItem);
    QObject::connect(&m_reader, &TunelinkReader::reply, this, &TunelinkClient::write);
    m_keepAlive.setInterval(defaults.keepAliveInterval);
    QObject::connect(&m_keepAlive, &QTimer::timeout, this, &TunelinkClient::onKeepAlive);
    m_keepAlive.start();
}

TunelinkClient::~TunelinkClient()
{
    m_connected = false;
    // The socket is a child and goes with this object; it must not report to a half-destroyed one.
    if (m_socket)
        m_socket->disconnect(this);
}

void TunelinkClient::setPassword(const QString& password)
{
    m_reader.setPassword(password);
}

QString TunelinkClient::password() const
{
    return m_reader.password();
}

void TunelinkClient::connectToHost(const QString& host, quint16 port)
{
    m_port = port;
    QHostInfo::lookupHost(host, this, SLOT(onLookupDone(QHostInfo)));
}

void TunelinkClient::connectToHost(const QHostAddress& address, quint16 port)
{
    m_port = port;
    if (m_addresses.isEmpty()) {
        m_addressIndex = 0;
        m_addresses.append(address);
    }
    connectNow();
}

void TunelinkClient::disconnectFromHost()
{
    if (!m_socket)
        return;
    m_reconnect = false;
    write(QByteArrayLiteral("close\n"));
    m_socket->close();
}

void TunelinkClient::onLookupDone(const QHostInfo& info)
{
    if (info.error() != QHostInfo::NoError) {
        qCDebug(lcTunelink) << "TunelinkClient::onLookupDone /" << info.errorString();
        emit couldNotConnect();
        return;
    }
    m_addressIndex = -1;
    m_addresses = info.addresses();
    if (m_addresses.isEmpty())
        emit couldNotConnect();
    else
        tryNextAddress();
}

void TunelinkClient::tryNextAddress()
{
    ++m_addressIndex;
    if (m_addressIndex >= m_addresses.size()) {
        m_addressIndex = 0;
        SingleShot::singleShot(
            m_reconnectDelay, [this] { connectNow(); }, this);
    } else {
        connectNow();
    }
}

void TunelinkClient::connectNow()
{
    if (m_addresses.isEmpty()) {
        emit couldNotConnect();
        return;
    }
    if (m_addressIndex < 0 || m_addressIndex >= m_addresses.size())
        m_addressIndex = 0;
    if (m_socket) {
        m_reconnect = false;
        // The old link is finished here rather than when its socket reports it later, so a
        // late report cannot mark the new link as lost.
        QTcpSocket* old = m_socket;
        m_socket = nullptr;
        old->disconnect(this);
        if (old->isOpen())
            old->write(QByteArrayLiteral("close\n"));
        old->close();
        old->deleteLater();
        if (m_connected) {
            m_connected = false;
            emit disconnectedFromHost();
        }
    }
    m_socket = new QTcpSocket(this);
    QObject::connect(m_socket, &QTcpSocket::readyRead, this, &TunelinkClient::onDataAvailable);
    QObject::connect(m_socket, &QTcpSocket::connected, this, &TunelinkClient::onConnected);
    QObject::connect(m_socket, &QTcpSocket::disconnected, this, &TunelinkClient::onDisconnected);
    QObject::connect(m_socket, &QAbstractSocket::errorOccurred, this, &TunelinkClient::onError);
    m_reader.reset();
    m_socket->connectToHost(m_addresses.at(m_addressIndex), m_port, QIODevice::ReadWrite);
}

void TunelinkClient::onConnected()
{
    if (sender() != m_socket)
        return;
    m_reconnect = true;
    m_connected = true;
    emit connectedToHost();
    sendLine(QStringLiteral("MVPI ") + m_imageSizeCode + QStringLiteral(" 2.0.0.0 1"));
    if (password().isEmpty())
        write(QByteArrayLiteral("CFG CHARACTER_ENCODING UTF8\n"));
}

void TunelinkClient::onDisconnected()
{
    if (sender() != m_socket)
        return;
    // Cleared before the signal, so that its receivers already see the link as down.
    m_connected = false;
    emit disconnectedFromHost();
    if (m_reconnect)
        SingleShot::singleShot(
            m_reconnectDelay, [this] { tryNextAddress(); }, this);
}

void TunelinkClient::onError(QAbstractSocket::SocketError error)
{
    if (sender() != m_socket)
        return;
    qCDebug(lcTunelink) << "TunelinkClient::onError /" << error;
    if (m_addresses.isEmpty())
        emit couldNotConnect();
    else if (!m_connected)
        tryNextAddress();
}

void TunelinkClient::onKeepAlive()
{
    if (m_connected && m_socket)
        write(QByteArrayLiteral("KAR\n"));
}

void TunelinkClient::onDataAvailable()
{
    QTcpSocket* socket = m_socket;
    if (sender() != socket)
        return;
    if (!m_reader.feed(socket->readAll())) {
        qCDebug(lcTunelink)
            << "TunelinkClient::onDataAvailable / record cannot be valid, closing the connection";
        socket->abort();
    }
}

bool TunelinkClient::write(const QByteArray& bytes)
{
    if (!m_socket || !m_connected)
        return false;
    return m_socket->write(bytes) == bytes.size();
}

QString TunelinkClient::quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool TunelinkClient::sendLine(const QString& text)
{
    return write(text.toUtf8() + '\n');
}

bool TunelinkClient::gacPlusCommand(
    const QString& scheme, const QStringList& fields, const QStringList& parameters)
{
    if (scheme.isEmpty() && !supportsGacPlusRoot())
        return gtnCommand(scheme);
    m_reader.setPendingScheme(scheme);
    const QString line = QStringLiteral("GAC+ ") + quoted(scheme) + QLatin1Char(' ')
        + quoted(fields.join(QLatin1Char(','))) + QLatin1Char(' ')
        + quoted(parameters.join(QLatin1Char(',')));
    qCDebug(lcTunelink) << "TunelinkClient::gacPlusCommand / GacPlus" << line;
    return sendLine(line);
}

bool TunelinkClient::gtnCommand(const QString& scheme)
{
    m_reader.setPendingScheme(scheme);
    const QString line
        = QStringLiteral("GTN ") + quoted(scheme) + QLatin1Char(' ') + quoted(QStringLiteral("0"));
    qCDebug(lcTunelink) << "TunelinkClient::gtnCommand / GTN Command" << line;
    return sendLine(line);
}

void TunelinkClient::sendTransport(const QString& command)
{
    sendLine(QStringLiteral("X ") + command);
}

void TunelinkClient::sendSet(const QString& text)
{
    sendLine(QStringLiteral("S ") + text);
}

void TunelinkClient::play()
{
    sendTransport(QStringLiteral("PLAY"));
}

void TunelinkClient::pause()
{
    sendTransport(QStringLiteral("PAUSE"));
}

void TunelinkClient::stop()
{
    sendTransport(QStringLiteral("STOP"));
}

void TunelinkClient::next()
{
    sendTransport(QStringLiteral("NEXT"));
}

void TunelinkClient::previous()
{
    sendTransport(QStringLiteral("PREV"));
}

void TunelinkClient::setTrackPos(double percent)
{
    sendSet(QStringLiteral("MP.TrackPositionPercentage %1").arg(QString::number(percent, 'g', 6)));
}

void TunelinkClient::lxPlay(const QString& path, int index)
{
    sendLine(QStringLiteral("LX PLAY ") + quoted(path) + QLatin1Char(' ') + QString::number(index));
}

void TunelinkClient::lxAdd(const QString& path, int index)
{
    sendLine(QStringLiteral("LX ADD ") + quoted(path) + QLatin1Char(' ') + QString::number(index));
}

} // namespace Nortavex
