// The Nest event stream against a local HTTPS server: the request bytes, response heads, events,
// redirects, refusals, server-side closes and reconnection after a refused port.

#include "httppeer.h"
#include "nestconnection.h"
#include "testcertificate.h"

#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

using namespace Nortavex;
using ZandorTest::HttpAnswer;
using ZandorTest::HttpPeer;

namespace
{
int& refusalCount()
{
    static int count = 0;
    return count;
}

int refusals()
{
    return refusalCount();
}

void watch(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QLatin1String("NestConnection::onConnectionError")))
        ++refusalCount();
}

HttpAnswer stream(int status, const QByteArray& reason, const QByteArray& body,
    const QList<QPair<QByteArray, QByteArray>>& headers = {})
{
    HttpAnswer a;
    a.status = status;
    a.reason = reason;
    a.body = body;
    a.headers = headers;
    return a;
}
} // namespace

class tst_NestConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readLine_data();
    void readLine();
    void parseHeaders_data();
    void parseHeaders();
    void requestAndEvents_data();
    void requestAndEvents();
    void refusedHeads_data();
    void refusedHeads();
    void redirect();
    void serverCloseReconnects();
    void piecesAndKeepAlive();
    void refusedPortRetried();

private:
    ZandorTest::TestCertificate m_certificate;
};

void tst_NestConnection::initTestCase()
{
    QVERIFY2(m_certificate.isValid(), qPrintable(m_certificate.error()));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromPath(m_certificate.caFile()));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

void tst_NestConnection::readLine_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("crlf") << QByteArray("a\r\nb") << true << "a" << QByteArray("b");
    QTest::newRow("crlf found before an earlier lf")
        << QByteArray("a\nb\r\nc") << true << "a\nb" << QByteArray("c");
    QTest::newRow("lone lf") << QByteArray("a\nb") << true << "a" << QByteArray("b");
    QTest::newRow("lone cr") << QByteArray("a\rb") << true << "a" << QByteArray("b");
    QTest::newRow("incomplete") << QByteArray("abc") << false << "" << QByteArray("abc");
    QTest::newRow("utf-8") << QByteArray("\xc3\xbc\r\n") << true << QString::fromUtf8("\xc3\xbc")
                           << QByteArray();
}

void tst_NestConnection::readLine()
{
    QFETCH(QByteArray, buffer);
    QFETCH(bool, ok);
    QFETCH(QString, line);
    QFETCH(QByteArray, rest);
    QString out;
    QCOMPARE(NestConnection::readLine(buffer, out), ok);
    QCOMPARE(out, line);
    QCOMPARE(buffer, rest);
}

void tst_NestConnection::parseHeaders_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location");
    QTest::newRow("200") << QByteArray("HTTP/1.1 200 OK\r\nA: b") << true << 200 << "";
    QTest::newRow("status line alone") << QByteArray("HTTP/1.1 200 OK") << false << 0 << "";
    QTest::newRow("1.0") << QByteArray("HTTP/1.0 200 OK\r\nA: b") << false << 0 << "";
    QTest::newRow("307 with location")
        << QByteArray("HTTP/1.1 307 Temporary\r\nLocation:  https://x/y \r\nLocation: https://z/") << true
        << 307 << "https://z/";
    QTest::newRow("307 without location")
        << QByteArray("HTTP/1.1 307 Temporary\r\nA: b") << false << 307 << "";
    QTest::newRow("401") << QByteArray("HTTP/1.1 401 Unauthorized\r\nA: b") << false << 401 << "";
    QTest::newRow("no reason") << QByteArray("HTTP/1.1 200\r\nA: b") << false << 0 << "";
}

void tst_NestConnection::parseHeaders()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(QString, location);
    NestConnection::Response response;
    QCOMPARE(NestConnection::parseHeaders(head, response), ok);
    QCOMPARE(response.status, status);
    QCOMPARE(response.location, location);
}

