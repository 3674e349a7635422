#pragma once

// A small HTTP/1.1 server on 127.0.0.1 that records each request and answers from a script
// (status and body per path). Kept private to these tests; it belongs with the shared test peer
// of tests/support once that has landed.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

class LocalHttpServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Answer {
        int status = 200;
        QByteArray body;
    };

    explicit LocalHttpServer(QObject* parent = nullptr)
        : QTcpServer(parent)
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
            }
        });
    }

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort()); }
    // Answers for a path (without the query); unknown paths get 404.
    void answer(const QByteArray& path, int status, const QByteArray& body)
    {
        m_answers[path] = { status, body };
    }
    // Used for the next request of that path only, before the standing answer.
    void answerOnce(const QByteArray& path, int status, const QByteArray& body)
    {
        m_once[path].append({ status, body });
    }
    QList<Request> requests() const { return m_requests; }

signals:
    void requestReceived();

private:
    void onReadable(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers[lines.at(i).left(colon).trimmed().toLower()]
                    = lines.at(i).mid(colon + 1).trimmed();
        }
        const int length = request.headers.value("content-length").toInt();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        m_buffers.remove(socket);
        m_requests.append(request);
        const QByteArray path = request.target.left(
            request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
        const Answer a = !m_once.value(path).isEmpty() ? m_once[path].takeFirst()
                                                       : m_answers.value(path, Answer { 404, QByteArray() });
        socket->write("HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: application/json\r\n"
            + "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n"
            + a.body);
        socket->disconnectFromHost();
        emit requestReceived();
    }

    QMap<QByteArray, Answer> m_answers;
    QMap<QByteArray, QList<Answer>> m_once;
    QList<Request> m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};
