/*
 * Checks ClassicTunelinkZone by calling its setters and commands and comparing the exact lines
 * that reach a scripted peer, and by feeding it variables and reading back the values and signals.
 * init connects a fixture and announces one zone, number 7 named Living Room, which zone() then
 * returns; cleanup deletes the fixture. Because lines arrive in order, a call that must send
 * nothing is proved by the next line taken being that of a later call.
 */
#include "recordwriter.h"
#include "serverfixture.h"

#include <cmath>

class TestClassicTunelinkZone : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void volume();
    void muteAndActivate();
    void volumeWhileDownIsStored();
    void trackPercentSent_data();
    void trackPercentSent();
    void trackPercent_data();
    void trackPercent();
    void transport();
    void playAndAddItems();
    void playAndAddPages();
    void coverUrl();
    void nameSignal();

private:
    ClassicTunelinkZone* zone() const { return m_f->zone(0); }
    ServerFixture* m_f = nullptr;
};

void TestClassicTunelinkZone::init()
{
    m_f = new ServerFixture;
    QVERIFY(m_f->open());
    // The CFG ZONE line has to come before the first zone() call, as it brings the zone into
    // being. Both its parts return in the requests: the name in volume and mute lines, the number
    // in activate.
    QVERIFY(m_f->script("MVPI Ready 2.5.0.0\nCFG ZONE 7 \"Living Room\"\n"));
    QVERIFY(zone());
}

void TestClassicTunelinkZone::cleanup()
{
    delete m_f;
}

void TestClassicTunelinkZone::volume()
{
    QSignalSpy changed(zone(), &ITLZone::volumeChanged);
    // Clamped to 100 before it is sent, stored and signalled, so the three agree.
    zone()->setVolume(150);
    QCOMPARE(m_f->peer.takeLine(), QByteArray("S \"MP['Living Room'].Volume\" \"100\"\n"));
    QCOMPARE(zone()->volume(), 100);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 100);
    // Already at 100, so nothing is sent: the next line taken is the one for -4, clamped to 0.
    zone()->setVolume(100);
    zone()->setVolume(-4);
    QCOMPARE(m_f->peer.takeLine(), QByteArray("S \"MP['Living Room'].Volume\" \"0\"\n"));
    QCOMPARE(changed.count(), 2);
}

void TestClassicTunelinkZone::muteAndActivate()
{
    QSignalSpy muted(zone(), &ITLZone::mutedChanged);
    // A new zone is not muted, so this call changes nothing and the first line taken below is the
    // one with state 1.
    zone()->setMuted(false);
    zone()->setMuted(true);
    zone()->activate();
    QCOMPARE(m_f->peer.takeLine(), QByteArray("S \"MP['Living Room'].MuteState\" \"1\"\n"));
    QCOMPARE(m_f->peer.takeLine(), QByteArray("CFG ZONE \"7\"\n"));
    QCOMPARE(muted.count(), 1);
    zone()->setMuted(false);
    QCOMPARE(m_f->peer.takeLine(), QByteArray("S \"MP['Living Room'].MuteState\" \"0\"\n"));
}

void TestClassicTunelinkZone::volumeWhileDownIsStored()
{
    // Looked up before the connection goes down. Should the zone be destroyed on the way, the
    // QPointer would turn null instead of dangling.
    QPointer<ClassicTunelinkZone> kept = zone();
    m_f->server.disconnect();
    QCOMPARE(m_f->peer.takeLine(), QByteArray("close\n"));
    QTRY_VERIFY(!m_f->server.isConnected());
    QSignalSpy changed(kept.data(), &ITLZone::volumeChanged);
    // With no connection the value is still stored and signalled, although it cannot be sent.
    kept->setVolume(40);
    QCOMPARE(kept->volume(), 40);
    QCOMPARE(changed.count(), 1);
}

