#pragma once

#include "tunelinkglobal.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>

class QUdpSocket;

namespace Nortavex
{

class NInstance;

// Finds media servers on the local network: sends a query to the discovery group and turns
// each well-formed answer into tunelinkFound().
class TUNELINK_EXPORT NDetector : public QObject
{
    Q_OBJECT
public:
    explicit NDetector(QObject* parent = nullptr);
    ~NDetector() override;

    bool start();
    QHash<QString, NInstance*> instances() const { return m_instances; }
    // Reads one answer datagram; false when it is not a well-formed server announcement.
    static bool parseAnswer(const QByteArray& datagram, QString& host, quint16& port);

public slots:
    bool findTLs();
    void onDataAvailable();

signals:
    void tunelinkFound(QString hostname, quint16 port);

private:
    QUdpSocket* m_socket = nullptr;
    QHash<QString, NInstance*> m_instances;
    QHostAddress m_group;
    quint16 m_port = 0;
};

} // namespace Nortavex
