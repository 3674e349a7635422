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
        // The three message-type bits decide the kind; the extended bit and the hop counts never do.
        struct Kind {
            const char* name;
            int type;
            bool ack, nak, allLink, broadcast;
            char letter;
        };
        const Kind kinds[] = {
            { "direct", 0x00, false, false, false, false, 'D' },
            { "ack of direct", 0x20, true, false, false, false, 'D' },
            { "group clean-up", 0x40, false, false, true, false, 'A' },
            { "ack of group clean-up", 0x60, true, false, true, false, 'A' },
            { "broadcast", 0x80, false, false, false, true, 'B' },
            { "nak of direct", 0xA0, false, true, false, false, 'D' },
            { "group broadcast", 0xC0, false, false, true, false, 'A' },
            { "nak of group clean-up", 0xE0, false, true, true, false, 'A' },
        };
        for (const Kind& kind : kinds) {
            for (bool extended : { false, true }) {
                for (int hops : { 0x00, 0x0F }) {
                    const int flags = kind.type | (extended ? 0x10 : 0) | hops;
                    QTest::addRow("%s %s 0x%02X", kind.name, extended ? "extended" : "standard", flags)
                        << flags << kind.ack << kind.nak << extended << kind.allLink << kind.broadcast
                        << QString(QLatin1Char(extended ? 'E' : 'S')) + QLatin1Char(kind.letter);
                }
            }
        }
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
