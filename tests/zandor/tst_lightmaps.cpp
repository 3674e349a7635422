#include "geolocationpicker.h"
#include "lightmaps.h"
#include "mappeer.h"
#include "slippymap.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// The tile map and the location picker against a tile server on 127.0.0.1.
class tst_LightMaps : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void tileArithmetic_data();
    void tileArithmetic();
    void cornerOfATile();
    void spiralOrder();
    void zoomLimits();
    void dragThreshold();
    void arrowKeys_data();
    void arrowKeys();
    void failingTileIsRetriedWithPauses();
    void viewChangeAbortsWithoutRetry();
    void farTilesAreDropped();
    void diskCacheServesASecondMap();

    void pickerReturnsTheUntouchedPosition_data();
    void pickerReturnsTheUntouchedPosition();
    void pickerZoomButtons_data();
    void pickerZoomButtons();
    void pickerFollowsDragging();

private:
    std::unique_ptr<LightMaps> makeMap(int width, int height);
    MapServices services() const { return { m_peer->url(QStringLiteral("")), QString(), QString() }; }

    std::unique_ptr<MapPeer> m_peer;
};

void tst_LightMaps::initTestCase()
{
    // The disk cache goes to a folder of the test's own.
    QStandardPaths::setTestModeEnabled(true);
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).removeRecursively();
}

void tst_LightMaps::init()
{
    // A new server (new port, so new addresses) per test: nothing is served from an earlier cache.
    m_peer = std::make_unique<MapPeer>();
    QVERIFY(m_peer->start());
}

std::unique_ptr<LightMaps> tst_LightMaps::makeMap(int width, int height)
{
    auto map = std::make_unique<LightMaps>();
    map->setServices(services());
    map->resize(width, height);
    map->show();
    return map;
}

void tst_LightMaps::tileArithmetic_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QPointF>("tile");

    QTest::newRow("origin, zoom 15") << 0.0 << 0.0 << 15 << QPointF(16384, 16384);
    QTest::newRow("zoom 0") << 0.0 << 0.0 << 0 << QPointF(0.5, 0.5);
    QTest::newRow("date line west") << 0.0 << -180.0 << 3 << QPointF(0, 4);
    QTest::newRow("north-east") << 85.0511287798066 << 180.0 << 2 << QPointF(4, 0);
}

void tst_LightMaps::tileArithmetic()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(int, zoom);
    QFETCH(QPointF, tile);

    const QPointF found = coordinateToTile(latitude, longitude, zoom);
    QVERIFY2(qAbs(found.x() - tile.x()) < 1e-9 && qAbs(found.y() - tile.y()) < 1e-9,
        qPrintable(QStringLiteral("%1 %2").arg(found.x(), 0, 'g', 17).arg(found.y(), 0, 'g', 17)));
    QVERIFY(qAbs(tileXToLongitude(found.x(), zoom) - longitude) < 1e-9);
    QVERIFY(qAbs(tileYToLatitude(found.y(), zoom) - latitude) < 1e-9);
}

void tst_LightMaps::cornerOfATile()
{
    auto map = makeMap(400, 300);
    QSignalSpy updated(map.get(), &LightMaps::updated);
    QSignalSpy latitudes(map.get(), &LightMaps::latitudeChanged);
    QSignalSpy zooms(map.get(), &LightMaps::zoomChanged);
    // The first centre setter positions the map although it asks for the initial values.
    map->setPositionAndZoom(15, 0, 0);
    QCOMPARE(latitudes.count(), 1);
    QCOMPARE(zooms.count(), 1);
    QVERIFY(updated.count() >= 1);

    QCOMPARE(map->map()->offset(), QPoint(-56, -106));
    QCOMPARE(map->map()->tileRect(), QRect(QPoint(16383, 16383), QPoint(16384, 16384)));
    QVERIFY(m_peer->waitForRequests(4));
    const QStringList paths = m_peer->tileRequests();
    QCOMPARE(paths.first(), MapPeer::tilePath(15, 16384, 16384));
    QCOMPARE(m_peer->requests().first().header("User-Agent"), QByteArray("Zandor6/6.0.0.94"));
    QTRY_VERIFY(map->map()->holdsTile(QPoint(16383, 16383)));

    // What is painted: each tile in its box, the centre tile's corner in the view's middle.
    QTRY_VERIFY(map->map()->holdsTile(QPoint(16384, 16384)));
    const QImage shot = map->grab().toImage();
    QCOMPARE(shot.pixelColor(200, 150), MapPeer::tileColour(15, 16384, 16384));
    QCOMPARE(shot.pixelColor(199, 149), MapPeer::tileColour(15, 16383, 16383));
    QCOMPARE(shot.pixelColor(199, 150), MapPeer::tileColour(15, 16383, 16384));
}

