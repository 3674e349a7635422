// A front end speaking the engine's wire protocol byte by byte, for tests that play a client
// against a real server: every frame it receives is kept, decoded, in arrival order.
#pragma once

#include "shared/framereader.h"
#include "shared/messagecodec.h"
#include "shared/wireprotocol.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslSocket>
#include <QStringList>
#include <QtTest>

namespace ZandorTest
{

class WirePeer : public QObject
{
public:
    QSslSocket socket;
    Nortavex::FrameReader reader { Nortavex::Wire::MaxFrameSize };
    QList<Nortavex::Wire::Decoded> frames;
    Nortavex::Wire::Decoded hello;
    Nortavex::Wire::Decoded answer; // to the login

    WirePeer()
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { take(); });
    }

    void take()
    {
        reader.append(socket.readAll());
        QByteArray payload;
        while (reader.next(payload))
            frames.append(Nortavex::Wire::decode(payload));
    }

    // Connects to the port: false at once when nothing listens there (the connection refused),
    // or at the bound.
    bool open(quint16 port, int timeoutMs = 10000)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return QTest::qWaitFor(
                   [this] {
                       return socket.state() == QAbstractSocket::ConnectedState
                           || socket.state() == QAbstractSocket::UnconnectedState;
                   },
                   timeoutMs)
            && socket.state() == QAbstractSocket::ConnectedState;
    }

    // Logs in with the password; the kind of the server's answer (Welcome or Refused), 0 for none
    // in time or a connection closed first.
    int login(const QString& password, int helloMs = 5000, int answerMs = 20000)
    {
        if (!QTest::qWaitFor(
                [this] { return !frames.isEmpty() || socket.state() != QAbstractSocket::ConnectedState; },
                helloMs)
            || frames.isEmpty())
            return 0;
        hello = frames.takeFirst();
        if (!hello.ok || hello.kind != Nortavex::Wire::Hello)
            return 0;
        const QByteArray clientNonce = Nortavex::Wire::randomNonce();
        const QByteArray digest = socket.isEncrypted()
            ? socket.peerCertificate().digest(QCryptographicHash::Sha256)
            : QByteArray();
        socket.write(Nortavex::Wire::loginFrame(clientNonce,
            Nortavex::Wire::proof(
                QStringLiteral("client"), password, hello.nonce, clientNonce, hello.id, digest),
            QStringLiteral("raw"), QStringLiteral("1")));
        if (!QTest::qWaitFor(
                [this] { return !frames.isEmpty() || socket.state() != QAbstractSocket::ConnectedState; },
                answerMs))
            return 0;
        if (frames.isEmpty())
            return 0;
        answer = frames.takeFirst();
        return int(answer.kind);
    }

    static QByteArray frame(const QString& topic, const QString& operation, const QByteArray& bytes,
        const QString& requester = QStringLiteral("{raw}"))
    {
        return Nortavex::Wire::messageFrame(topic, bytes, requester, operation);
    }

    void request(const QString& topic, const QString& operation, const QByteArray& bytes,
        const QString& requester = QStringLiteral("{raw}"))
    {
        socket.write(frame(topic, operation, bytes, requester));
    }

    int count(const QString& operation, const QString& requester = QString()) const
    {
        int n = 0;
        for (const Nortavex::Wire::Decoded& f : frames)
            n += f.text2 == operation && (requester.isEmpty() || f.text1 == requester) ? 1 : 0;
        return n;
    }

    // Console lines sent to this front end.
    QStringList console() const
    {
        QStringList lines;
        for (const Nortavex::Wire::Decoded& f : frames) {
            QString text;
            if (f.text2 == QLatin1String("console") && Nortavex::unpackArgs(f.bytes, text))
                lines << text;
        }
        return lines;
    }

    bool isOpen() const { return socket.state() == QAbstractSocket::ConnectedState; }
};

} // namespace ZandorTest
