// The HTTP request action in the engine against a loopback peer: what the peer receives byte for
// byte, which node runs for which answer, and requests that outlive the action.

#include "httpfixture.h"

#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace ActionsFixture;
using namespace HttpFixture;
using ZandorTest::HttpAnswer;
using ZandorTest::HttpPeer;

Q_DECLARE_METATYPE(QList<quint64>)

namespace
{

constexpr int HttpSubType = 51;

struct Request {
    QString method = QStringLiteral("GET");
    QString user;
    QString password;
    QString body;
    QString mime;
    QString timeout;
};

// Macro 10 runs on "go": HTTP command 11 (and 12 when asked). Macro 20 holds the success command
// 21, macro 30 the failure command 31.
FileNodePtr build(const HttpPeer& peer, const Request& r, int requests = 1, quint64 successNode = 20)
{
    auto file = makeFile();
    auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
    addEvent(m10, 9, QStringLiteral("go"));
    for (int i = 0; i < requests; ++i) {
        auto http = actionCommand(m10, 11 + i, HttpSubType);
        Action* a = http->action();
        a->setsValue1(peer.url(QStringLiteral("/path?q=%1").arg(i)));
        a->setiValue1(r.user);
        a->setiValue2(r.password);
        a->setiValue3(r.method);
        a->setsValue2(r.body);
        a->setsValue3(r.mime);
        a->setbValue1(r.timeout);
        a->setFileGUID1(file->fileId());
        a->setlValue1(successNode);
        a->setFileGUID2(file->fileId());
        a->setlValue2(30);
    }
    testCommand(add(file, BaseNode::MacroCommandNodeType, 20), 21);
    testCommand(add(file, BaseNode::MacroCommandNodeType, 30), 31);
    return file;
}

} // namespace

