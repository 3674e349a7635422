#pragma once

#include "shared/zandordetection.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QStringList>

class QUdpSocket;

namespace Nortavex
{

// The back end's side of discovery: answers queries of its service with where it listens,
// announces itself on start and says goodbye on stop (see ZandorDetection for the addresses).
class BackendAnnouncer : public QObject
{
    Q_OBJECT
public:
    BackendAnnouncer(const QString& service, const QString& id, const QString& friendlyName, bool secure,
        quint16 port, const QStringList& addresses, QObject* parent = nullptr);
    ~BackendAnnouncer() override;

    // A back end that only this computer may reach answers and announces on loopback only.
    void setLocalOnly(bool localOnly) { m_localOnly = localOnly; }

    bool start();
    void stop();

private:
    ZandorDetection::Config effectiveConfig() const;
    void readQueries();

    QString m_service;
    QString m_id;
    QString m_friendlyName;
    bool m_secure;
    quint16 m_port;
    QStringList m_addresses;
    bool m_localOnly = false;
    QUdpSocket* m_socket = nullptr;
    // Per sender address: start of the current second and answers sent in it.
    QHash<QString, QPair<qint64, int>> m_answered;
};

} // namespace Nortavex
