#include "insteondevice.h"
#include "shared/streamhelpers.h"

#include <QTest>

class tst_InsteonDevice : public QObject
{
    Q_OBJECT
private slots:
    void defaults()
    {
        InsteonDevice device(InsteonAddress(0x11, 0x22, 0x33));
        QCOMPARE(device.engine(), -1);
        QCOMPARE(device.toString(), QStringLiteral("CAT=0:0, Firmware=0, Engine=-1, Address=11.22.33"));
        QCOMPARE(device.property("address").toString(), QStringLiteral("11.22.33"));
        QCOMPARE(device.responseTime(), qint64(-1));
    }

    // Only recorded durations count: one 250 ms sample reports 250, not (250 - 23) / 24.
    void responseTime_data()
    {
        QTest::addColumn<QList<int>>("durations");
        QTest::addColumn<qint64>("average");
        QTest::newRow("one") << QList<int> { 250 } << qint64(250);
        QTest::newRow("two") << QList<int> { 100, 301 } << qint64(200);
        QList<int> thirty;
        for (int i = 0; i < 30; ++i)
            thirty << (i < 6 ? 1000 : 10); // the six oldest fall out of the 24 averaged slots
        QTest::newRow("window of 24") << thirty << qint64(10);
    }
    void responseTime()
    {
        QFETCH(QList<int>, durations);
        InsteonDevice device;
        for (int ms : durations)
            device.addDuration(ms);
        QTEST(device.responseTime(), "average");
    }

    void frontEndStatistics()
    {
        InsteonDevice device;
        QVERIFY(device.setStatistics(3, 4, 250));
        QCOMPARE(device.responseTime(), qint64(250));
        QCOMPARE(device.transmitCount(), qint64(3));
        QCOMPARE(device.receiveCount(), qint64(4));
        QVERIFY(!device.setStatistics(3, 4, 250));
        QVERIFY(device.setStatistics(3, 4, 90));
        QCOMPARE(device.responseTime(), qint64(90));
    }

    void streamGolden()
    {
        InsteonDevice device(InsteonAddress(0x11, 0x22, 0x33));
        device.setCategory(0x02, 0x1A);
        device.setFirmware(0x41);
        device.setEngine(2);
        device.setName(QStringLiteral("Ab"));
        auto record = AllLinkRecordPtr::create();
        record->fromByteArray(QByteArray::fromHex("a2014455660000ff"), 0);
        record->setLocation(quint16(0x0FFF));
        device.allLinks().append(record);
        QByteArray bytes;
        *Nortavex::makeStream(bytes, QIODevice::WriteOnly) << device;
        QCOMPARE(bytes.toHex(),
            QByteArray("112233021a000000040041006241000000020000"
                       "0001a2014455660000ff0fff"));
    }

    void readReplacesLinksKeepsCounters()
    {
        InsteonDevice source(InsteonAddress(0x11, 0x22, 0x33));
        source.allLinks().append(AllLinkRecordPtr::create());
        QByteArray bytes;
        *Nortavex::makeStream(bytes, QIODevice::WriteOnly) << source;

        InsteonDevice target;
        target.allLinks() << AllLinkRecordPtr::create() << AllLinkRecordPtr::create();
        target.incrementTransmitCount();
        target.addDuration(40);
        *Nortavex::makeStream(bytes, QIODevice::ReadOnly) >> target;
        QCOMPARE(target.allLinks().size(), 1);
        QCOMPARE(target.addressText(), QStringLiteral("11.22.33"));
        QCOMPARE(target.transmitCount(), qint64(1));
        QCOMPARE(target.responseTime(), qint64(40));
    }

    void truncatedStreamStops()
    {
        InsteonDevice source(InsteonAddress(0x11, 0x22, 0x33));
        source.allLinks() << AllLinkRecordPtr::create() << AllLinkRecordPtr::create();
        QByteArray bytes;
        *Nortavex::makeStream(bytes, QIODevice::WriteOnly) << source;
        bytes.chop(10); // the second record is missing
        InsteonDevice target;
        *Nortavex::makeStream(bytes, QIODevice::ReadOnly) >> target;
        QCOMPARE(target.allLinks().size(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_InsteonDevice)
#include "tst_insteondevice.moc"
