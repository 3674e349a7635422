#include "shared/communicationchannel.h"
#include "shared/engineservice.h"
#include "shared/locallink.h"

#include <QSignalSpy>
#include <QTest>

using namespace Nortavex;

namespace {

class EchoChannel : public CommunicationChannel {
    Q_OBJECT
public:
    using CommunicationChannel::CommunicationChannel;
    bool echo(const QString& text) { return request(QStringLiteral("echo"), text); }
    bool shout(const QString& text) { return request(QStringLiteral("shout"), text); }
signals:
    void echoed(const QString& text);
    void shouted(const QString& text);

protected:
    void handleIncoming(const QString& operation, const QByteArray& bytes, bool isAnswer) override
    {
        QString text;
        if (!unpackArgs(bytes, text))
            return;
        if (operation == QLatin1String("echo") && isAnswer)
            emit echoed(text);
        else if (operation == QLatin1String("shout") && !isAnswer)
            emit shouted(text);
    }
};

class EchoService : public EngineService {
public:
    using EngineService::EngineService;
    int malformed = 0;
    void handleRequest(ClientId client, const QString& requester, const QString& operation,
                       const QByteArray& bytes) override
    {
        QString text;
        QStringList list;
        if (operation == QLatin1String("list") ? !unpackArgs(bytes, list) : !unpackArgs(bytes, text)) {
            ++malformed;
            return;
        }
        if (operation == QLatin1String("echo"))
            answerArgs(client, requester, operation, text);
        else
            broadcastArgs(operation, text);
    }
};

} // namespace

// Answers reach only the channel object that asked; notifications reach every front end.
class tst_MessageRouting : public QObject {
    Q_OBJECT
private slots:
    void answersAndBroadcasts()
    {
        EngineHub hub;
        EchoService service(QStringLiteral("test."), hub);
        LocalLink first(hub, 1), second(hub, 2);
        EchoChannel a(QStringLiteral("test.")), b(QStringLiteral("test.")), c(QStringLiteral("test."));
        first.attach(&a);
        first.attach(&b); // two objects of one topic in one front end, like a node picker's own channel
        second.attach(&c);
        QSignalSpy echoA(&a, &EchoChannel::echoed), echoB(&b, &EchoChannel::echoed), echoC(&c, &EchoChannel::echoed);
        QSignalSpy shoutB(&b, &EchoChannel::shouted), shoutC(&c, &EchoChannel::shouted);

        QVERIFY(a.echo(QStringLiteral("hello")));
        QVERIFY(echoA.wait());
        QCOMPARE(echoA.first().first().toString(), QStringLiteral("hello"));
        QVERIFY(c.shout(QStringLiteral("all")));
        QTRY_COMPARE(shoutB.count(), 1);
        QTRY_COMPARE(shoutC.count(), 1);
        QCOMPARE(echoB.count(), 0);
        QCOMPARE(echoC.count(), 0);
    }

    void unconnectedChannelRefuses()
    {
        EchoChannel lone(QStringLiteral("test."));
        QVERIFY(!lone.echo(QStringLiteral("x")));
    }

    void malformedArgumentsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated length") << QByteArray("\x00\x00", 2);
        QTest::newRow("length beyond end") << QByteArray("\x00\x00\x00\x10\x00\x41", 6);
        QTest::newRow("huge list count") << QByteArray("\xff\xff\xff\xf0", 4);
        QTest::newRow("trailing bytes") << (packArgs(QStringLiteral("ok")) + QByteArray("\x01", 1));
    }
    void malformedArgumentsAreRefused()
    {
        QFETCH(QByteArray, bytes);
        EngineHub hub;
        EchoService service(QStringLiteral("test."), hub);
        QSignalSpy sent(&hub, &EngineHub::send);
        hub.deliver(1, QStringLiteral("test."), bytes, QStringLiteral("{r}"), QStringLiteral("echo"));
        hub.deliver(1, QStringLiteral("test."), bytes, QStringLiteral("{r}"), QStringLiteral("list"));
        QCOMPARE(service.malformed, 2);
        QCOMPARE(sent.count(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_MessageRouting)
#include "tst_messagerouting.moc"
