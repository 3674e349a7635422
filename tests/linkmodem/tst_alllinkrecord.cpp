#include "alllinkrecord.h"
#include "shared/streamhelpers.h"

#include <QSignalSpy>
#include <QTest>

class tst_AllLinkRecord : public QObject
{
    Q_OBJECT
private slots:
    void bits()
    {
        AllLinkRecord record;
        QVERIFY(record.isHighWaterMark());
        record.setInUse(true);
        record.setController(true);
        record.setHighWaterMark(false);
        QCOMPARE(int(record.flags()), 0xC2);
        QVERIFY(record.isInUse() && record.isController() && !record.isHighWaterMark());
        record.setController(false);
        QCOMPARE(int(record.flags()), 0x82);
    }

    void signalsOnlyOnChange()
    {
        AllLinkRecord record;
        QSignalSpy flags(&record, &AllLinkRecord::flagChanged);
        QSignalSpy group(&record, &AllLinkRecord::groupChanged);
        record.setFlags(0xA2);
        record.setFlags(0xA2);
        record.setGroup(0);
        record.setGroup(3);
        QCOMPARE(flags.count(), 1);
        QCOMPARE(group.count(), 1);
    }

    void recordForm()
    {
        AllLinkRecord record;
        QVERIFY(!record.fromByteArray(QByteArray::fromHex("e2011122330102"), 0));
        QCOMPARE(int(record.flags()), 0);
        QVERIFY(record.fromByteArray(QByteArray::fromHex("ffe201112233010203"), 1));
        QCOMPARE(int(record.flags()), 0xE2);
        QCOMPARE(int(record.group()), 1);
        QCOMPARE(record.address()->toString(), QStringLiteral("11.22.33"));
        QCOMPARE(int(record.linkData3()), 3);
        QByteArray out;
        record.appendTo(out);
        QCOMPARE(out.toHex(), QByteArray("e201112233010203"));
    }

    void streamKeepsLocation()
    {
        AllLinkRecord record;
        record.fromByteArray(QByteArray::fromHex("e201112233010203"), 0);
        record.setLocation(quint16(0x0FF7));
        QCOMPARE(int(record.locationHigh()), 0x0F);
        QCOMPARE(int(record.locationLow()), 0xF7);
        QByteArray bytes;
        *Nortavex::makeStream(bytes, QIODevice::WriteOnly) << record;
        QCOMPARE(bytes.toHex(), QByteArray("e2011122330102030ff7"));
        AllLinkRecord back;
        *Nortavex::makeStream(bytes, QIODevice::ReadOnly) >> back;
        QCOMPARE(back.location(), quint16(0x0FF7));
        QCOMPARE(back.address()->toString(), QStringLiteral("11.22.33"));

        AllLinkRecord copy(record, nullptr);
        QCOMPARE(copy.location(), quint16(0));
        QCOMPARE(int(copy.flags()), 0xE2);
        QCOMPARE(*copy.address(), *record.address());
    }
};

QTEST_GUILESS_MAIN(tst_AllLinkRecord)
#include "tst_alllinkrecord.moc"
