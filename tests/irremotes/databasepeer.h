#pragma once

// The IR code database as these tests play it: the shared HTTP test peer answering JSON by path
// (answers given once first, in order, then the standing one), 404 for paths it was not told about.

#include "httppeer.h"

#include <QMap>
#include <QQueue>
#include <QString>

inline ZandorTest::HttpAnswer databaseAnswer(int status, const QByteArray& body)
{
    ZandorTest::HttpAnswer answer;
    answer.status = status;
    answer.reason = status == 200 ? QByteArray("OK") : QByteArray("Error");
    answer.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
    answer.body = body;
    return answer;
}

class DatabasePeer : public ZandorTest::HttpPeer
{
public:
    explicit DatabasePeer(QObject* parent = nullptr)
        : HttpPeer(parent)
    {
        setResponder([this](const ZandorTest::HttpRequest& request) { return next(request.target); });
    }
    void setAnswer(const QByteArray& path, const ZandorTest::HttpAnswer& answer)
    {
        m_standing[path] = answer;
    }
    void enqueueFor(const QByteArray& path, const ZandorTest::HttpAnswer& answer)
    {
        m_once[path].enqueue(answer);
    }

private:
    ZandorTest::HttpAnswer next(const QByteArray& target)
    {
        const int query = target.indexOf('?');
        const QByteArray path = query < 0 ? target : target.left(query);
        if (!m_once.value(path).isEmpty())
            return m_once[path].dequeue();
        if (m_standing.contains(path))
            return m_standing.value(path);
        ZandorTest::HttpAnswer missing;
        missing.status = 404;
        missing.reason = "Not Found";
        return missing;
    }

    QMap<QByteArray, ZandorTest::HttpAnswer> m_standing;
    QMap<QByteArray, QQueue<ZandorTest::HttpAnswer>> m_once;
};

// "host:port" as the installation value names the service.
inline QString databaseHost(const ZandorTest::HttpPeer& peer)
{
    return QStringLiteral("127.0.0.1:%1").arg(peer.serverPort());
}
