#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QTcpServer>
#include <functional>

#include "heldport.h"

class QTcpSocket;

namespace ZandorTest
{

class TestCertificate;

// One request as the peer received it, byte for byte, with the parts tests look at.
struct HttpRequest {
    QByteArray raw;
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (case-insensitive), empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// What the peer answers to one request: a status line, headers and body after a delay, or nothing
// at all (the connection stays open and silent).
struct HttpAnswer {
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    bool silent = false;
    // Raw bytes written in place of the reply above, one piece after another with pieceGapMs
    // between them (split heads, a stream in parts); then the connection closes unless keepOpen.
    QList<QByteArray> pieces;
    int pieceGapMs = 50;
    bool keepOpen = false;
};

// A scripted HTTP server on 127.0.0.1 (TLS optional): it records every request and answers them
// from a queue of answers, then with the default answer.
class HttpPeer : public QTcpServer
{
    Q_OBJECT

public:
    explicit HttpPeer(QObject* parent = nullptr);
    ~HttpPeer() override;

    // Listens on 127.0.0.1 on a port held for the peer's life; with a certificate, every
    // connection is TLS.
    bool start(const TestCertificate* tls = nullptr);
    // After close(), connections are refused (the port still held): listens there again.
    bool listenAgain() { return m_port.listen(*this); }
    QString url(const QString& path = QStringLiteral("/")) const;

    void enqueue(const HttpAnswer& answer) { m_answers.enqueue(answer); }
    void setDefaultAnswer(const HttpAnswer& answer) { m_default = answer; }
    // Closes every open connection from the server's side.
    void closeConnections();
    // Answers by request (method, path, auth) instead of from the queue, for services whose
    // requests arrive in no fixed order.
    void setResponder(std::function<HttpAnswer(const HttpRequest&)> responder) { m_responder = responder; }
    // Writes more bytes on every connection left open by a keepOpen answer (a stream's next
    // events); returns how many connections got them.
    int push(const QByteArray& bytes);

    QList<HttpRequest> requests() const { return m_requests; }
    // Waits (event loop) until count requests have arrived.
    bool waitForRequests(int count, int timeoutMs = 5000);

signals:
    void requestReceived(const ZandorTest::HttpRequest& request);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const HttpAnswer& answer);
    void writePieces(QTcpSocket* socket, const HttpAnswer& answer, int index);

    const TestCertificate* m_tls = nullptr;
    HeldTcpPort m_port;
    QQueue<HttpAnswer> m_answers;
    HttpAnswer m_default;
    QList<HttpRequest> m_requests;
    std::function<HttpAnswer(const HttpRequest&)> m_responder;
};

} // namespace ZandorTest
