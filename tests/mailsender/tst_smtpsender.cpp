// The SMTP library's sending core against the loopback SMTP peer: message layout, encoded
// subjects, failures that never connect, and the time-out.

#include "httppeer.h"
#include "smtppeer.h"

#include "mailsender/mimepart.h"
#include "mailsender/smtpsender.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QtConcurrent>
#include <QtTest>

using ZandorTest::SmtpPeer;

class TstSmtpSender : public QObject
{
    Q_OBJECT

private:
    // Runs the blocking send on a worker while this thread's event loop keeps the peer answering.
    static bool send(const Mailsender::SmtpServer& server, const Mailsender::MailMessage& message,
        QString* error, const Mailsender::SmtpTimeouts& timeouts = Mailsender::SmtpTimeouts())
    {
        QFuture<bool> done
            = QtConcurrent::run([=] { return Mailsender::sendMail(server, message, error, timeouts); });
        QFutureWatcher<bool> watcher;
        QSignalSpy finished(&watcher, &QFutureWatcher<bool>::finished);
        watcher.setFuture(done);
        if (!done.isFinished())
            finished.wait(30000);
        return done.result();
    }

private slots:
    void encodedSubject_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("ascii") << "Hello there" << QByteArray("Hello there");
        QTest::newRow("umlaut") << "Grüße" << QByteArray("=?UTF-8?B?R3LDvMOfZQ==?=");
        QTest::newRow("line break") << "a\r\nBcc: x" << QByteArray("a  Bcc: x");
        QTest::newRow("empty") << "" << QByteArray();
    }

    void encodedSubject()
    {
        QFETCH(QString, subject);
        QFETCH(QByteArray, header);
        QCOMPARE(Mailsender::encodeHeaderText(subject), header);
    }

    void layout_data()
    {
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("html");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("none") << false << false << QByteArray("Content-Type: text/plain");
        QTest::newRow("text") << true << false << QByteArray("Content-Type: text/plain");
        QTest::newRow("html") << false << true << QByteArray("Content-Type: text/html");
        QTest::newRow("both") << true << true << QByteArray("Content-Type: multipart/alternative");
    }

    void layout()
    {
        QFETCH(bool, text);
        QFETCH(bool, html);
        QFETCH(QByteArray, contentType);
        SmtpPeer peer;
        QVERIFY(peer.start(SmtpPeer::Plain));
        Mailsender::SmtpServer server;
        server.host = QStringLiteral("127.0.0.1");
        server.port = peer.port();
        MimeText plain(QStringLiteral("plain ü"));
        MimeHtml rich(QStringLiteral("<p>rich</p>"));
        Mailsender::MailMessage message;
        message.sender = QStringLiteral("from@x");
        message.recipients = QStringList { QStringLiteral("a@x"), QStringLiteral("b@x") };
        message.subject = QStringLiteral("s");
        if (text)
            message.parts << &plain;
        if (html)
            message.parts << &rich;
        QString error;
        QVERIFY2(send(server, message, &error), qPrintable(error));
        QVERIFY(peer.waitForMails(1));
        const QJsonObject got = peer.mails().first();
        QCOMPARE(got.value("to").toArray().size(), 2);
        const QByteArray data = got.value("data").toString().toLatin1();
        QVERIFY2(data.contains(contentType), data.constData());
        QVERIFY(data.contains("To: a@x, b@x"));
        QVERIFY(data.contains("Date: "));
        QCOMPARE(data.contains("plain =C3=BC"), text);
        QCOMPARE(data.contains("<p>rich</p>"), html);
        if (text && html)
            QVERIFY(data.indexOf("text/plain") < data.indexOf("text/html"));
    }

    void failsWithoutConnecting_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("recipient");
        QTest::newRow("unknown type") << 3 << "127.0.0.1" << true;
        QTest::newRow("no host") << 0 << "" << true;
        QTest::newRow("no recipient") << 0 << "127.0.0.1" << false;
    }

    void failsWithoutConnecting()
    {
        QFETCH(int, type);
        QFETCH(QString, host);
        QFETCH(bool, recipient);
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        Mailsender::SmtpServer server;
        server.host = host;
        server.port = listener.serverPort();
        server.connectionType = type;
        Mailsender::MailMessage message;
        message.sender = QStringLiteral("f@x");
        if (recipient)
            message.recipients << QStringLiteral("a@x");
        QString error;
        QVERIFY(!Mailsender::sendMail(server, message, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!listener.hasPendingConnections());
    }

    // A server that never answers: the total time-out ends the sending.
    void silentServer()
    {
        ZandorTest::HttpPeer silent;
        ZandorTest::HttpAnswer nothing;
        nothing.silent = true;
        silent.setDefaultAnswer(nothing);
        QVERIFY(silent.start());
        Mailsender::SmtpServer server;
        server.host = QStringLiteral("127.0.0.1");
        server.port = silent.serverPort();
        Mailsender::MailMessage message;
        message.sender = QStringLiteral("f@x");
        message.recipients << QStringLiteral("a@x");
        Mailsender::SmtpTimeouts timeouts;
        timeouts.connectMs = 1000;
        timeouts.totalMs = 500;
        QString error;
        QVERIFY(!send(server, message, &error, timeouts));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_MAIN(TstSmtpSender)
#include "tst_smtpsender.moc"
