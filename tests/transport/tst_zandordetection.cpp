#include "heldport.h"
#include "shared/backendannouncer.h"
#include "shared/zandordetection.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

using namespace Nortavex;

class tst_ZandorDetection : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Everything stays on this computer's loopback.
        ZandorDetection::Config config;
        config.bindAddress = QHostAddress::LocalHost;
        config.target = QHostAddress::LocalHost;
        config.requestPort = ZandorTest::heldUdpPort();
        config.announcePort = ZandorTest::heldUdpPort();
        QVERIFY(config.requestPort != config.announcePort);
        ZandorDetection::setConfig(config);
    }

    void requestFindsARunningBackEnd()
    {
        BackendAnnouncer announcer(QStringLiteral("ZANDOR6"), QStringLiteral("{be}"),
            QStringLiteral("kitchen"), true, 1234,
            { QStringLiteral("127.0.0.1"), QStringLiteral("192.0.2.1") });
        QVERIFY(announcer.start());
        ZandorDetection detection;
        QSignalSpy found(&detection, &ZandorDetection::found);
        detection.request();
        QVERIFY(found.wait());
        const QList<QVariant> args = found.first();
        QCOMPARE(args.at(0).toString(), QStringLiteral("ZANDOR6"));
        QCOMPARE(args.at(1).toString(), QStringLiteral("{be}"));
        QCOMPARE(args.at(2).toString(), QStringLiteral("kitchen"));
        QCOMPARE(args.at(3).toBool(), true);
        QCOMPARE(args.at(4).toInt(), 1234);
        QCOMPARE(args.at(5).toStringList(),
            (QStringList { QStringLiteral("127.0.0.1"), QStringLiteral("192.0.2.1") }));
    }

    void startAndStopAreAnnounced()
    {
        ZandorDetection detection;
        QSignalSpy found(&detection, &ZandorDetection::found);
        QSignalSpy removed(&detection, &ZandorDetection::removed);
        detection.request(); // starts listening; nobody answers yet
        BackendAnnouncer announcer(QStringLiteral("ZANDOR6"), QStringLiteral("{be}"), QStringLiteral("hall"),
            false, 4321, { QStringLiteral("127.0.0.1") });
        QVERIFY(announcer.start());
        QVERIFY(found.wait());
        QCOMPARE(found.first().at(1).toString(), QStringLiteral("{be}"));
        announcer.stop();
        QVERIFY(removed.wait());
        QCOMPARE(removed.first().first().toString(), QStringLiteral("{be}"));
    }

    void otherServicesAndStrangeDatagramsAreIgnored()
    {
        BackendAnnouncer other(QStringLiteral("OTHER"), QStringLiteral("{x}"), QStringLiteral("x"), false, 1,
            { QStringLiteral("127.0.0.1") });
        QVERIFY(other.start());
        ZandorDetection detection;
        QSignalSpy found(&detection, &ZandorDetection::found);
        detection.request();
        // Noise on the announcement port, then a real back end: only the real one is reported.
        QUdpSocket noise;
        const ZandorDetection::Config config = ZandorDetection::config();
        noise.writeDatagram(QByteArray("ZDSC garbage"), QHostAddress::LocalHost, config.announcePort);
        noise.writeDatagram(QByteArray(9000, 'x'), QHostAddress::LocalHost, config.announcePort);
        noise.writeDatagram(QByteArray(), QHostAddress::LocalHost, config.announcePort);
        BackendAnnouncer real(QStringLiteral("ZANDOR6"), QStringLiteral("{real}"), QStringLiteral("r"), false,
            2, { QStringLiteral("127.0.0.1") });
        QVERIFY(real.start());
        QVERIFY(found.wait());
        QTRY_VERIFY(!found.isEmpty());
        for (const QList<QVariant>& args : qAsConst(found))
            QCOMPARE(args.at(1).toString(), QStringLiteral("{real}"));
    }

    void localOnlyBackEndAnnouncesOnLoopbackWhateverTheTarget()
    {
        ZandorDetection::Config config = ZandorDetection::config();
        config.target = QHostAddress(QStringLiteral("127.0.0.2")); // nobody listens there
        ZandorDetection::setConfig(config);
        ZandorDetection detection;
        QSignalSpy found(&detection, &ZandorDetection::found);
        detection.request();
        BackendAnnouncer announcer(QStringLiteral("ZANDOR6"), QStringLiteral("{local}"), QStringLiteral("l"),
            false, 5, { QStringLiteral("127.0.0.1") });
        announcer.setLocalOnly(true);
        QVERIFY(announcer.start());
        QVERIFY(found.wait());
        QCOMPARE(found.first().at(1).toString(), QStringLiteral("{local}"));
    }

    void localAddressesStartWithLoopback()
    {
        QStringList addresses = ZandorDetection::localAddresses();
        QVERIFY(!addresses.isEmpty());
        QCOMPARE(addresses.first(), QStringLiteral("127.0.0.1"));
        QCOMPARE(addresses.removeDuplicates(), 0);
    }
};

QTEST_MAIN(tst_ZandorDetection)
#include "tst_zandordetection.moc"
