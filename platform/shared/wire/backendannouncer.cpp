#include "shared/backendannouncer.h"

#include "discoverydatagram.h"
#include "shared/zandordetection.h"

#include "enginelogging.h"
#include <QDateTime>
#include <QDebug>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace Nortavex
{

namespace
{
    constexpr int MaxAnswersPerSecond = 4;
    constexpr int MaxRememberedSenders = 1024;
} // namespace

BackendAnnouncer::BackendAnnouncer(const QString& service, const QString& id, const QString& friendlyName,
    bool secure, quint16 port, const QStringList& addresses, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_id(id)
    , m_friendlyName(friendlyName)
    , m_secure(secure)
    , m_port(port)
    , m_addresses(addresses)
{
}

BackendAnnouncer::~BackendAnnouncer()
{
    stop();
}

ZandorDetection::Config BackendAnnouncer::effectiveConfig() const
{
    ZandorDetection::Config config = ZandorDetection::config();
    if (m_localOnly) {
        config.bindAddress = QHostAddress(QHostAddress::LocalHost);
        config.target = QHostAddress(QHostAddress::LocalHost);
    }
    return config;
}

bool BackendAnnouncer::start()
{
    if (m_socket)
        return true;
    const ZandorDetection::Config config = effectiveConfig();
    m_socket = new QUdpSocket(this);
    // Several back ends of different users may share a computer and the query port.
    if (!m_socket->bind(config.bindAddress, config.requestPort,
            QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        qCWarning(lcEngine) << "BackendAnnouncer::start / cannot listen for discovery queries:"
                            << m_socket->errorString();
        delete m_socket;
        m_socket = nullptr;
        return false;
    }
    connect(m_socket, &QUdpSocket::readyRead, this, &BackendAnnouncer::readQueries);
    DiscoveryDatagram hello;
    hello.type = ZandorDetection::Announcement;
    hello.service = m_service;
    hello.id = m_id;
    hello.friendlyName = m_friendlyName;
    hello.secure = m_secure;
    hello.port = m_port;
    hello.addresses = m_addresses;
    m_socket->writeDatagram(hello.encode(), config.target, config.announcePort);
    return true;
}

void BackendAnnouncer::stop()
{
    if (!m_socket)
        return;
    const ZandorDetection::Config config = effectiveConfig();
    DiscoveryDatagram bye;
    bye.type = ZandorDetection::Goodbye;
    bye.service = m_service;
    bye.id = m_id;
    m_socket->writeDatagram(bye.encode(), config.target, config.announcePort);
    m_socket->close();
    delete m_socket;
    m_socket = nullptr;
}

void BackendAnnouncer::readQueries()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram(ZandorDetection::MaxDatagramSize + 1);
        if (datagram.data().size() > ZandorDetection::MaxDatagramSize)
            continue;
        DiscoveryDatagram query;
        if (!query.decode(datagram.data()) || query.type != ZandorDetection::Query
            || query.service != m_service)
            continue;
        // A few answers a second per sender: more would only serve a flood.
        const QString sender = datagram.senderAddress().toString();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (!m_answered.contains(sender) && m_answered.size() >= MaxRememberedSenders)
            m_answered.clear();
        auto& window = m_answered[sender];
        if (now - window.first >= 1000)
            window = qMakePair(now, 0);
        if (window.second >= MaxAnswersPerSecond)
            continue;
        DiscoveryDatagram answer;
        answer.type = ZandorDetection::Announcement;
        answer.service = m_service;
        answer.id = m_id;
        answer.friendlyName = m_friendlyName;
        answer.secure = m_secure;
        answer.port = m_port;
        answer.addresses = m_addresses;
        // Never more bytes out than came in: the last addresses go first when they do not fit.
        QByteArray bytes = answer.encode();
        while (bytes.size() > datagram.data().size() && !answer.addresses.isEmpty()) {
            answer.addresses.removeLast();
            bytes = answer.encode();
        }
        if (bytes.size() > datagram.data().size())
            continue;
        ++window.second;
        m_socket->writeDatagram(bytes, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

} // namespace Nortavex
