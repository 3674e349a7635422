/*
 * Runs the factory inside a real QML engine against a local peer, from creating the object to
 * reading a cover picture. Data goes in as protocol lines sent by the peer and comes out as
 * properties of the QML root object, whose bindings follow the first server and its first zone. In
 * the other direction, calls and property writes made in QML are checked as lines arriving at the
 * peer. The steps build on each other, so their order matters.
 */
#include "classictunelinkfactory.h"
#include "classictunelinkimageprovider.h"
#include "mediaserverpeer.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QtTest>

// A QML host's first steps: create the factory from QML, register its image provider, add a
// server by address, connect it and bind to a zone's properties.
class TestQmlSmoke : public QObject
{
    Q_OBJECT
private slots:
    void zoneThroughQml();
};

void TestQmlSmoke::zoneThroughQml()
{
    // Declared first and therefore destroyed last, after the peer, the engine and the factory.
    TestDefaults defaults;
    MediaServerPeer peer;
    // The type must be registered before the component is created, or the import in the QML text
    // cannot be resolved.
    qmlRegisterType<ClassicTunelinkFactory>("Tunelink.Smoke", 1, 0, "TunelinkFactory");

    QQmlEngine engine;
    engine.rootContext()->setContextProperty(
        QStringLiteral("serverUrl"), QStringLiteral("tlc://127.0.0.1:%1").arg(peer.port()));
    QQmlComponent component(&engine);
    // There is no server yet when the bindings are first evaluated, so each one falls back to
    // null, false, an empty string or -1. A volume or percentage of -1 thus means that no zone has
    // arrived.
    component.setData("import Tunelink.Smoke 1.0\n"
                      "TunelinkFactory {\n"
                      "    property var server: tunelinks.length > 0 ? tunelinks[0] : null\n"
                      "    property var zone: server && server.zones.length > 0 ? server.zones[0] : null\n"
                      "    property bool connected: server ? server.isConnected : false\n"
                      "    property string zoneName: zone ? zone.name : \"\"\n"
                      "    property int volume: zone ? zone.volume : -1\n"
                      "    property string track: zone ? zone.currentTrack : \"\"\n"
                      "    property real percent: zone ? zone.currentTrackPercent : -1\n"
                      "    property string cover: zone ? zone.currentCoverUrl : \"\"\n"
                      "}\n",
        QUrl(QStringLiteral("qrc:/smoke.qml")));
    QScopedPointer<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto* factory = qobject_cast<ClassicTunelinkFactory*>(root.data());
    QVERIFY(factory);
    // The engine takes ownership of the provider. It is destroyed after the factory here, since
    // the root object is declared later than the engine.
    engine.addImageProvider(QStringLiteral("classictunelink"), factory->imageProvider());
    // Relies on the server binding being updated while add() is still running, as server.connect()
    // follows in the same expression. If add() returned false, connect() would be skipped without
    // an error and the wait for a connection below would fail.
    QQmlExpression start(
        engine.rootContext(), root.data(), QStringLiteral("add(serverUrl) && server.connect()"));
    start.evaluate();
    QVERIFY2(!start.hasError(), qPrintable(start.error().toString()));

    QVERIFY(peer.waitForConnection());
    QCOMPARE(peer.takeLine(), QByteArray("MVPI S 2.0.0.0 1\n"));
    QCOMPARE(peer.takeLine(), QByteArray("CFG CHARACTER_ENCODING UTF8\n"));
    QTRY_VERIFY(root->property("connected").toBool());
    QImage source(2, 2, QImage::Format_RGB32);
    source.fill(Qt::white);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    source.save(&buffer, "JPG");
    // The VI line ends with the number of picture bytes, which follow raw after the line feed. The
    // position of 10 seconds in a track of 40 gives the 25 percent expected below.
    peer.send("CFG ZONE 1 \"Living Room\"\nV MP.Volume 35\nV MP.Track \"So What\"\n"
              "V MP.TrackLength 00:40\nV MP.TrackPosition 00:10\n"
              "VI MP.PlayingNowCover jpg "
        + QByteArray::number(jpeg.size()) + "\n" + jpeg);
    QTRY_COMPARE(root->property("zoneName").toString(), QStringLiteral("Living Room"));
    QTRY_COMPARE(root->property("volume").toInt(), 35);
    QTRY_COMPARE(root->property("track").toString(), QStringLiteral("So What"));
    QTRY_COMPARE(root->property("percent").toDouble(), 25.0);
    QTRY_VERIFY(root->property("cover").toString().startsWith(QStringLiteral("image://classictunelink/")));

    // The engine resolves the cover through the registered provider.
    const QString id = root->property("cover").toString().mid(24);
    auto* provider
        = static_cast<ClassicTunelinkImageProvider*>(engine.imageProvider(QStringLiteral("classictunelink")));
    QSize size;
    QCOMPARE(provider->requestImage(id, &size, QSize()).size(), QSize(2, 2));

    // The reported volume goes back to the server as stated; a write from QML becomes a line too.
    QCOMPARE(peer.takeLine(), QByteArray("S \"MP['Living Room'].Volume\" \"35\"\n"));
    QQmlExpression expression(engine.rootContext(), root.data(), QStringLiteral("zone.volume = 60"));
    expression.evaluate();
    QVERIFY(!expression.hasError());
    QCOMPARE(peer.takeLine(), QByteArray("S \"MP['Living Room'].Volume\" \"60\"\n"));
}

// Makes a GUI application where Qt's GUI module is linked, while the other tests here run with a
// core application.
QTEST_MAIN(TestQmlSmoke)
#include "tst_qmlsmoke.moc"
