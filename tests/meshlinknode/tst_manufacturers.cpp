#include "meshlink/manufacturers.h"

#include <QBuffer>
#include <QtTest>

using Meshlink::Manufacturers;

class TestManufacturers : public QObject
{
    Q_OBJECT

private slots:
    void resourceRows_data();
    void resourceRows();
    void reading_data();
    void reading();
};

void TestManufacturers::resourceRows_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("first") << 0x0000 << QStringLiteral("Sigma Designs");
    QTest::newRow("aeon") << 0x0086 << QStringLiteral("AEON Labs");
    QTest::newRow("leviton") << 0x001D << QStringLiteral("Leviton");
    QTest::newRow("three digits") << 0x011F << QStringLiteral("Ecolink");
    QTest::newRow("high id") << 0x5254 << QStringLiteral("Remotec Technology Ltd");
    QTest::newRow("maker, appended last") << 0xFE00 << QStringLiteral("Nortavex");
    QTest::newRow("unknown") << 0xFFFE << QString();
}

void TestManufacturers::resourceRows()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    Manufacturers table;
    QCOMPARE(table.name(quint16(id)), name);
}

void TestManufacturers::reading_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QByteArray("Acme \r\n0xFE02\r\n") << 0xFE02 << QStringLiteral("Acme");
    QTest::newRow("no prefix, spaces")
        << QByteArray("Acme\r\n  fe1a \r\n") << 0xFE1A << QStringLiteral("Acme");
    QTest::newRow("bad id drops pair")
        << QByteArray("Bad\r\nzz\r\nGood\r\n0xFE07\r\n") << 0xFE07 << QStringLiteral("Good");
    QTest::newRow("bad id leaves no row") << QByteArray("Bad\r\nzz\r\n0xFE07\r\n") << 0xFE07 << QString();
    QTest::newRow("blank name") << QByteArray("\r\n0xFE09\r\n") << 0xFE09 << QString();
    QTest::newRow("later wins") << QByteArray("A\r\n0xFE5\r\nB\r\n0x0FE5\r\n") << 0x0FE5
                                << QStringLiteral("B");
    QTest::newRow("cut to 16 bits") << QByteArray("Wide\r\n0x1FE03\r\n") << 0xFE03 << QStringLiteral("Wide");
    QTest::newRow("utf-8") << QByteArray("Gr\xc3\xbcn\r\n0xFE30") << 0xFE30 << QStringLiteral("Gr\u00fcn");
}

void TestManufacturers::reading()
{
    QFETCH(QByteArray, text);
    QFETCH(int, id);
    QFETCH(QString, name);
    Manufacturers table;
    QBuffer buffer(&text);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    table.read(buffer);
    QCOMPARE(table.name(quint16(id)), name);
}

QTEST_GUILESS_MAIN(TestManufacturers)
#include "tst_manufacturers.moc"
