#include "insteoncommand.h"
#include "shared/streamhelpers.h"

#include <QTest>

class tst_InsteonCommand : public QObject
{
    Q_OBJECT
private slots:
    void flagTests_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("ack");
        QTest::addColumn<bool>("nak");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<bool>("allLink");
        QTest::addColumn<bool>("broadcast");
        QTest::addColumn<QString>("letters");
        QTest::newRow("direct 0x0F") << 0x0F << false << false << false << false << false << "SD";
        QTest::newRow("broadcast 0x80") << 0x80 << false << false << false << false << true << "SB";
        QTest::newRow("extended broadcast 0x90") << 0x90 << false << false << true << false << false << "ED";
        QTest::newRow("nak 0xA0") << 0xA0 << false << true << false << false << false << "SD";
        QTest::newRow("ack 0x20") << 0x20 << true << false << false << false << false << "SD";
        QTest::newRow("group 0xCF") << 0xCF << false << false << false << true << false << "SA";
        QTest::newRow("extended 0x1F") << 0x1F << false << false << true << false << false << "ED";
    }
    void flagTests()
    {
        QFETCH(int, flags);
        InsteonCommand command;
        command.setFlags(uchar(flags));
        QTEST(command.isAck(), "ack");
        QTEST(command.isNak(), "nak");
        QTEST(command.isExtended(), "extended");
        QTEST(command.isAllLink(), "allLink");
        QTEST(command.isBroadcast(), "broadcast");
        QFETCH(QString, letters);
        QVERIFY2(command.toString().startsWith(
                     QStringLiteral("InsteonCommand ") + letters + QStringLiteral(" - ")),
            qPrintable(command.toString()));
    }

    void setFlagsFromParts()
    {
        InsteonCommand command;
        command.setFlags(3, 3, false, false, true, true);
        QCOMPARE(int(command.flags()), 0xCF);
        command.setFlags(3, 3, true, false, false, false);
        QCOMPARE(int(command.flags()), 0x1F);
        command.setExtended(false);
        QCOMPARE(int(command.flags()), 0x0F);
    }

    void text()
    {
        InsteonCommand command;
        command.toAddress() = InsteonAddress(0x1A, 0x2B, 0x3C);
        command.setCommand1(0x11);
        command.setCommand2(0xFF);
        command.setFlags(15);
        QCOMPARE(command.toString(),
            QStringLiteral("InsteonCommand SD - from=00.00.00 to=1A.2B.3C, c1=11, c2=ff, data=, ack=0"));
        command.fromAddress() = InsteonAddress(0xAA, 0xBB, 0x0C);
        command.setFlags(0x2B);
        command.setData(QByteArray::fromHex("00ab"));
        QCOMPARE(command.toString(),
            QStringLiteral("InsteonCommand SD - from=AA.BB.0C to=1A.2B.3C, c1=11, c2=ff, data=00ab, ack=1"));
    }

    void stream()
    {
        InsteonCommand command;
        command.toAddress() = InsteonAddress(0x11, 0x22, 0x33);
        command.fromAddress() = InsteonAddress(0x44, 0x55, 0x66);
        command.setFlags(0x1F);
        command.setCommand1(0x2F);
        command.setCommand2(0x01);
        command.setData(QByteArray::fromHex("0102"));
        QByteArray bytes;
        *Nortavex::makeStream(bytes, QIODevice::WriteOnly) << command;
        QCOMPARE(bytes.toHex(), QByteArray("1122334455661f2f01000000020102"));
        InsteonCommand back;
        *Nortavex::makeStream(bytes, QIODevice::ReadOnly) >> back;
        QCOMPARE(back.toString(), command.toString());

        // A null data array travels as length 0xFFFFFFFF.
        QByteArray empty;
        *Nortavex::makeStream(empty, QIODevice::WriteOnly) << InsteonCommand();
        QCOMPARE(empty.toHex(), QByteArray("000000000000000000ffffffff"));
    }
};

QTEST_GUILESS_MAIN(tst_InsteonCommand)
#include "tst_insteoncommand.moc"