void tst_LightMaps::spiralOrder()
{
    // A view of 600 x 400 around the middle of a tile is covered by 3 x 3 tiles.
    auto map = makeMap(600, 400);
    const int cx = 9000;
    const int cy = 12000;
    map->setPositionAndZoom(15, tileYToLatitude(cy + 0.5, 15), tileXToLongitude(cx + 0.5, 15));
    QCOMPARE(map->map()->tileRect(), QRect(QPoint(cx - 1, cy - 1), QPoint(cx + 1, cy + 1)));
    QVERIFY(m_peer->waitForRequests(9));
    const QList<QPoint> order { { 0, 0 }, { -1, 0 }, { -1, 1 }, { 0, 1 }, { 1, 1 }, { 1, 0 }, { 1, -1 },
        { 0, -1 }, { -1, -1 } };
    QStringList expected;
    for (const QPoint& step : order)
        expected << MapPeer::tilePath(15, cx + step.x(), cy + step.y());
    QCOMPARE(m_peer->tileRequests(), expected);
}

void tst_LightMaps::zoomLimits()
{
    auto map = makeMap(400, 300);
    QSignalSpy zooms(map.get(), &LightMaps::zoomChanged);
    // Before any centre setter the zoom is kept but nothing is fetched.
    map->setZoom(12);
    QCOMPARE(zooms.count(), 1);
    QCOMPARE(map->zoom(), 12);
    map->setZoom(19);
    map->setZoom(-1);
    map->setZoom(12);
    QCOMPARE(zooms.count(), 1);
    QCOMPARE(map->zoom(), 12);

    map->setPositionAndZoom(25, 10, 20);
    QCOMPARE(map->zoom(), 18);
    QCOMPARE(zooms.last().first().toInt(), 18);
    QVERIFY(m_peer->waitForRequests(1));
    QVERIFY(m_peer->tileRequests().first().startsWith(QLatin1String("/tiles/1.0.0/map/18/")));
    QCOMPARE(m_peer->requests().size(), m_peer->tileRequests().size());
}

