#pragma once

#include <QHostAddress>
#include <QObject>
#include <QStringList>

class QUdpSocket;

namespace Nortavex
{

// Finds back ends on the local network: request() sends a query datagram, every back end of
// the service answers with where it listens; back ends also announce themselves when they
// start and say goodbye when they stop. Datagrams are unauthenticated hints: the login of the
// connection is what proves a back end.
class ZandorDetection : public QObject
{
    Q_OBJECT
public:
    // Where discovery datagrams go; process-wide so that tests can keep everything on 127.0.0.1.
    struct Config {
        QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
        QHostAddress target = QHostAddress(QHostAddress::Broadcast);
        quint16 requestPort = 20110; // back ends listen here for queries
        quint16 announcePort = 20111; // front ends listen here for announcements and goodbyes
    };
    static Config config();
    static void setConfig(const Config& config);

    enum DatagramType : quint8 { Query = 1, Announcement = 2, Goodbye = 3 };
    static constexpr int MaxDatagramSize = 8192;

    explicit ZandorDetection(const QString& service = QStringLiteral("ZANDOR6"), QObject* parent = nullptr);
    ~ZandorDetection() override;

    // Asks every back end of the service to report; answers arrive as found().
    void request();
    // The addresses of this computer, loopback first.
    static QStringList localAddresses();

signals:
    void found(const QString& service, const QString& id, const QString& friendlyName, bool secure,
        qint32 port, const QStringList& addresses);
    void removed(const QString& id);

private:
    void listen();
    void readDatagrams(QUdpSocket* socket);

    QString m_service;
    QUdpSocket* m_announcements = nullptr;
    QUdpSocket* m_queries = nullptr;
};

} // namespace Nortavex