void TestClassicTunelinkZone::trackPercentSent_data()
{
    QTest::addColumn<double>("percent");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("below") << -5.0 << QByteArray("S MP.TrackPositionPercentage 0\n");
    QTest::newRow("above") << 250.0 << QByteArray("S MP.TrackPositionPercentage 100\n");
    QTest::newRow("fraction") << 37.5 << QByteArray("S MP.TrackPositionPercentage 37.5\n");
    // Comparisons with NaN are false, so it can slip through a clamp made of plain less-than
    // tests; here it has to come out as 0.
    QTest::newRow("not a number") << std::nan("") << QByteArray("S MP.TrackPositionPercentage 0\n");
}

void TestClassicTunelinkZone::trackPercentSent()
{
    QFETCH(double, percent);
    QFETCH(QByteArray, line);
    QSignalSpy position(zone(), &ITLZone::currentPositionChanged);
    zone()->setCurrentTrackPercent(percent);
    QCOMPARE(m_f->peer.takeLine(), line);
    // Sending a percentage does not move the zone's own position. That changes when the peer
    // reports MP.TrackPosition, as trackPercent shows.
    QCOMPARE(position.count(), 0);
}

void TestClassicTunelinkZone::trackPercent_data()
{
    QTest::addColumn<QByteArray>("variables");
    QTest::addColumn<double>("percent");
    // 15 of 60 seconds make 25 percent. In the other rows the length or the position is missing,
    // zero or unreadable, and the result has to be 0 rather than a division by zero.
    QTest::newRow("quarter") << QByteArray("V MP.TrackLength 01:00\nV MP.TrackPosition 00:15\n") << 25.0;
    QTest::newRow("no length") << QByteArray("V MP.TrackPosition 00:15\n") << 0.0;
    QTest::newRow("zero length") << QByteArray("V MP.TrackLength 00:00\nV MP.TrackPosition 00:15\n") << 0.0;
    QTest::newRow("bad length") << QByteArray("V MP.TrackLength soon\nV MP.TrackPosition 00:15\n") << 0.0;
    QTest::newRow("no position") << QByteArray("V MP.TrackLength 01:00\n") << 0.0;
}

void TestClassicTunelinkZone::trackPercent()
{
    QFETCH(QByteArray, variables);
    QFETCH(double, percent);
    QSignalSpy position(zone(), &ITLZone::currentPositionChanged);
    QVERIFY(m_f->script(variables));
    QVERIFY(std::isfinite(zone()->currentTrackPercent()));
    QCOMPARE(zone()->currentTrackPercent(), percent);
    // Just the position announces a change: the row that sets nothing but the length expects no
    // signal.
    QCOMPARE(position.count(), variables.contains("Position") ? 1 : 0);
    // QML reads the percentage through the property, announced with the position.
    const QMetaProperty property
        = zone()->metaObject()->property(zone()->metaObject()->indexOfProperty("currentTrackPercent"));
    QCOMPARE(property.notifySignal().name(), QByteArray("currentPositionChanged"));
    QCOMPARE(property.read(zone()).toDouble(), percent);
}

void TestClassicTunelinkZone::transport()
{
    zone()->play();
    zone()->pause();
    zone()->stop();
    zone()->next();
    zone()->previous();
    // The five lines have 7, 8, 7, 7 and 7 bytes, 36 in all, so one take covers them and checks
    // their order too.
    QCOMPARE(m_f->peer.take(36), QByteArray("X PLAY\nX PAUSE\nX STOP\nX NEXT\nX PREV\n"));
}

void TestClassicTunelinkZone::playAndAddItems()
{
    ClassicTunelinkItem container;
    container.setPath(QStringLiteral("\\Jazz"));
    container.setIndex(3);
    ClassicTunelinkItem file;
    file.setPath(QStringLiteral("\\Jazz\\Blue"));
    file.setIndex(5);
    file.setIsFile(true);
    struct Foreign : ITLItem {
        QString coverUrl() const override { return QString(); }
        int subCount() const override { return 0; }
    } foreign;
    // For a container play sends -1 and leaves its index of 3 out, while add sends the 3. A file
    // sends its own index, 5, both ways.
    zone()->play(&container);
    zone()->play(&file);
    zone()->add(&container);
    zone()->add(&file);
    // Null and foreign items must be ignored. The stop that follows is the marker: its line has to
    // come right after the four valid ones.
    zone()->play(nullptr);
    zone()->add(nullptr);
    zone()->play(&foreign);
    zone()->add(&foreign);
    zone()->stop();
    QCOMPARE(m_f->peer.takeLine(), QByteArray("LX PLAY \"\\Jazz\" -1\n"));
    QCOMPARE(m_f->peer.takeLine(), QByteArray("LX PLAY \"\\Jazz\\Blue\" 5\n"));
    QCOMPARE(m_f->peer.takeLine(), QByteArray("LX ADD \"\\Jazz\" 3\n"));
    QCOMPARE(m_f->peer.takeLine(), QByteArray("LX ADD \"\\Jazz\\Blue\" 5\n"));
    QCOMPARE(m_f->peer.takeLine(), QByteArray("X STOP\n"));
}

