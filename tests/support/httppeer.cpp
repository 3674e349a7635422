#include "httppeer.h"

#include "testcertificate.h"

#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTest>
#include <QTimer>

namespace ZandorTest
{

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& header : headers)
        if (header.first.toLower() == name.toLower())
            return header.second;
    return {};
}

bool HttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers)
        if (header.first.toLower() == name.toLower())
            return true;
    return false;
}

HttpPeer::HttpPeer(QObject* parent)
    : QTcpServer(parent)
{
}

HttpPeer::~HttpPeer() = default;

bool HttpPeer::start(const TestCertificate* tls)
{
    m_tls = tls;
    return m_port.listen(*this);
}

QString HttpPeer::url(const QString& path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? "https" : "http").arg(serverPort()).arg(path);
}

bool HttpPeer::waitForRequests(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

void HttpPeer::incomingConnection(qintptr descriptor)
{
    QTcpSocket* socket = nullptr;
    if (m_tls) {
        auto* ssl = new QSslSocket(this);
        if (!ssl->setSocketDescriptor(descriptor)) {
            delete ssl;
            return;
        }
        ssl->setLocalCertificate(m_tls->certificateFile());
        ssl->setPrivateKey(m_tls->keyFile());
        ssl->startServerEncryption();
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void HttpPeer::onReadyRead(QTcpSocket* socket)
{
    // Bytes of a request not yet complete wait in the socket's own property.
    QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
    for (;;) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        HttpRequest request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        int length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = lines.at(i).left(colon).trimmed();
            const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
            request.headers << qMakePair(name, value);
            if (name.toLower() == "content-length")
                length = value.toInt();
        }
        if (buffer.size() < end + 4 + length)
            break;
        request.body = buffer.mid(end + 4, length);
        request.raw = buffer.left(end + 4 + length);
        buffer.remove(0, end + 4 + length);
        m_requests << request;
        const HttpAnswer reply = m_responder ? m_responder(request)
            : m_answers.isEmpty()            ? m_default
                                             : m_answers.dequeue();
        emit requestReceived(request);
        if (reply.silent)
            continue;
        if (reply.delayMs > 0) {
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
                if (guard)
                    answer(guard, reply);
            });
        } else {
            answer(socket, reply);
        }
    }
    socket->setProperty("pending", buffer);
}

void HttpPeer::closeConnections()
{
    for (QTcpSocket* socket : findChildren<QTcpSocket*>())
        socket->disconnectFromHost();
}

void HttpPeer::writePieces(QTcpSocket* socket, const HttpAnswer& reply, int index)
{
    socket->write(reply.pieces.at(index));
    if (index + 1 < reply.pieces.size()) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.pieceGapMs, this, [this, guard, reply, index] {
            if (guard)
                writePieces(guard, reply, index + 1);
        });
    } else if (!reply.keepOpen) {
        socket->disconnectFromHost();
    } else {
        socket->setProperty("stream", true);
    }
}

int HttpPeer::push(const QByteArray& bytes)
{
    int count = 0;
    for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
        if (socket->property("stream").toBool() && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(bytes);
            ++count;
        }
    }
    return count;
}

void HttpPeer::answer(QTcpSocket* socket, const HttpAnswer& reply)
{
    if (!reply.pieces.isEmpty()) {
        writePieces(socket, reply, 0);
        return;
    }
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
    for (const auto& header : reply.headers)
        bytes += header.first + ": " + header.second + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    bytes += reply.body;
    socket->write(bytes);
    socket->disconnectFromHost();
}

} // namespace ZandorTest