void tst_NestConnection::requestAndEvents_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("put with the head")
        << QByteArray("event: put\ndata: {\"a\": 1}\n\n") << QStringList { "put|{\"a\": 1}" };
    QTest::newRow("data lines joined")
        << QByteArray("event: put\r\ndata: {\"a\":\r\ndata:  2}\r\n\r\n") << QStringList { "put|{\"a\": 2}" };
    QTest::newRow("event then empty keeps the name")
        << QByteArray("event: put\n\ndata: x\n\n") << QStringList { "put|x" };
    QTest::newRow("data without event waits")
        << QByteArray("data: x\n\nevent: keep-alive\ndata: null\n\n") << QStringList { "keep-alive|xnull" };
    QTest::newRow("comment ignored") << QByteArray(":\n: hi\nevent: a\ndata: 1\n\nevent: b\ndata: 2\n\n")
                                     << QStringList { "a|1", "b|2" };
}

void tst_NestConnection::requestAndEvents()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, events);
    HttpPeer peer;
    QVERIFY(peer.start(&m_certificate));
    peer.enqueue(stream(200, "OK", body, { { "Content-Type", "text/event-stream" } }));
    HttpAnswer hold;
    hold.silent = true;
    peer.setDefaultAnswer(hold);
    NestConnection connection;
    QSignalSpy opened(&connection, &NestConnection::opened);
    QStringList got;
    connect(&connection, &NestConnection::received, this,
        [&](const QString& event, const QString& data) { got << event + QLatin1Char('|') + data; });
    connection.open(QUrl(peer.url(QStringLiteral("/?auth=tok.1"))));
    QTRY_COMPARE(got, events);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(peer.requests().first().raw,
        QByteArray("GET /?auth=tok.1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n"
                   "Connection: keep-alive\r\n\r\n"));
    connection.close();
}

void tst_NestConnection::refusedHeads_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("notAuthorized");
    QTest::newRow("401") << 401 << QByteArray() << "Not Authorized" << 1;
    QTest::newRow("429") << 429 << QByteArray(R"({"error": "blocked"})") << "Could not parse headers." << 0;
    QTest::newRow("503") << 503 << QByteArray() << "Could not parse headers." << 0;
    QTest::newRow("307 without location") << 307 << QByteArray() << "Could not parse headers." << 0;
}

void tst_NestConnection::refusedHeads()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    QFETCH(int, notAuthorized);
    HttpPeer peer;
    QVERIFY(peer.start(&m_certificate));
    peer.setDefaultAnswer(stream(status, "Nope", body));
    NestConnection connection;
    connection.setRetryMs(10);
    QSignalSpy failed(&connection, &NestConnection::failed);
    QSignalSpy refused(&connection, &NestConnection::notAuthorized);
    QSignalSpy closed(&connection, &NestConnection::closed);
    connection.open(QUrl(peer.url(QStringLiteral("/?auth=t"))));
    QVERIFY(failed.wait(5000));
    QCOMPARE(failed.first().first().toString(), reason);
    QCOMPARE(refused.count(), notAuthorized);
    // No new connection follows.
    QVERIFY(!QTest::qWaitFor([&] { return peer.requests().size() > 1; }, 200));
    QCOMPARE(closed.count(), 0);
}

void tst_NestConnection::redirect()
{
    HttpPeer target;
    QVERIFY(target.start(&m_certificate));
    target.enqueue(stream(200, "OK", "event: put\ndata: moved\n\n"));
    HttpAnswer hold;
    hold.silent = true;
    target.setDefaultAnswer(hold);
    HttpPeer first;
    QVERIFY(first.start(&m_certificate));
    first.enqueue(stream(307, "Temporary Redirect", QByteArray(),
        { { "Location", target.url(QStringLiteral("/?auth=t2")).toUtf8() } }));
    NestConnection connection;
    QSignalSpy received(&connection, &NestConnection::received);
    connection.open(QUrl(first.url(QStringLiteral("/?auth=t"))));
    QVERIFY(received.wait(5000));
    QCOMPARE(received.first().at(1).toString(), QStringLiteral("moved"));
    QCOMPARE(target.requests().first().target, QByteArray("/?auth=t2"));
    QCOMPARE(connection.url(), QUrl(target.url(QStringLiteral("/?auth=t2"))));
    connection.close();
}

