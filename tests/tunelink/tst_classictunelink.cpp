#include "recordwriter.h"
#include "serverfixture.h"

class TestClassicTunelink : public QObject
{
    Q_OBJECT
private slots:
    void url_data();
    void url();
    void defaultImageSize_data();
    void defaultImageSize();
    void zonesFromAnnouncements();
    void variablesReachZones();
    void reportedChangesAreWrittenBack();
    void rootsAndZoneCount();
    void variablesBeforeZonesAreDropped();
    void playingNowCover();
    void disconnectEmptiesZones();
};

void TestClassicTunelink::url_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("url");
    QTest::newRow("no password") << QString() << QStringLiteral("tlc://media.local:20003");
    QTest::newRow("password") << QStringLiteral("pw") << QStringLiteral("tlc://pw@media.local:20003");
}

void TestClassicTunelink::url()
{
    QFETCH(QString, password);
    QFETCH(QString, url);
    ClassicTunelink server(QStringLiteral("media.local"), 20003, nullptr);
    QSignalSpy changed(&server, &ITunelink::passwordChanged);
    server.setPassword(password);
    server.setPassword(password);
    QCOMPARE(changed.count(), password.isEmpty() ? 0 : 1);
    QCOMPARE(server.url(), url);
    QCOMPARE(server.name(), QStringLiteral("media.local"));
}

void TestClassicTunelink::defaultImageSize_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QByteArray>("hello");
    QTest::newRow("too big") << 9 << 4 << QByteArray("MVPI X 2.0.0.0 1\n");
    QTest::newRow("negative") << -1 << 0 << QByteArray("MVPI N 2.0.0.0 1\n");
    QTest::newRow("medium") << 2 << 2 << QByteArray("MVPI M 2.0.0.0 1\n");
}

void TestClassicTunelink::defaultImageSize()
{
    QFETCH(int, size);
    QFETCH(int, stored);
    QFETCH(QByteArray, hello);
    TestDefaults defaults;
    MediaServerPeer peer;
    ClassicTunelink server(QStringLiteral("127.0.0.1"), peer.port(), nullptr);
    QCOMPARE(server.defaultImageSize(), 1);
    QSignalSpy changed(&server, &ITunelink::defaultImageSizeChanged);
    server.setDefaultImageSize(size);
    server.setDefaultImageSize(size);
    QCOMPARE(server.defaultImageSize(), stored);
    QCOMPARE(changed.count(), 1);
    server.connect();
    QVERIFY(peer.waitForConnection());
    QCOMPARE(peer.takeLine(), hello);
}

void TestClassicTunelink::zonesFromAnnouncements()
{
    ServerFixture f;
    QVERIFY(f.open());
    QSignalSpy before(&f.server, &ITunelink::beforeZonesChanged);
    QSignalSpy changed(&f.server, &ITunelink::zonesChanged);
    QVERIFY(f.script("CFG ZONE 2 \"Living Room\"\nCFG ZONE 3\nCFG ZONE 5 Kitchen\nCFG ZONE 5 Kitchen\n"));
    QCOMPARE(f.server.zones().size(), 3);
    QCOMPARE(before.count(), 3);
    QCOMPARE(changed.count(), 3);
    QCOMPARE(f.zone(0)->name(), QStringLiteral("Living Room"));
    QCOMPARE(f.zone(0)->zoneNumber(), 2);
    QCOMPARE(f.zone(1)->name(), QStringLiteral("Kitchen"));
    QCOMPARE(f.zone(2)->name(), QStringLiteral("Kitchen"));
    QCOMPARE(f.server.zoneFor(QStringLiteral("Kitchen")), f.zone(1));
    QCOMPARE(f.server.zoneFor(QStringLiteral("Attic")), f.zone(0));
    QCOMPARE(f.server.zoneFor(QString()), f.zone(0));
}

void TestClassicTunelink::variablesReachZones()
{
    ServerFixture f;
    QVERIFY(f.open());
    QVERIFY(f.script("CFG ZONE 1 Hall\nCFG ZONE 2 Den\n"));
    QSignalSpy durations(f.zone(1), &ITLZone::currentDurationChanged);
    QVERIFY(f.script("BSTART Den x\n"
                     "V MP.PlayState 1\nV MP.Album Blue\nV MP.Artist Miles\nV \"MP.Track\" \"So What\"\n"
                     "V MP.TrackLength 01:40\nV MP.TrackPosition 00:25\nV MP.TrackLength 01:40\n"
                     "BEND\nV MP.Track Intro\nV MP.Other x\n"));
    ClassicTunelinkZone* den = f.zone(1);
    QVERIFY(den->isPlaying());
    QCOMPARE(den->currentAlbum(), QStringLiteral("Blue"));
    QCOMPARE(den->currentArtist(), QStringLiteral("Miles"));
    QCOMPARE(den->currentTrack(), QStringLiteral("So What"));
    QCOMPARE(den->currentDuration(), QTime(1, 40));
    QCOMPARE(den->currentPosition(), QTime(0, 25));
    QCOMPARE(durations.count(), 1);
    QCOMPARE(den->currentTrackPercent(), 25.0);
    // Without a zone the first one is meant.
    QCOMPARE(f.zone(0)->currentTrack(), QStringLiteral("Intro"));
    QVERIFY(!f.zone(0)->isPlaying());
    // A time that is not "hh:mm" reads as invalid.
    QVERIFY(f.script("V MP.TrackLength 1:2:3\n"));
    QVERIFY(!f.zone(0)->currentDuration().isValid());
}

