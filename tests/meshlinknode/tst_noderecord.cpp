#include "meshlink/node.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using Meshlink::Node;

namespace
{

// What the store hands back after a restart: the record through the JSON file.
QVariant throughJson(const QVariant& record)
{
    return QJsonDocument::fromJson(QJsonDocument::fromVariant(record).toJson()).toVariant();
}

QVariantMap saved(Node& node)
{
    QSignalSpy spy(&node, qOverload<quint8, quint8, QVariant>(&Node::save));
    node.save();
    return spy.count() == 1 ? spy.at(0).at(2).toMap() : QVariantMap();
}

QVariantMap fullRecord()
{
    const QVariantMap handler { { QStringLiteral("pollOnSet"), true }, { QStringLiteral("pollTimer"), 30 } };
    const QVariantMap specific { { QStringLiteral("readoutInCelcius"), true } };
    return QVariantMap { { QStringLiteral("basic"), 4 }, { QStringLiteral("generic"), 0x10 },
        { QStringLiteral("specific"), 1 }, { QStringLiteral("security"), 0x1C },
        { QStringLiteral("cap"), 0xD3 }, { QStringLiteral("reserved"), 1 },
        { QStringLiteral("commandClasses"),
            QVariantList { QVariantMap { { QStringLiteral("id"), 0x25 }, { QStringLiteral("version"), 2 },
                               { QStringLiteral("secure"), true }, { QStringLiteral("handler"), handler },
                               { QStringLiteral("specificHandler"), specific } },
                QVariantMap { { QStringLiteral("id"), 0x86 }, { QStringLiteral("version"), -1 },
                    { QStringLiteral("secure"), false }, { QStringLiteral("handler"), QVariant() },
                    { QStringLiteral("specificHandler"), QVariant() } } } },
        { QStringLiteral("manufacturerId"), 0x0086 }, { QStringLiteral("productType"), 0x0103 },
        { QStringLiteral("productId"), 0x0060 }, { QStringLiteral("meshlinkLibraryType"), 3 },
        { QStringLiteral("meshlinkProtocolVersion"), 4 }, { QStringLiteral("meshlinkProtocolSubVersion"), 5 },
        { QStringLiteral("applicationVersion"), 1 }, { QStringLiteral("applicationSubVersion"), 2 },
        { QStringLiteral("endPoints"),
            QVariantList { QVariantMap { { QStringLiteral("nodeId"), 7 },
                { QStringLiteral("genericDeviceClass"), 0x10 }, { QStringLiteral("specificDeviceClass"), 1 },
                { QStringLiteral("endPointId"), 2 }, { QStringLiteral("dynamic"), true },
                { QStringLiteral("classes"), QVariantList { 0x25, 0x32 } } } } },
        { QStringLiteral("securelyIncluded"), true } };
}

} // namespace

class TestNodeRecord : public QObject
{
    Q_OBJECT

private slots:
    void fullRecordRoundTrip();
    void classesOnly();
    void partialSubRecords();
    void noBasicReadsNothing();
    void handlerDataSavesAtOnce();
    void listening_data();
    void listening();
    void interviewStateFromRecord();
    void statusChangesOnce();
};

void TestNodeRecord::fullRecordRoundTrip()
{
    Node node(nullptr, 7, 0, throughJson(fullRecord()), {});
    QVERIFY(
        node.classesKnown() && node.manufacturerKnown() && node.versionInfoKnown() && node.endPointsKnown());
    QCOMPARE(node.manufacturerId(), quint16(0x0086));
    QCOMPARE(node.protocolSubVersion(), quint8(5));
    QCOMPARE(node.commandClassVersion(0x86), quint16(0xFFFF));
    QVERIFY(node.isClassSecure(0x25));
    QCOMPARE(node.endPoints().size(), 1);
    QCOMPARE(node.endPoints().at(0)->classes(), (QList<quint16> { 0x25, 0x32 }));
    QVERIFY(node.endPoints().at(0)->isDynamic());
    // What the node writes is what it read, handler settings objects included.
    QCOMPARE(
        QJsonDocument::fromVariant(saved(node)).toJson(), QJsonDocument::fromVariant(fullRecord()).toJson());
}

