/*
 * Tests the table that turns numeric device and command ids into names, filled by setters or from
 * an XML document. Ids without an entry come back as decimal text, with a colon between the parts
 * of a pair, and most checks use that text to show that something was not stored. Small documents
 * written to a temporary directory cover nesting, odd keys and broken input.
 */
#include "meshlink/idtranslator.h"

#include <QTemporaryDir>
#include <QtTest>

using Meshlink::IdTranslator;

namespace
{

// Gives back the path, or an empty string if the file cannot be opened. The text reaches the disk
// when the local QFile is destroyed on return, so the caller can load it straight away.
QString writeFile(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("classes.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(text);
    return path;
}

} // namespace

class TestIdTranslator : public QObject
{
    Q_OBJECT

private slots:
    void unknownKeysInDecimal();
    void shippedDocument();
    void nestingAndOddKeys();
    void failures();
};

void TestIdTranslator::unknownKeysInDecimal()
{
    IdTranslator t;
    QCOMPARE(t.basicName(0x02), QStringLiteral("2"));
    QCOMPARE(t.genericName(0xFF), QStringLiteral("255"));
    QCOMPARE(t.specificName(0x10, 0x01), QStringLiteral("16:1"));
    QCOMPARE(t.commandClassName(0x25), QStringLiteral("37"));
    QCOMPARE(t.commandName(0x25, 0x09), QStringLiteral("37:9"));
    t.setSpecificName(0x10, 0x02, QStringLiteral("X"));
    // A name set for one pair leaves its neighbour under the same generic id unnamed.
    QCOMPARE(t.specificName(0x10, 0x01), QStringLiteral("16:1"));
    QCOMPARE(t.specificName(0x10, 0x02), QStringLiteral("X"));
}

void TestIdTranslator::shippedDocument()
{
    IdTranslator t;
    QVERIFY(t.load(QStringLiteral(":/meshlink/zw_classes.xml")));
    QCOMPARE(t.basicName(0x04), QStringLiteral("BASIC_TYPE_ROUTING_END_NODE"));
    QCOMPARE(t.genericName(0x10), QStringLiteral("GENERIC_TYPE_SWITCH_BINARY"));
    QCOMPARE(t.specificName(0x10, 0x01), QStringLiteral("SPECIFIC_TYPE_POWER_SWITCH_BINARY"));
    QCOMPARE(t.commandClassName(0x25), QStringLiteral("COMMAND_CLASS_SWITCH_BINARY"));
    QCOMPARE(t.commandName(0x25, 0x03), QStringLiteral("SWITCH_BINARY_REPORT"));
}

void TestIdTranslator::nestingAndOddKeys()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFile(dir, R"(<?xml version="1.0"?>
<zw_classes>
  <spec_dev key="0x05" name="ORPHAN"/>
  <cmd key="0x06" name="ORPHAN_CMD"/>
  <gen_dev key="0x11" name="G">
    <spec_dev key="0x01" name="S1"/>
  </gen_dev>
  <spec_dev key="0x02" name="AFTER_CLOSE"/>
  <cmd_class key="0x20" name="OLD" version="1"><cmd key="0x01" name="SET_V1"/><cmd key="0x02" name="GET"/></cmd_class>
  <cmd_class key="0x20" name="NEW" version="2"><cmd key="0x01" name="SET"/></cmd_class>
  <bas_dev name="NO_KEY"/>
  <bas_dev key="0xZZ" name="BAD_KEY"/>
  <bas_dev key="0x1FF" name="WIDE"/>
  <other key="0x03" name="IGNORED"/>
</zw_classes>)");
    IdTranslator t;
    t.setGenericName(0x33, QStringLiteral("STALE"));
    t.setCommandClassName(0x99, QStringLiteral("KEPT"));
    QVERIFY(t.load(path));
    QCOMPARE(t.genericName(0x33), QStringLiteral("51")); // generic table starts empty
    QCOMPARE(t.commandClassName(0x99), QStringLiteral("KEPT")); // others keep their entries
    // The element stood outside any gen_dev, so it is skipped and not filed under generic id 0.
    QCOMPARE(t.specificName(0x00, 0x05), QStringLiteral("0:5"));
    QCOMPARE(t.commandName(0x00, 0x06), QStringLiteral("0:6"));
    QCOMPARE(t.specificName(0x11, 0x01), QStringLiteral("S1"));
    // The parent ends with its closing tag: a spec_dev after it no longer belongs to 0x11.
    QCOMPARE(t.specificName(0x11, 0x02), QStringLiteral("17:2"));
    QCOMPARE(t.commandClassName(0x20), QStringLiteral("NEW"));
    // The second cmd_class with key 0x20 overwrites what it names again, while GET, given just in
    // the first, stays.
    QCOMPARE(t.commandName(0x20, 0x01), QStringLiteral("SET"));
    QCOMPARE(t.commandName(0x20, 0x02), QStringLiteral("GET"));
    // A key that is no hex number is read as 0 and the entry is still stored.
    QCOMPARE(t.basicName(0x00), QStringLiteral("BAD_KEY"));
    // Keys are cut to eight bits: 0x1FF becomes 0xFF.
    QCOMPARE(t.basicName(0xFF), QStringLiteral("WIDE"));
    QCOMPARE(t.basicName(0x03), QStringLiteral("3"));
}

void TestIdTranslator::failures()
{
    IdTranslator t;
    // Must come before the call. Qt Test also fails the test if the announced message never
    // appears.
    QTest::ignoreMessage(QtDebugMsg, "Could not open file.");
    QVERIFY(!t.load(QStringLiteral("/nonexistent/classes.xml")));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The gen_dev element is never closed, so the parser fails at the end tag of zw_classes, after
    // bas_dev was read.
    const QString path = writeFile(
        dir, R"(<zw_classes><bas_dev key="0x01" name="FIRST"/><gen_dev key="0x02" name="G"></zw_classes>)");
    QTest::ignoreMessage(QtDebugMsg, "Parse failed");
    QVERIFY(!t.load(path));
    // A failed load is not rolled back: entries read before the error stay.
    QCOMPARE(t.basicName(0x01), QStringLiteral("FIRST"));
}

QTEST_GUILESS_MAIN(TestIdTranslator)
#include "tst_idtranslator.moc"