void TestClassicTunelink::reportedChangesAreWrittenBack()
{
    ServerFixture f;
    QVERIFY(f.open());
    QVERIFY(f.script("CFG ZONE 1 \"Living Room\"\n"));
    QSignalSpy volume(f.zone(0), &ITLZone::volumeChanged);
    QVERIFY(f.script("V MP.Volume 30\nV MP.Volume 30\nV MP.MuteState 1\nV MP.MuteState 1\n"));
    QCOMPARE(f.peer.takeLine(), QByteArray("S \"MP['Living Room'].Volume\" \"30\"\n"));
    QCOMPARE(f.peer.takeLine(), QByteArray("S \"MP['Living Room'].MuteState\" \"1\"\n"));
    QCOMPARE(volume.count(), 1);
    QCOMPARE(f.zone(0)->volume(), 30);
    QVERIFY(f.zone(0)->muted());
    // Nothing else went out: the next line is the one sent now.
    f.zone(0)->play();
    QCOMPARE(f.peer.takeLine(), QByteArray("X PLAY\n"));
}

void TestClassicTunelink::rootsAndZoneCount()
{
    ServerFixture f;
    QVERIFY(f.open());
    QSignalSpy count(&f.server, &ITunelink::zoneCountChanged);
    QSignalSpy albumName(f.server.albumRoot(), &ITLItem::nameChanged);
    QVERIFY(f.script("V MP.AlbumsRoot Albums\\All\nV MP.GenresRoot Genres\nV MP.ArtistsRoot Artists\n"
                     "V MP.ZoneCount 3\nV MP.ZoneCount 3\nV MP.ZoneCount x\n"));
    QCOMPARE(f.server.albumRoot()->name(), QStringLiteral("Albums\\All"));
    QCOMPARE(albumName.count(), 1);
    QCOMPARE(f.server.genresRoot()->name(), QStringLiteral("Genres"));
    QCOMPARE(f.server.artistsRoot()->name(), QStringLiteral("Artists"));
    QVERIFY(static_cast<ClassicTunelinkItem*>(f.server.artistsRoot())->isRoot());
    QCOMPARE(f.server.playingNow()->name(), QStringLiteral("Playing Now"));
    QCOMPARE(f.server.playlists()->name(), QStringLiteral("Playlists"));
    QVERIFY(static_cast<ClassicTunelinkItem*>(f.server.root())->isRoot());
    QCOMPARE(f.server.zoneCount(), 0);
    QCOMPARE(count.count(), 2);
}

void TestClassicTunelink::variablesBeforeZonesAreDropped()
{
    ServerFixture f;
    QVERIFY(f.open());
    QVERIFY(f.script("V MP.Volume 20\nV MP.Track a\nCFG ZONE 1 Hall\n"));
    QCOMPARE(f.zone(0)->volume(), 0);
    QCOMPARE(f.zone(0)->currentTrack(), QString());
    f.zone(0)->stop();
    QCOMPARE(f.peer.takeLine(), QByteArray("X STOP\n"));
}

void TestClassicTunelink::playingNowCover()
{
    ServerFixture f;
    QVERIFY(f.open());
    const QByteArray jpeg = TunelinkTest::encodedImage(Qt::white, "JPG", 6);
    const QByteArray cover = "VI MP.PlayingNowCover jpg " + QByteArray::number(jpeg.size()) + "\n" + jpeg;
    QVERIFY(f.script(cover)); // no zone yet: dropped
    QVERIFY(f.script("CFG ZONE 1 Hall\nCFG ZONE 2 Den\nBSTART Den x\n" + cover + "BEND\n"));
    QVERIFY(f.zone(0)->currentCoverUrl().isEmpty());
    const QString url = f.zone(1)->currentCoverUrl();
    QVERIFY(url.startsWith(QStringLiteral("image://classictunelink/")));
    QImage picture;
    QVERIFY(f.server.findImage(url.mid(24), &picture));
    QCOMPARE(picture.size(), QSize(6, 6));
    QVERIFY(!f.server.findImage(QStringLiteral("nothing"), &picture));
}

void TestClassicTunelink::disconnectEmptiesZones()
{
    ServerFixture f;
    QVERIFY(f.open());
    QVERIFY(f.script("CFG ZONE 1 Hall\n"));
    QPointer<ClassicTunelinkZone> hall = f.zone(0);
    QStringList order;
    QObject::connect(&f.server, &ITunelink::zonesChanged,
        [&] { order << QStringLiteral("zones %1").arg(f.server.zones().size()); });
    QObject::connect(&f.server, &ITunelink::isConnectedChanged, [&](bool connected) {
        order << QStringLiteral("connected %1 %2").arg(connected).arg(f.server.isConnected());
    });
    f.peer.closeConnection();
    QTRY_COMPARE(order.size(), 2);
    QCOMPARE(order, (QStringList { QStringLiteral("zones 0"), QStringLiteral("connected 0 0") }));
    QVERIFY(hall); // stays alive as a child
}

QTEST_GUILESS_MAIN(TestClassicTunelink)
#include "tst_classictunelink.moc"