class TstHttpAction : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QList<quint64>>(); }

    void requests_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QByteArray>("expectedBody");
        QTest::newRow("get") << "GET"
                             << ""
                             << ""
                             << ""
                             << "" << QByteArray() << QByteArray();
        QTest::newRow("user, empty password") << "GET"
                                              << "user"
                                              << ""
                                              << ""
                                              << "" << QByteArray("Basic dXNlcjo=") << QByteArray();
        QTest::newRow("user and password") << "GET"
                                           << "us"
                                           << "pä"
                                           << ""
                                           << "" << QByteArray("Basic dXM6cOQ=") << QByteArray();
        QTest::newRow("password only") << "GET"
                                       << ""
                                       << "secret"
                                       << ""
                                       << "" << QByteArray() << QByteArray();
        QTest::newRow("post") << "POST"
                              << ""
                              << ""
                              << "a=ü&b=2"
                              << "application/x-www-form-urlencoded" << QByteArray()
                              << QByteArray("a=\xc3\xbc&b=2");
    }

    void requests()
    {
        QFETCH(QString, method);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, body);
        QFETCH(QString, mime);
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, expectedBody);
        HttpPeer peer;
        QVERIFY(peer.start());
        ActionsEngine e;
        QVERIFY(e.ok);
        Request r;
        r.method = method;
        r.user = user;
        r.password = password;
        r.body = body;
        r.mime = mime;
        QVERIFY(e.engine().tree().addFile(build(peer, r)));
        QSignalSpy ran(e.testDevice(), SIGNAL(commandTriggered(quint64, QString)));
        QCOMPARE(e.run(QStringLiteral("go")), QList<quint64>());
        QVERIFY(ran.wait(5000));
        QCOMPARE(ran.first().at(0).toULongLong(), quint64(21));
        QCOMPARE(peer.requests().size(), 1);
        const auto request = peer.requests().first();
        QCOMPARE(request.method, method.toLatin1());
        QCOMPARE(request.target, QByteArray("/path?q=0"));
        QCOMPARE(request.hasHeader("Authorization"), !authorization.isEmpty());
        QCOMPARE(request.header("Authorization"), authorization);
        QCOMPARE(request.body, expectedBody);
        if (method == QLatin1String("POST"))
            QCOMPARE(request.header("Content-Type"), mime.toLatin1());
    }

    void outcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<quint64>("node");
        QTest::newRow("200") << 200 << "" << 0 << false << quint64(21);
        QTest::newRow("201") << 201 << "" << 0 << false << quint64(31);
        QTest::newRow("204") << 204 << "" << 0 << false << quint64(31);
        QTest::newRow("404") << 404 << "" << 0 << false << quint64(31);
        QTest::newRow("500") << 500 << "" << 0 << false << quint64(31);
        QTest::newRow("no time-out") << 200 << "0" << 300 << false << quint64(21);
        QTest::newRow("time-out not a number") << 200 << "soon" << 300 << false << quint64(21);
        QTest::newRow("time-out not reached") << 200 << "4000" << 100 << false << quint64(21);
        QTest::newRow("short time-out") << 200 << "100" << 0 << true << quint64(31);
    }

    void outcomes()
    {
        QFETCH(int, status);
        QFETCH(QString, timeout);
        QFETCH(int, delay);
        QFETCH(bool, silent);
        QFETCH(quint64, node);
        HttpPeer peer;
        QVERIFY(peer.start());
        HttpAnswer answer;
        answer.status = status;
        answer.delayMs = delay;
        answer.silent = silent;
        answer.body = "answer";
        peer.setDefaultAnswer(answer);
        ActionsEngine e;
        QVERIFY(e.ok);
        Request r;
        r.timeout = timeout;
        QVERIFY(e.engine().tree().addFile(build(peer, r)));
        QSignalSpy ran(e.testDevice(), SIGNAL(commandTriggered(quint64, QString)));
        e.run(QStringLiteral("go"));
        QVERIFY(ran.wait(5000));
        QCOMPARE(ran.size(), 1);
        QCOMPARE(ran.first().at(0).toULongLong(), node);
    }

    void redirectNotFollowed()
    {
        HttpPeer peer;
        QVERIFY(peer.start());
        HttpAnswer redirect;
        redirect.status = 302;
        redirect.reason = "Found";
        redirect.headers << qMakePair(
            QByteArray("Location"), peer.url(QStringLiteral("/elsewhere")).toLatin1());
        peer.enqueue(redirect);
        ActionsEngine e;
        QVERIFY(e.ok);
        QVERIFY(e.engine().tree().addFile(build(peer, Request())));
        QSignalSpy ran(e.testDevice(), SIGNAL(commandTriggered(quint64, QString)));
        e.run(QStringLiteral("go"));
        QVERIFY(ran.wait(5000));
        QCOMPARE(ran.first().at(0).toULongLong(), quint64(31));
        QCOMPARE(peer.requests().size(), 1);
    }

    // A method text other than "GET" or "POST" sends nothing: the next node's request is the only one.
    void unknownMethodSendsNothing()
    {
        HttpPeer peer;
        QVERIFY(peer.start());
        ActionsEngine e;
        QVERIFY(e.ok);
        Request r;
        r.method = QStringLiteral("get");
        auto file = build(peer, r, 2);
        for (const BaseNodePtr& child : file->childNodes().first()->childNodes())
            if (child->id() == 12)
                child.staticCast<CommandNode>()->action()->setiValue3(QStringLiteral("GET"));
        QVERIFY(e.engine().tree().addFile(file));
        QSignalSpy ran(e.testDevice(), SIGNAL(commandTriggered(quint64, QString)));
        e.run(QStringLiteral("go"));
        QVERIFY(ran.wait(5000));
        QCOMPARE(peer.requests().size(), 1);
        QCOMPARE(peer.requests().first().target, QByteArray("/path?q=1"));
    }

    void twoRequestsCompleteOnceEach()
    {
        HttpPeer peer;
        QVERIFY(peer.start());
        HttpAnswer slow;
        slow.delayMs = 200;
        peer.enqueue(slow);
        HttpAnswer failed;
        failed.status = 500;
        peer.enqueue(failed);
        ActionsEngine e;
        QVERIFY(e.ok);
        QVERIFY(e.engine().tree().addFile(build(peer, Request(), 2)));
        QSignalSpy ran(e.testDevice(), SIGNAL(commandTriggered(quint64, QString)));
        e.run(QStringLiteral("go"));
        QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 2, 5000);
        // The failed one answers first.
        QCOMPARE(ran.at(0).at(0).toULongLong(), quint64(31));
        QCOMPARE(ran.at(1).at(0).toULongLong(), quint64(21));
        QCOMPARE(peer.requests().size(), 2);
    }

    void missingNodeLogged()
    {
        HttpPeer peer;
        QVERIFY(peer.start());
        ActionsEngine e;
        QVERIFY(e.ok);
        QVERIFY(e.engine().tree().addFile(build(peer, Request(), 1, 99)));
        QSignalSpy logged(e.f->engine.get(), &Engine::logSent);
        e.run(QStringLiteral("go"));
        QTRY_VERIFY_WITH_TIMEOUT(!logged.isEmpty(), 5000);
        QCOMPARE(logged.first().at(0).toInt(), int(IZandor6::Error));
        QCOMPARE(logged.first().at(1).toString(), QStringLiteral("HTTPAction"));
        QCOMPARE(logged.first().at(2).toString(), QStringLiteral("Could not find error node"));
        QCOMPARE(logged.first().at(4).toULongLong(), quint64(11));
    }

    // The device drops its actions while the answer is on its way: the answer touches nothing.
    void requestOutlivesActions()
    {
        HttpPeer peer;
        QVERIFY(peer.start());
        HttpAnswer slow;
        slow.delayMs = 100;
        peer.setDefaultAnswer(slow);
        ActionsEngine e;
        QVERIFY(e.ok);
        QVERIFY(e.engine().tree().addFile(build(peer, Request())));
        QSignalSpy ran(e.testDevice(), SIGNAL(commandTriggered(quint64, QString)));
        DebugLines debug;
        e.run(QStringLiteral("go"));
        QVERIFY(peer.waitForRequests(1));
        auto device = e.engine().pluginManager()->device(ActionsId, true);
        QVERIFY(device);
        device->deinit();
        QTRY_COMPARE_WITH_TIMEOUT(debug.count(QStringLiteral("HTTPHandler::finished")), 1, 5000);
        QVERIFY(ran.isEmpty());
    }
};

QTEST_MAIN(TstHttpAction)
#include "tst_httpaction.moc"
