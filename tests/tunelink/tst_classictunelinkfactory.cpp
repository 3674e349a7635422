#include "classictunelinkfactory.h"
#include "classictunelinkimageprovider.h"
#include "mediaserverpeer.h"

#include <QThread>
#include <QUdpSocket>
#include <QtTest>

namespace
{

QByteArray answer(const QByteArray& text)
{
    QByteArray datagram(4, '\0');
    qToLittleEndian<quint32>(quint32(text.size()), reinterpret_cast<uchar*>(datagram.data()));
    return datagram + text;
}

ClassicTunelink* serverAt(ClassicTunelinkFactory& factory, int i)
{
    return qobject_cast<ClassicTunelink*>(factory.tunelinks().value(i));
}

} // namespace

class TestClassicTunelinkFactory : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void add_data();
    void add();
    void addSameTextTwice();
    void discoveryAddsServers();
    void imagesThroughProvider();
    void providerOutlivesFactory();
    void picturesFromAnotherThread();

private:
    // Reads one query on the responder and answers it.
    bool answerQuery(const QByteArray& datagram);

    TestDefaults* m_defaults = nullptr;
    QUdpSocket* m_responder = nullptr;
};

void TestClassicTunelinkFactory::init()
{
    m_defaults = new TestDefaults;
    m_responder = new QUdpSocket;
    QVERIFY(m_responder->bind(QHostAddress(QHostAddress::LocalHost), 0));
    m_defaults->values().discoveryPort = m_responder->localPort();
}

void TestClassicTunelinkFactory::cleanup()
{
    delete m_responder;
    delete m_defaults;
}

bool TestClassicTunelinkFactory::answerQuery(const QByteArray& datagram)
{
    // Waits with the event loop turning, so the other side's timers and sockets run meanwhile.
    if (!QTest::qWaitFor([this] { return m_responder->hasPendingDatagrams(); }, 5000))
        return false;
    QHostAddress from;
    quint16 port = 0;
    QByteArray query(int(m_responder->pendingDatagramSize()), '\0');
    m_responder->readDatagram(query.data(), query.size(), &from, &port);
    if (query.size() != 19)
        return false;
    return m_responder->writeDatagram(datagram, from, port) == datagram.size();
}

void TestClassicTunelinkFactory::add_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("password");

    QTest::newRow("lower case, no port")
        << QStringLiteral("tlc://media.local") << true << QStringLiteral("media.local") << 20003 << QString();
    QTest::newRow("upper case") << QStringLiteral("TLC://10.0.0.5:1234") << true << QStringLiteral("10.0.0.5")
                                << 1234 << QString();
    QTest::newRow("mixed case") << QStringLiteral("Tlc://box:5") << true << QStringLiteral("box") << 5
                                << QString();
    QTest::newRow("user name only") << QStringLiteral("tlc://secret@box:5") << true << QStringLiteral("box")
                                    << 5 << QStringLiteral("secret");
    QTest::newRow("password decoded") << QStringLiteral("tlc://u:p%40ss@box:5") << true
                                      << QStringLiteral("box") << 5 << QStringLiteral("p@ss");
    QTest::newRow("other scheme") << QStringLiteral("http://box:5") << false << QString() << 0 << QString();
    QTest::newRow("no scheme") << QStringLiteral("box:5") << false << QString() << 0 << QString();
}

void TestClassicTunelinkFactory::add()
{
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, password);
    ClassicTunelinkFactory factory;
    QSignalSpy before(&factory, &ITLFactory::beforeTunelinksChange);
    QSignalSpy changed(&factory, &ITLFactory::tunelinksChanged);
    QCOMPARE(factory.add(url), accepted);
    QCOMPARE(factory.tunelinks().size(), accepted ? 1 : 0);
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    QCOMPARE(before.count(), changed.count());
    if (!accepted)
        return;
    ClassicTunelink* server = serverAt(factory, 0);
    QCOMPARE(server->host(), host);
    QCOMPARE(int(server->port()), port);
    QCOMPARE(server->password(), password);
    QVERIFY(!server->isConnected());
    QCOMPARE(server->parent(), &factory);
}

void TestClassicTunelinkFactory::addSameTextTwice()
{
    ClassicTunelinkFactory factory;
    QVERIFY(factory.add(QStringLiteral("tlc://box")));
    QVERIFY(factory.add(QStringLiteral("tlc://box")));
    QCOMPARE(factory.tunelinks().size(), 2);
    QVERIFY(factory.add(QStringLiteral("tlc://box:20003")));
    QVERIFY(factory.add(serverAt(factory, 0)->url()));
    QCOMPARE(factory.tunelinks().size(), 2);
}