void TestNodeRecord::classesOnly()
{
    QVariantMap record = fullRecord();
    for (const char* key : { "manufacturerId", "productType", "productId", "meshlinkLibraryType",
             "meshlinkProtocolVersion", "meshlinkProtocolSubVersion", "applicationVersion",
             "applicationSubVersion", "endPoints", "securelyIncluded" })
        record.remove(QString::fromLatin1(key));
    Node node(nullptr, 7, 0, throughJson(record), {});
    QVERIFY(node.classesKnown());
    QVERIFY(!node.manufacturerKnown() && !node.versionInfoKnown() && !node.endPointsKnown());
    QVERIFY(!node.isSecurelyIncluded());
    QCOMPARE(saved(node).keys(),
        (QStringList { QStringLiteral("basic"), QStringLiteral("cap"), QStringLiteral("commandClasses"),
            QStringLiteral("generic"), QStringLiteral("reserved"), QStringLiteral("security"),
            QStringLiteral("specific") }));
}

void TestNodeRecord::partialSubRecords()
{
    const QVariantMap record { { QStringLiteral("basic"), 0x104 },
        { QStringLiteral("manufacturerId"), 0x10F },
        { QStringLiteral("commandClasses"),
            QVariantList { QVariantMap { { QStringLiteral("id"), 0x20 } }, 5 } },
        { QStringLiteral("endPoints"),
            QVariantList { QVariantMap { { QStringLiteral("endPointId"), 1 } },
                QVariantMap { { QStringLiteral("nodeId"), 9 },
                    { QStringLiteral("classes"), QVariantList { 0x10025 } } } } },
        { QStringLiteral("securelyIncluded"), false } };
    Node node(nullptr, 9, 0, throughJson(record), {});
    QCOMPARE(node.basic(), quint8(4));
    QCOMPARE(node.generic(), quint8(0));
    QVERIFY(node.manufacturerKnown());
    QCOMPARE(node.productType(), quint16(0));
    QCOMPARE(node.commandClassVersion(0x20), quint16(0xFFFF));
    QVERIFY(node.commandClasses().contains(0)); // a non-object element reads as id 0
    QCOMPARE(node.endPoints().size(), 1); // the element without "nodeId" is skipped
    QCOMPARE(node.endPoints().at(0)->classes(), QList<quint16> { 0x25 });
    QVERIFY(!node.isSecurelyIncluded());
    QVERIFY(!saved(node).contains(QStringLiteral("securelyIncluded")));
}

void TestNodeRecord::noBasicReadsNothing()
{
    QVariantMap record = fullRecord();
    record.remove(QStringLiteral("basic"));
    Node node(nullptr, 3, 1, record, {});
    QVERIFY(!node.classesKnown() && !node.manufacturerKnown() && !node.versionInfoKnown()
        && !node.endPointsKnown());
    QVERIFY(node.commandClasses().isEmpty());
    QVERIFY(!node.isSecurelyIncluded());
    Node none(nullptr, 3, 2, QVariant(), {});
    QCOMPARE(saved(none).size(), 6);
}