void tst_LightMaps::dragThreshold()
{
    auto map = makeMap(400, 300);
    map->setPositionAndZoom(15, 40.7128, -74.006);
    QSignalSpy begin(map.get(), &LightMaps::dragBegin);
    QSignalSpy end(map.get(), &LightMaps::dragEnd);
    QSignalSpy longitudes(map.get(), &LightMaps::longitudeChanged);
    auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, pos, map->mapToGlobal(pos), button, held, Qt::NoModifier);
        QApplication::sendEvent(map.get(), &event);
    };

    send(QEvent::MouseButtonPress, { 100, 100 }, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, { 105, 109 }, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, { 105, 109 }, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(begin.count(), 0);
    QCOMPARE(end.count(), 0);
    QCOMPARE(map->longitude(), -74.006);

    // Moves without a button held are no drag either.
    send(QEvent::MouseMove, { 300, 300 }, Qt::NoButton, Qt::NoButton);
    QCOMPARE(map->longitude(), -74.006);

    // Dragging 30 pixels to the right moves the centre west by as much.
    send(QEvent::MouseButtonPress, { 100, 100 }, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, { 130, 100 }, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(begin.count(), 1);
    send(QEvent::MouseButtonRelease, { 130, 100 }, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(end.count(), 1);
    const double expected = tileXToLongitude(coordinateToTile(40.7128, -74.006, 15).x() - 30 / 256.0, 15);
    QVERIFY(qAbs(map->longitude() - expected) < 1e-9);
    QVERIFY(qAbs(map->latitude() - 40.7128) < 1e-9);
    // Panning reports through updated() only.
    QCOMPARE(longitudes.count(), 0);
}

void tst_LightMaps::arrowKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QPointF>("tileStep");

    QTest::newRow("left: view goes west") << int(Qt::Key_Left) << QPointF(-20 / 256.0, 0);
    QTest::newRow("right: view goes east") << int(Qt::Key_Right) << QPointF(20 / 256.0, 0);
    QTest::newRow("up: view goes north") << int(Qt::Key_Up) << QPointF(0, -20 / 256.0);
    QTest::newRow("down: view goes south") << int(Qt::Key_Down) << QPointF(0, 20 / 256.0);
}

void tst_LightMaps::arrowKeys()
{
    QFETCH(int, key);
    QFETCH(QPointF, tileStep);

    auto map = makeMap(400, 300);
    map->setPositionAndZoom(10, 51.507351, -0.12776);
    QSignalSpy updated(map.get(), &LightMaps::updated);
    QTest::keyClick(map.get(), Qt::Key(key));
    const QPointF expected = coordinateToTile(51.507351, -0.12776, 10) + tileStep;
    QVERIFY(qAbs(map->longitude() - tileXToLongitude(expected.x(), 10)) < 1e-9);
    QVERIFY(qAbs(map->latitude() - tileYToLatitude(expected.y(), 10)) < 1e-9);
    QVERIFY(updated.count() >= 1);
}

void tst_LightMaps::failingTileIsRetriedWithPauses()
{
    auto map = makeMap(400, 300);
    map->setTiming({ 30, 100 });
    const QString centre = MapPeer::tilePath(15, 16384, 16384);
    m_peer->failing.insert(centre);
    QList<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    connect(m_peer.get(), &MapPeer::requestReceived, this, [&] { arrivals << clock.elapsed(); });
    // Five failed answers, the last one already on its way when the server recovers.
    for (int i = 0; i < 5; ++i)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^SlippyMap::handleData / ")));
    map->setPositionAndZoom(15, 0, 0);

    // The same tile again, after 30, 60, 100 (the longest) ms; nothing else meanwhile.
    QVERIFY(m_peer->waitForRequests(5, 10000));
    m_peer->failing.clear();
    QCOMPARE(m_peer->tileRequests().mid(0, 5), QStringList({ centre, centre, centre, centre, centre }));
    const QList<qint64> pauses { 30, 60, 100, 100 };
    for (int i = 0; i < pauses.size(); ++i)
        QVERIFY2(arrivals.at(i + 1) - arrivals.at(i) >= pauses.at(i),
            qPrintable(QStringLiteral("pause %1: %2 ms").arg(i).arg(arrivals.at(i + 1) - arrivals.at(i))));
    QVERIFY(!map->map()->holdsTile(QPoint(16384, 16384)));

    // Once the server answers again, the tile and then the rest of the view arrive.
    QTRY_VERIFY(map->map()->holdsTile(QPoint(16384, 16384)));
    QTRY_VERIFY(map->map()->holdsTile(QPoint(16383, 16383)));
}

void tst_LightMaps::viewChangeAbortsWithoutRetry()
{
    auto map = makeMap(400, 300);
    m_peer->tileDelayMs = 200;
    map->setPositionAndZoom(15, 0, 0);
    QVERIFY(m_peer->waitForRequests(1));
    // Aborting finishes the reply at once: a debug line from the map here would be the aborted
    // request taken for a failed tile.
    static QStringList mapLines;
    mapLines.clear();
    QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
              if (text.startsWith(QLatin1String("SlippyMap::")))
                  mapLines << text;
          });
    map->setZoom(3);
    m_peer->tileDelayMs = 0;
    QVERIFY(m_peer->waitForRequests(2));
    QCOMPARE(m_peer->tileRequests().at(1), MapPeer::tilePath(3, 4, 4));
    QTRY_VERIFY(map->map()->holdsTile(QPoint(4, 4)));
    qInstallMessageHandler(previous);
    QCOMPARE(mapLines, QStringList());
    QVERIFY(!map->map()->holdsTile(QPoint(16384, 16384)));
    QVERIFY(!m_peer->tileRequests().mid(1).contains(MapPeer::tilePath(15, 16384, 16384)));
}

void tst_LightMaps::farTilesAreDropped()
{
    auto map = makeMap(400, 300);
    map->setPositionAndZoom(15, 0, 0);
    QTRY_VERIFY(map->map()->holdsTile(QPoint(16383, 16383)) && map->map()->holdsTile(QPoint(16384, 16384))
        && map->map()->holdsTile(QPoint(16383, 16384)) && map->map()->holdsTile(QPoint(16384, 16383)));

    // A small move keeps the tiles near the view.
    map->map()->panBy(QPoint(-3 * 256, 0));
    QTRY_VERIFY(map->map()->holdsTile(QPoint(16386, 16383)) && map->map()->holdsTile(QPoint(16387, 16383))
        && map->map()->holdsTile(QPoint(16386, 16384)) && map->map()->holdsTile(QPoint(16387, 16384)));
    QVERIFY(map->map()->holdsTile(QPoint(16383, 16383)));

    // Panning does not abort: a tile asked for before a far move arrives afterwards, is stored and
    // let go at once.
    m_peer->tileDelayMs = 150;
    map->map()->panBy(QPoint(0, -4 * 256));
    QVERIFY(m_peer->waitForRequests(m_peer->requests().size() + 1));
    const QString late = m_peer->tileRequests().last();
    map->map()->panBy(QPoint(-40 * 256, 0));
    m_peer->tileDelayMs = 0;
    QSignalSpy updated(map->map(), &SlippyMap::updated);
    QVERIFY(updated.wait());
    QVERIFY(!map->map()->holdsTile(QPoint(16383, 16383)));
    const QStringList parts = late.split(QLatin1Char('/'));
    const QPoint lateTile(parts.at(5).toInt(), parts.at(6).section(QLatin1Char('.'), 0, 0).toInt());
    QVERIFY(!map->map()->tileRect().adjusted(-5, -5, 5, 5).contains(lateTile));
    QVERIFY(!map->map()->holdsTile(lateTile));
    QTRY_VERIFY(map->map()->holdsTile(QPoint(16427, 16388)));
}