void TestClassicTunelinkFactory::discoveryAddsServers()
{
    m_defaults->values().discoveryInterval = 20;
    ClassicTunelinkFactory factory;
    QVERIFY(factory.add(QStringLiteral("tlc://media.local:20003")));
    QSignalSpy changed(&factory, &ITLFactory::tunelinksChanged);
    // The first query comes from the constructor, the next ones from the timer.
    QVERIFY(answerQuery(answer("S.Tunelink media.local 20003")));
    QVERIFY(answerQuery(answer("S.Tunelink 127.0.0.1 20003")));
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(answerQuery(answer("S.Tunelink 127.0.0.1 20003")));
    QVERIFY(answerQuery(answer("S.Tunelink 127.0.0.1 20004")));
    QTRY_COMPARE(changed.count(), 2);
    QCOMPARE(factory.tunelinks().size(), 3);
    QCOMPARE(serverAt(factory, 1)->host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(serverAt(factory, 2)->port(), quint16(20004));
    QVERIFY(serverAt(factory, 2)->password().isEmpty());
}

void TestClassicTunelinkFactory::imagesThroughProvider()
{
    MediaServerPeer peer;
    ClassicTunelinkFactory factory;
    QVERIFY(factory.add(QStringLiteral("tlc://127.0.0.1:%1").arg(peer.port())));
    ClassicTunelink* server = serverAt(factory, 0);
    server->connect();
    QVERIFY(peer.waitForConnection());
    QCOMPARE(peer.takeLine(), QByteArray("MVPI S 2.0.0.0 1\n"));
    QImage source(3, 3, QImage::Format_RGB32);
    source.fill(Qt::white);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    source.save(&buffer, "JPG");
    QSignalSpy zones(server, &ITunelink::zonesChanged);
    peer.send("CFG ZONE 1 Hall\nVI MP.PlayingNowCover jpg " + QByteArray::number(jpeg.size()) + "\n" + jpeg);
    QVERIFY(zones.wait());
    auto* zone = qobject_cast<ClassicTunelinkZone*>(server->zones().first());
    QTRY_VERIFY(!zone->currentCoverUrl().isEmpty());
    const QString id = zone->currentCoverUrl().mid(QStringLiteral("image://classictunelink/").size());

    ClassicTunelinkImageProvider* provider = factory.imageProvider();
    QSize size(-1, -1);
    const QImage picture = provider->requestImage(id, &size, QSize(100, 100));
    QCOMPARE(picture.size(), QSize(3, 3));
    QCOMPARE(size, QSize(-1, -1));
    QVERIFY(provider->requestImage(QStringLiteral("unknown"), &size, QSize()).isNull());
    // A copy asks the same factory.
    ClassicTunelinkImageProvider copy(*provider);
    QCOMPARE(copy.requestImage(id, &size, QSize()).size(), QSize(3, 3));
    QCOMPARE(provider->imageType(), QQmlImageProviderBase::Image);
    delete provider;
}

void TestClassicTunelinkFactory::providerOutlivesFactory()
{
    auto* factory = new ClassicTunelinkFactory;
    ClassicTunelinkImageProvider* provider = factory->imageProvider();
    delete factory;
    QSize size;
    QVERIFY(provider->requestImage(QStringLiteral("x"), &size, QSize()).isNull());
    delete provider;
}

void TestClassicTunelinkFactory::picturesFromAnotherThread()
{
    ClassicTunelinkFactory factory;
    QVERIFY(factory.add(QStringLiteral("tlc://127.0.0.1:1")));
    ClassicTunelink* server = serverAt(factory, 0);
    server->onMessage(QString(), QStringLiteral("CFG ZONE 1 Hall"));
    auto* zone = qobject_cast<ClassicTunelinkZone*>(server->zones().value(0));
    QVERIFY(zone);
    auto* page = static_cast<ClassicTunelinkPage*>(server->page());
    QImage pictures[2] = { QImage(2, 2, QImage::Format_RGB32), QImage(3, 3, QImage::Format_RGB32) };
    pictures[0].fill(Qt::red);
    pictures[1].fill(Qt::blue);
    zone->setCoverImage(pictures[0]);
    ClassicTunelinkImageProvider* provider = factory.imageProvider();

    // Qt Quick's loader thread asks for pictures while they keep changing on this thread.
    QAtomicInt done(0);
    QAtomicInt found(0);
    QAtomicInt wrong(0);
    QScopedPointer<QThread> loader(QThread::create([&] {
        do {
            QSize size;
            for (const QString& id : { zone->coverId(), page->coverId() }) {
                const QImage picture = provider->requestImage(id, &size, QSize());
                if (picture.isNull())
                    continue;
                found.ref();
                if (picture.width() != 2 && picture.width() != 3)
                    wrong.ref();
            }
        } while (!done.loadAcquire());
    }));
    loader->start();
    for (int i = 0; i < 2000; ++i) {
        zone->setCoverImage(pictures[i % 2]);
        page->setCoverImage(pictures[(i + 1) % 2]);
    }
    done.storeRelease(1);
    QVERIFY(loader->wait(10000));
    QVERIFY(found.loadAcquire() > 0);
    QCOMPARE(wrong.loadAcquire(), 0);
    delete provider;
}

QTEST_GUILESS_MAIN(TestClassicTunelinkFactory)
#include "tst_classictunelinkfactory.moc"