void TestNodeRecord::handlerDataSavesAtOnce()
{
    Node node(nullptr, 7, 0, throughJson(fullRecord()), {});
    QCOMPARE(node.handlerData(0x25).toMap().value(QStringLiteral("pollTimer")).toInt(), 30);
    QVERIFY(!node.specificHandlerData(0x86).isValid() || node.specificHandlerData(0x86).isNull());
    QVERIFY(!node.handlerData(0x31).isValid());
    QSignalSpy spy(&node, qOverload<quint8, quint8, QVariant>(&Node::save));
    const QVariantMap poll { { QStringLiteral("pollOnWakeup"), true } };
    node.setHandlerData(0x86, poll);
    node.setSpecificHandlerData(0x86, QVariantMap { { QStringLiteral("x"), 1 } });
    node.setHandlerData(0x31, poll); // absent class: nothing at all
    QCOMPARE(spy.count(), 2);
    const QVariantMap cls
        = spy.at(1).at(2).toMap().value(QStringLiteral("commandClasses")).toList().at(1).toMap();
    QCOMPARE(cls.value(QStringLiteral("id")).toInt(), 0x86);
    QCOMPARE(cls.value(QStringLiteral("handler")).toMap(), poll);
    QCOMPARE(cls.value(QStringLiteral("specificHandler")).toMap().value(QStringLiteral("x")).toInt(), 1);
    QVERIFY(!node.handlerData(0x31).isValid());
}

void TestNodeRecord::listening_data()
{
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("security");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("flirs");
    QTest::newRow("always listening") << 0x80 << 0 << true << false;
    QTest::newRow("flirs 1000") << 0x00 << 0x20 << true << true;
    QTest::newRow("flirs 250") << 0x53 << 0x40 << true << true;
    QTest::newRow("sleeping") << 0x53 << 0x1C << false << false;
}

void TestNodeRecord::listening()
{
    QFETCH(int, cap);
    QFETCH(int, security);
    QFETCH(bool, listening);
    QFETCH(bool, flirs);
    const QVariantMap record { { QStringLiteral("basic"), 4 }, { QStringLiteral("cap"), cap },
        { QStringLiteral("security"), security } };
    Node node(nullptr, 4, 0, record, {});
    QCOMPARE(node.isListening(), listening);
    QCOMPARE(node.isFlirs(), flirs);
    // Before any Wake Up command only a listening node counts as awake.
    QCOMPARE(node.isAwake(), listening);
}

void TestNodeRecord::interviewStateFromRecord()
{
    Node node(nullptr, 7, 0, throughJson(fullRecord()), {});
    // Every step is done, but the Version class itself still has no version.
    QVERIFY(!node.isInitialized());
    QCOMPARE(node.commandClassVersion(0x25), quint16(2));
    QCOMPARE(node.commandClassVersion(0x31), quint16(0));
    QVariantMap record = fullRecord();
    QVariantList classes = record.value(QStringLiteral("commandClasses")).toList();
    QVariantMap version = classes.at(1).toMap();
    version.insert(QStringLiteral("version"), 1);
    classes[1] = version;
    record.insert(QStringLiteral("commandClasses"), classes);
    Node complete(nullptr, 7, 0, throughJson(record), {});
    QVERIFY(complete.isInitialized());
    // Starting over keeps the S0 inclusion and the class records.
    QSignalSpy spy(&complete, qOverload<quint8, quint8, QVariant>(&Node::save));
    complete.resetInterview();
    QCOMPARE(spy.count(), 0);
    QVERIFY(!complete.classesKnown() && !complete.manufacturerKnown() && !complete.versionInfoKnown()
        && !complete.endPointsKnown());
    QVERIFY(complete.isSecurelyIncluded());
    QCOMPARE(complete.commandClasses(), (QList<quint16> { 0x25, 0x86 }));
    QVERIFY(!complete.isInitialized());
}

void TestNodeRecord::statusChangesOnce()
{
    Node node(nullptr, 7, 0, QVariant(), {});
    QCOMPARE(node.status(), Node::NotResponding);
    QSignalSpy spy(&node, &Node::statusChanged);
    node.setStatus(Node::Responding);
    node.setStatus(Node::Responding);
    QCOMPARE(spy.count(), 1);
    node.setStatus(Node::NotResponding);
    QCOMPARE(spy.count(), 2);
}

QTEST_GUILESS_MAIN(TestNodeRecord)
#include "tst_noderecord.moc"
