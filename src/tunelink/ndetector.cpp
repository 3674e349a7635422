#include "ndetector.h"

#include "ninstance.h"
#include "tunelinkdefaults.h"

#include "tunelinklogging.h"
#include <QDebug>
#include <QUdpSocket>
#include <QtEndian>

namespace Nortavex
{

NDetector::NDetector(QObject* parent)
    : QObject(parent)
{
    const TunelinkDefaults& defaults = TunelinkDefaults::current();
    m_group = defaults.discoveryGroup;
    m_port = defaults.discoveryPort;
}

NDetector::~NDetector()
{
    // Deleted now rather than later: with no event loop left, a deferred delete would never run.
    delete m_socket;
}

bool NDetector::start()
{
    if (m_socket)
        return false;
    const TunelinkDefaults& defaults = TunelinkDefaults::current();
    m_socket = new QUdpSocket();
    QObject::connect(m_socket, &QUdpSocket::readyRead, this, &NDetector::onDataAvailable);
    const bool bound = m_socket->bind(defaults.discoveryBindAddress, defaults.discoveryBindPort,
        QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    if (!bound) {
        qCDebug(lcTunelink) << "NDetector::start / bind failed:" << m_socket->errorString();
        return false;
    }
    // The option only takes once the socket exists, which bind() creates.
    m_socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 0);
    if (!m_group.isMulticast())
        return true;
    const bool joined = m_socket->joinMulticastGroup(m_group);
    if (!joined)
        qCDebug(lcTunelink) << "NDetector::start / join failed:" << m_socket->errorString();
    return joined;
}

bool NDetector::findTLs()
{
    if (!m_socket)
        return false;
    static const char query[] = "\x0f\x00\x00\x00"
                                "C.GETLISTENERS";
    // 4 length bytes, 14 text bytes and the closing zero byte.
    const QByteArray datagram(query, 19);
    return m_socket->writeDatagram(datagram, m_group, m_port) == datagram.size();
}

void NDetector::onDataAvailable()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        QByteArray datagram(int(qMax<qint64>(m_socket->pendingDatagramSize(), 0)), Qt::Uninitialized);
        const qint64 read = m_socket->readDatagram(datagram.data(), datagram.size());
        if (read < 0)
            break;
        datagram.truncate(int(read));
        QString host;
        quint16 port = 0;
        if (!parseAnswer(datagram, host, port))
            continue;
        if (!m_instances.contains(host))
            m_instances.insert(host, new NInstance(host, QStringLiteral("Tunelink"), port, this));
        emit tunelinkFound(host, port);
    }
}

bool NDetector::parseAnswer(const QByteArray& datagram, QString& host, quint16& port)
{
    if (datagram.size() <= 3)
        return false;
    const quint32 length = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(datagram.constData()));
    if (quint64(length) + 4 != quint64(datagram.size())) {
        qCDebug(lcTunelink) << "TLDetector::onDataAvailable /" << length << datagram.size();
        return false;
    }
    QByteArray text = datagram.mid(4);
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    const QStringList fields = QString::fromUtf8(text).split(QLatin1Char(' '));
    if (fields.size() != 3 || fields.at(0) != QLatin1String("S.Tunelink"))
        return false;
    host = fields.at(1);
    port = fields.at(2).toUShort();
    return true;
}

} // namespace Nortavex