void tst_NestConnection::serverCloseReconnects()
{
    HttpPeer peer;
    QVERIFY(peer.start(&m_certificate));
    // The peer answers and closes: the stream ends after its event.
    peer.enqueue(stream(200, "OK", "event: put\ndata: 1\n\n"));
    HttpAnswer hold;
    hold.silent = true;
    peer.setDefaultAnswer(hold);
    NestConnection connection;
    QSignalSpy closed(&connection, &NestConnection::closed);
    QSignalSpy received(&connection, &NestConnection::received);
    connection.open(QUrl(peer.url(QStringLiteral("/?auth=t"))));
    QVERIFY(peer.waitForRequests(2));
    QCOMPARE(received.count(), 1);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(peer.requests().at(1).raw, peer.requests().at(0).raw);
    connection.close();
    QCOMPARE(closed.count(), 1);
}

// A head split over two pieces, then events in parts on a stream that stays open until the
// server closes it.
void tst_NestConnection::piecesAndKeepAlive()
{
    HttpPeer peer;
    QVERIFY(peer.start(&m_certificate));
    HttpAnswer pieces;
    pieces.pieces
        = { "HTTP/1.1 200 OK\r\nContent-Type: text/ev", "ent-stream\r\n\r\nevent: put\r\ndata: {\"a\"",
              ": 1}\r\n", "\r\n:\r\nevent: keep-alive\r\ndata: null\r\n\r\n" };
    pieces.keepOpen = true;
    peer.enqueue(pieces);
    HttpAnswer hold;
    hold.silent = true;
    peer.setDefaultAnswer(hold);
    NestConnection connection;
    QSignalSpy opened(&connection, &NestConnection::opened);
    QSignalSpy closed(&connection, &NestConnection::closed);
    QStringList got;
    connect(&connection, &NestConnection::received, this,
        [&](const QString& event, const QString& data) { got << event + QLatin1Char('|') + data; });
    connection.open(QUrl(peer.url(QStringLiteral("/?auth=t"))));
    QTRY_COMPARE(got, (QStringList { "put|{\"a\": 1}", "keep-alive|null" }));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(closed.count(), 0);
    peer.closeConnections();
    QVERIFY(peer.waitForRequests(2));
    QCOMPARE(closed.count(), 1);
    connection.close();
    QCOMPARE(closed.count(), 1);
}

void tst_NestConnection::refusedPortRetried()
{
    HttpPeer peer;
    QVERIFY(peer.start(&m_certificate));
    const quint16 port = peer.serverPort();
    peer.close();
    HttpAnswer hold;
    hold.silent = true;
    peer.setDefaultAnswer(hold);
    NestConnection connection;
    connection.setRetryMs(50);
    refusalCount() = 0;
    const QtMessageHandler previous = qInstallMessageHandler(watch);
    connection.open(QUrl(QStringLiteral("https://127.0.0.1:%1/?auth=t").arg(port)));
    // Refused now (seen in the connection's debug line); listening again, the next attempt gets through.
    QVERIFY(QTest::qWaitFor([] { return refusals() > 0; }, 5000));
    QVERIFY(peer.listenAgain());
    QCOMPARE(peer.serverPort(), port);
    qInstallMessageHandler(previous);
    QVERIFY(peer.waitForRequests(1));
    connection.close();
}

QTEST_GUILESS_MAIN(tst_NestConnection)
#include "tst_nestconnection.moc"