void TestClassicTunelinkZone::playAndAddPages()
{
    auto* page = static_cast<ClassicTunelinkPage*>(m_f->server.page());
    ClassicTunelinkItem jazz;
    jazz.setName(QStringLiteral("Jazz"));
    // Jazz is loaded without going through the root first, so the page's path is Jazz, with no
    // leading backslash.
    page->loadItems(&jazz);
    QCOMPARE(m_f->peer.takeLine(), QByteArray("GAC+ \"Jazz\" \"\" \"ItemImageSize=N\"\n"));
    QSignalSpy results(m_f->server.client(), &Nortavex::TunelinkClient::gacItem);
    // An empty answer completes the request; playAll and addAll need no items, as they send the
    // page's path with -1.
    m_f->peer.send("GAC+ INIT\n" + TunelinkTest::gacHeader(0, false, false, 0, {}, 0, 0).bytes());
    QVERIFY(results.wait());
    zone()->playAll(page);
    zone()->addAll(page);
    zone()->playAll(nullptr);
    zone()->addAll(nullptr);
    zone()->stop();
    QCOMPARE(m_f->peer.takeLine(), QByteArray("LX PLAY \"Jazz\" -1\n"));
    QCOMPARE(m_f->peer.takeLine(), QByteArray("LX ADD \"Jazz\" -1\n"));
    QCOMPARE(m_f->peer.takeLine(), QByteArray("X STOP\n"));
}

void TestClassicTunelinkZone::coverUrl()
{
    QSignalSpy changed(zone(), &ITLZone::currentCoverUrlChanged);
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    zone()->setCoverImage(picture);
    const QString first = zone()->currentCoverUrl();
    QVERIFY(first.startsWith(QStringLiteral("image://classictunelink/")));
    // The same picture still has to give a new URL. QML caches images by URL, so an unchanged one
    // could leave the old cover on screen.
    zone()->setCoverImage(picture);
    QVERIFY(zone()->currentCoverUrl() != first);
    zone()->setCoverImage(QImage());
    QVERIFY(zone()->currentCoverUrl().isEmpty());
    QCOMPARE(changed.count(), 3);
}

void TestClassicTunelinkZone::nameSignal()
{
    QSignalSpy changed(zone(), &ITLZone::nameChanged);
    // The zone has carried this name since init, so just the change to Den is signalled.
    zone()->setName(QStringLiteral("Living Room"));
    zone()->setName(QStringLiteral("Den"));
    QCOMPARE(changed.count(), 1);
    ClassicTunelinkItem item;
    QSignalSpy itemName(&item, &ITLItem::nameChanged);
    QSignalSpy itemFile(&item, &ITLItem::isFileChanged);
    QSignalSpy itemSub(&item, &ITLItem::subCountchanged);
    // The second round repeats the values, and each of the three signals must have fired once.
    for (int i = 0; i < 2; ++i) {
        item.setName(QStringLiteral("x"));
        item.setIsFile(true);
        item.setSubCount(2);
    }
    QCOMPARE(itemName.count(), 1);
    QCOMPARE(itemFile.count(), 1);
    QCOMPARE(itemSub.count(), 1);
    item.setName(QStringLiteral("x"));
    item.setIsFile(true);
    QCOMPARE(itemName.count(), 1);
}

QTEST_GUILESS_MAIN(TestClassicTunelinkZone)
#include "tst_classictunelinkzone.moc"
