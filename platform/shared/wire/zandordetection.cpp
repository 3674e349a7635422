#include "shared/zandordetection.h"

#include "discoverydatagram.h"

#include "enginelogging.h"
#include <QDebug>
#include <QMutex>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

namespace Nortavex
{

namespace
{
    QMutex& configMutex()
    {
        static QMutex mutex;
        return mutex;
    }
    ZandorDetection::Config& configStore()
    {
        static ZandorDetection::Config store;
        return store;
    }
} // namespace

ZandorDetection::Config ZandorDetection::config()
{
    QMutexLocker lock(&configMutex());
    return configStore();
}

void ZandorDetection::setConfig(const Config& value)
{
    QMutexLocker lock(&configMutex());
    configStore() = value;
}

ZandorDetection::ZandorDetection(const QString& service, QObject* parent)
    : QObject(parent)
    , m_service(service)
{
}

ZandorDetection::~ZandorDetection() = default;

void ZandorDetection::listen()
{
    const Config settings = config();
    if (!m_announcements) {
        m_announcements = new QUdpSocket(this);
        // Every front end of this computer hears the announcements.
        if (m_announcements->bind(settings.bindAddress, settings.announcePort,
                QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            connect(
                m_announcements, &QUdpSocket::readyRead, this, [this] { readDatagrams(m_announcements); });
        } else {
            qCDebug(lcEngine) << "ZandorDetection::listen / no announcements:"
                              << m_announcements->errorString();
        }
    }
    if (!m_queries) {
        m_queries = new QUdpSocket(this);
        // Answers to our own queries come back to this socket's own port.
        if (m_queries->bind(settings.bindAddress, 0))
            connect(m_queries, &QUdpSocket::readyRead, this, [this] { readDatagrams(m_queries); });
        else
            qCDebug(lcEngine) << "ZandorDetection::listen / cannot query:" << m_queries->errorString();
    }
}

void ZandorDetection::request()
{
    listen();
    if (m_queries->state() != QAbstractSocket::BoundState)
        return;
    const Config settings = config();
    DiscoveryDatagram query;
    query.type = Query;
    query.service = m_service;
    query.padQuery();
    if (m_queries->writeDatagram(query.encode(), settings.target, settings.requestPort) < 0)
        qCDebug(lcEngine) << "ZandorDetection::request / could not send:" << m_queries->errorString();
}

void ZandorDetection::readDatagrams(QUdpSocket* socket)
{
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram(MaxDatagramSize + 1);
        if (datagram.data().size() > MaxDatagramSize)
            continue;
        DiscoveryDatagram message;
        if (!message.decode(datagram.data()) || message.service != m_service || message.id.isEmpty())
            continue;
        if (message.type == Goodbye) {
            emit removed(message.id);
            continue;
        }
        if (message.type != Announcement || message.port <= 0 || message.port > 65535)
            continue;
        // The address the datagram came from reached us, so it goes first.
        QStringList addresses;
        QHostAddress sender = datagram.senderAddress();
        bool isIpv4 = false;
        const quint32 ipv4 = sender.toIPv4Address(&isIpv4);
        if (isIpv4)
            sender = QHostAddress(ipv4);
        if (!sender.isNull())
            addresses.append(sender.toString());
        for (const QString& address : qAsConst(message.addresses)) {
            if (!address.isEmpty() && !addresses.contains(address))
                addresses.append(address);
        }
        emit found(
            message.service, message.id, message.friendlyName, message.secure, message.port, addresses);
    }
}

QStringList ZandorDetection::localAddresses()
{
    QStringList result { QStringLiteral("127.0.0.1") };
    QStringList ipv6;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.isLoopback() || address.isNull())
                continue;
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                result.append(address.toString());
            else if (address.protocol() == QAbstractSocket::IPv6Protocol && !address.isLinkLocal())
                ipv6.append(address.toString());
        }
    }
    result.removeDuplicates();
    return result + ipv6;
}

} // namespace Nortavex
