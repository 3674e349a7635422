// The Lua library network in the engine against a loopback peer: the argument table of get and
// post, the callbacks, and the library's life with its device and the Lua state.

#include "httpfixture.h"

#include "shared/pluginmanager.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace ActionsFixture;
using namespace HttpFixture;
using ZandorTest::HttpAnswer;
using ZandorTest::HttpPeer;

namespace
{

const char* const Callback = "function(ok, status, body) result = { ok, status, body } end";

// A request made by the test itself: whatever the peer received before it came from the library.
void sendMarker(const HttpPeer& peer)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(peer.url(QStringLiteral("/marker")))));
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(5000));
    delete reply;
}

} // namespace

class TstNetworkLibrary : public QObject
{
    Q_OBJECT

private slots:
    void arguments_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("callback");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QByteArray>("body");
        const QList<QByteArray> none;
        QTest::newRow("url only") << "network.get(URL)" << false << QByteArray("GET") << QByteArray() << none
                                  << QByteArray();
        QTest::newRow("user and password") << "network.get(URL, CB, 'u', 'p')" << true << QByteArray("GET")
                                           << QByteArray("Basic dTpw") << none << QByteArray();
        QTest::newRow("time-out, user, password, headers")
            << "network.get(URL, CB, 4000, 'u', '', { ' X-A :  1 ', 'bad', ':skip', 5, {}, 'X-N: 7' })"
            << true << QByteArray("GET") << QByteArray("Basic dTo=")
            << QList<QByteArray> { "X-A", "1", "X-N", "7" } << QByteArray();
        QTest::newRow("header replaces authorization")
            << "network.get(URL, CB, 'u', 'p', { 'Authorization: Bearer t' })" << true << QByteArray("GET")
            << QByteArray("Bearer t") << none << QByteArray();
        QTest::newRow("no callback, time-out")
            << "network.get(URL, nil, 4000, 'u', 'p')" << false << QByteArray("GET")
            << QByteArray("Basic dTpw") << none << QByteArray();
        QTest::newRow("not a function at the callback place")
            << "network.get(URL, 'x', 'u', 'p')" << false << QByteArray("GET") << QByteArray("Basic dTpw")
            << none << QByteArray();
        QTest::newRow("post with zero bytes")
            << "network.post(URL, 'a\\0b', 'application/octet-stream', CB, 'u', 'p', { 'X-A: 2' })" << true
            << QByteArray("POST") << QByteArray("Basic dTpw") << QList<QByteArray> { "X-A", "2" }
            << QByteArray("a\0b", 3);
    }

    void arguments()
    {
        QFETCH(QString, call);
        QFETCH(bool, callback);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, authorization);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QByteArray, body);
        HttpPeer peer;
        QVERIFY(peer.start());
        HttpAnswer answer;
        answer.status = 200;
        answer.body = QByteArray("x\0y", 3);
        peer.setDefaultAnswer(answer);
        ActionsEngine e;
        QVERIFY(e.ok);
        const QString code
            = QStringLiteral("URL = '%1'\nCB = %2\n").arg(peer.url(QStringLiteral("/lua")), Callback) + call;
        QCOMPARE(runLua(e.engine(), code), QString());
        QVERIFY(peer.waitForRequests(1));
        const auto request = peer.requests().first();
        QCOMPARE(request.method, method);
        QCOMPARE(request.target, QByteArray("/lua"));
        QCOMPARE(request.header("Authorization"), authorization);
        for (int i = 0; i + 1 < headers.size(); i += 2)
            QCOMPARE(request.header(headers.at(i)), headers.at(i + 1));
        QVERIFY(!request.raw.contains("bad"));
        QVERIFY(!request.raw.contains("skip"));
        QCOMPARE(request.body, body);
        if (method == "POST")
            QCOMPARE(request.header("Content-Type"), QByteArray("application/octet-stream"));
        if (callback) {
            QTRY_COMPARE_WITH_TIMEOUT(luaGlobal(e.engine(), "result ~= nil"), QByteArray("true"), 5000);
            QCOMPARE(luaGlobal(e.engine(), "result[1]"), QByteArray("true"));
            QCOMPARE(luaGlobal(e.engine(), "result[2]"), QByteArray("200"));
            QCOMPARE(luaGlobal(e.engine(), "result[3]"), QByteArray("x\0y", 3));
        }
        auto lua = e.engine().getLua(QStringLiteral("test"));
        QCOMPARE(lua_gettop(lua->state()), 0);
    }

    void failedRequestCallsBack()
    {
        ActionsEngine e;
        QVERIFY(e.ok);
        // Nothing listens on port 1 of the loopback.
        QCOMPARE(runLua(e.engine(), QStringLiteral("network.get('http://127.0.0.1:1/', %1)").arg(Callback)),
            QString());
        QTRY_COMPARE_WITH_TIMEOUT(luaGlobal(e.engine(), "result ~= nil"), QByteArray("true"), 5000);
        QCOMPARE(luaGlobal(e.engine(), "result[1]"), QByteArray("false"));
        QCOMPARE(luaGlobal(e.engine(), "result[2]"), QByteArray("0"));
    }

    void failingCallbackDoesNotStopOthers()
    {
        HttpPeer peer;
        QVERIFY(peer.start());
        ActionsEngine e;
        QVERIFY(e.ok);
        DebugLines debug;
        QCOMPARE(runLua(e.engine(),
                     QStringLiteral("network.get('%1', function() error('first fails') end)\n"
                                    "network.get('%1', function(ok) second = ok end)")
                         .arg(peer.url())),
            QString());
        QTRY_COMPARE_WITH_TIMEOUT(luaGlobal(e.engine(), "second"), QByteArray("true"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(debug.count(QStringLiteral("http_callback / error ")), 1, 5000);
        QVERIFY(
            debug.lines().filter(QStringLiteral("http_callback / error ")).first().contains("first fails"));
    }

    // Only the back end registers the library, once across init, deinit and init; after deinit the
    // global is gone and a saved function does nothing.
    void lifeWithTheDevice()
    {
        HttpPeer peer;
        QVERIFY(peer.start());
        ActionsEngine e;
        QVERIFY(e.ok);
        QCOMPARE(luaGlobal(e.engine(), "type(network)"), QByteArray("table"));
        QCOMPARE(runLua(e.engine(), QStringLiteral("saved = network.get")), QString());
        auto device = e.engine().pluginManager()->device(ActionsId, true);
        QVERIFY(device);
        device->deinit();
        QCOMPARE(luaGlobal(e.engine(), "network"), QByteArray("nil"));
        QCOMPARE(runLua(e.engine(), QStringLiteral("saved('%1')").arg(peer.url(QStringLiteral("/saved")))),
            QString());
        QVERIFY(device->init(&e.engine()));
        QCOMPARE(luaGlobal(e.engine(), "type(network)"), QByteArray("table"));
        // A fresh state calls the binder once more, not twice.
        QVERIFY(e.engine().resetLua());
        QCOMPARE(
            runLua(e.engine(), QStringLiteral("network.get('%1')").arg(peer.url(QStringLiteral("/again")))),
            QString());
        QVERIFY(peer.waitForRequests(1));
        sendMarker(peer);
        QCOMPARE(peer.requests().size(), 2);
        QCOMPARE(peer.requests().at(0).target, QByteArray("/again"));
    }

    void deviceDisabled()
    {
        HttpPeer peer;
        QVERIFY(peer.start());
        ActionsEngine e;
        QVERIFY(e.ok);
        QCOMPARE(runLua(e.engine(), QStringLiteral("saved = network.get")), QString());
        QVERIFY(e.engine().pluginManager()->enableDevice(ActionsId, false));
        QCOMPARE(luaGlobal(e.engine(), "network"), QByteArray("nil"));
        QCOMPARE(runLua(e.engine(), QStringLiteral("saved('%1')").arg(peer.url(QStringLiteral("/saved")))),
            QString());
        sendMarker(peer);
        QCOMPARE(peer.requests().size(), 1);
        QCOMPARE(peer.requests().first().target, QByteArray("/marker"));
    }

    // A completion after the state was reset drops its reference uncalled.
    void completionAfterReset()
    {
        HttpPeer peer;
        QVERIFY(peer.start());
        HttpAnswer slow;
        slow.delayMs = 100;
        peer.setDefaultAnswer(slow);
        ActionsEngine e;
        QVERIFY(e.ok);
        DebugLines debug;
        QCOMPARE(
            runLua(e.engine(), QStringLiteral("network.get('%1', %2)").arg(peer.url(), Callback)), QString());
        QVERIFY(peer.waitForRequests(1));
        QVERIFY(e.engine().resetLua());
        QTRY_COMPARE_WITH_TIMEOUT(debug.count(QStringLiteral("HTTPHandler::finished")), 1, 5000);
        QCOMPARE(
            debug.count(QStringLiteral("http_callback / the Lua state that made the request is gone")), 1);
        QCOMPARE(luaGlobal(e.engine(), "result"), QByteArray("nil"));
    }
};

QTEST_MAIN(TstNetworkLibrary)
#include "tst_networklibrary.moc"