void tst_LightMaps::diskCacheServesASecondMap()
{
    const QList<QPoint> view { { 16383, 16383 }, { 16384, 16383 }, { 16383, 16384 }, { 16384, 16384 } };
    auto allHeld = [&](LightMaps* map) {
        for (const QPoint& tile : view)
            if (!map->map()->holdsTile(tile))
                return false;
        return true;
    };
    {
        auto first = makeMap(400, 300);
        first->setPositionAndZoom(15, 0, 0);
        QTRY_VERIFY(allHeld(first.get()));
    }
    const int asked = m_peer->requests().size();
    QCOMPARE(asked, 4);
    auto second = makeMap(400, 300);
    second->setPositionAndZoom(15, 0, 0);
    QTRY_VERIFY(allHeld(second.get()));
    QCOMPARE(m_peer->requests().size(), asked);
}

void tst_LightMaps::pickerReturnsTheUntouchedPosition_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");

    QTest::newRow("New York") << 40.7128 << -74.006;
    QTest::newRow("empty fields") << 0.0 << 0.0;
}

void tst_LightMaps::pickerReturnsTheUntouchedPosition()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);

    GeoLocationPicker picker;
    picker.setServices(services());
    picker.setPositionAndZoom(15, latitude, longitude);
    QTimer::singleShot(0, &picker, [&] {
        QTRY_VERIFY(!m_peer->tileRequests().isEmpty());
        picker.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Ok)
            ->click();
    });
    QCOMPARE(picker.exec(), int(QDialog::Accepted));
    QCOMPARE(picker.latitude(), latitude);
    QCOMPARE(picker.longitude(), longitude);

    QTimer::singleShot(0, &picker, [&] {
        picker.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Cancel)
            ->click();
    });
    QCOMPARE(picker.exec(), int(QDialog::Rejected));
}

void tst_LightMaps::pickerZoomButtons_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("expected");

    QTest::newRow("in") << 15 << "pushButton" << 16;
    QTest::newRow("in at 18") << 18 << "pushButton" << 18;
    QTest::newRow("out") << 15 << "pushButton_2" << 14;
    QTest::newRow("out at 0") << 0 << "pushButton_2" << 0;
}

void tst_LightMaps::pickerZoomButtons()
{
    QFETCH(int, zoom);
    QFETCH(QString, button);
    QFETCH(int, expected);

    GeoLocationPicker picker;
    picker.setServices(services());
    picker.show();
    picker.setPositionAndZoom(zoom, 47.6062, -122.3321);
    QTest::mouseClick(picker.findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(picker.map()->zoom(), expected);
    // Zooming keeps the centre.
    QCOMPARE(picker.latitude(), 47.6062);
    QCOMPARE(picker.longitude(), -122.3321);
}

void tst_LightMaps::pickerFollowsDragging()
{
    GeoLocationPicker picker;
    picker.setServices(services());
    picker.show();
    picker.setPositionAndZoom(15, 40.7128, -74.006);
    LightMaps* map = picker.map();
    const QPoint from = map->rect().center();
    for (auto step :
        { std::make_tuple(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::MouseButtons(Qt::LeftButton)),
            std::make_tuple(
                QEvent::MouseMove, from + QPoint(0, 50), Qt::NoButton, Qt::MouseButtons(Qt::LeftButton)),
            std::make_tuple(
                QEvent::MouseButtonRelease, from + QPoint(0, 50), Qt::LeftButton, Qt::MouseButtons()) }) {
        QMouseEvent event(std::get<0>(step), std::get<1>(step), map->mapToGlobal(std::get<1>(step)),
            std::get<2>(step), std::get<3>(step), Qt::NoModifier);
        QApplication::sendEvent(map, &event);
    }
    // Dragging down shows what lies north: the picked point moved north.
    QVERIFY(picker.latitude() > 40.7128);
    QCOMPARE(picker.latitude(), map->latitude());
    QCOMPARE(picker.longitude(), map->longitude());
}

QTEST_MAIN(tst_LightMaps)
#include "tst_lightmaps.moc"
