#pragma once

#include "shared/messagecodec.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace Nortavex
{

class EngineHub;

// Identifies one connected front end inside the back end; 0 is never a client.
using ClientId = quint64;

// Back-end end of one message topic: decodes the requests of its topic, acts on the engine
// and answers the requester or notifies every front end.
class EngineService : public QObject
{
    Q_OBJECT
public:
    EngineService(const QString& topic, EngineHub& hub, QObject* parent = nullptr);
    ~EngineService() override;

    QString topic() const { return m_topic; }
    EngineHub& hub() const { return m_hub; }

    virtual void handleRequest(
        ClientId client, const QString& requester, const QString& operation, const QByteArray& bytes)
        = 0;
    virtual void clientConnected(ClientId) { }
    virtual void clientDisconnected(ClientId) { }

protected:
    void answer(ClientId client, const QString& requester, const QString& operation, const QByteArray& bytes);
    void notify(ClientId client, const QString& operation, const QByteArray& bytes);
    void broadcast(const QString& operation, const QByteArray& bytes);
    // Whether any front end is connected to receive a broadcast.
    bool hasClients() const;
    template <typename... Args>
    void answerArgs(ClientId client, const QString& requester, const QString& operation, const Args&... args)
    {
        answer(client, requester, operation, packArgs(args...));
    }
    template <typename... Args> void broadcastArgs(const QString& operation, const Args&... args)
    {
        broadcast(operation, packArgs(args...));
    }

private:
    QString m_topic;
    EngineHub& m_hub;
};

// Sorts incoming messages to the service of their topic and carries the services' answers
// and notifications out to the transport (which owns the client connections).
class EngineHub : public QObject
{
    Q_OBJECT
public:
    explicit EngineHub(QObject* parent = nullptr);

    void addService(EngineService* service);
    void removeService(EngineService* service);
    QList<ClientId> clients() const { return m_clients; }
    bool hasClients() const { return !m_clients.isEmpty(); }
    // Bytes waiting to be sent to a front end, as its transport counts them (0 where it does not):
    // a service answering in slices sends the next only once the reader has taken the last.
    qint64 unsent(ClientId client) const { return m_unsent ? m_unsent(client) : 0; }
    void setUnsentQuery(std::function<qint64(ClientId)> query) { m_unsent = std::move(query); }
    // Rows of the front ends' Log (events, log lines, node runs) the engine has reported so far,
    // whether or not a front end was there: a front end that comes back learns how many it missed.
    void countRow() { ++m_rows; }
    quint64 rowsReported() const { return m_rows; }

public slots:
    // From the transport: one authenticated message of a client.
    void deliver(Nortavex::ClientId client, const QString& topic, const QByteArray& bytes,
        const QString& text1, const QString& text2);
    void addClient(Nortavex::ClientId client);
    void removeClient(Nortavex::ClientId client);

signals:
    // To the transport: client 0 means every connected front end.
    void send(Nortavex::ClientId client, const QString& topic, const QByteArray& bytes, const QString& text1,
        const QString& text2);

private:
    QHash<QString, EngineService*> m_services;
    QList<ClientId> m_clients;
    std::function<qint64(ClientId)> m_unsent;
    quint64 m_rows = 0;
};

} // namespace Nortavex
