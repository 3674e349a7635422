/*
 * Drives the binary sensor handler of a simulated node through whole exchanges on class 0x30, then
 * checks its type names. The exchange tests install a script that answers the handler's requests,
 * then open the node, which starts the handler; the script must be in place first, because the
 * start-up requests depend on it. The tests then compare the frames the node received, the
 * handler's values, the signals and the saved record. QTRY_ checks let the event loop run until
 * they hold, while plain ones look at the state reached by then.
 */
#include "interviewednode.h"

#include "meshlink/handler/sensorbinaryhandler.h"

using namespace Meshlink;

namespace
{
// Builds the record kept for class 0x30. It serves both as stored input and as the expected
// result.
QVariantMap sensorsSetting(const QVariantList& types)
{
    return QVariantMap { { QStringLiteral("supportedSensors"), types } };
}
}

class TstSensorBinaryHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void startFrames_data();
    void startFrames();
    void reportSignalsOnce_data();
    void reportSignalsOnce();
    void pollReadsEveryType();
    void names_data();
    void names();
};

void TstSensorBinaryHandler::startFrames_data()
{
    // The type of a column has to match the one given to QFETCH exactly, or Qt Test aborts.
    QTest::addColumn<int>("version");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QList<quint8>>("types");
    QTest::addColumn<QVariant>("saved");
    QTest::newRow("version 1") << 1 << QVariant() << frames({ "300200" }) << QList<quint8> { 0 }
                               << QVariant(sensorsSetting({ 0 }));
    // Without a version the list is rebuilt at every start and never saved.
    QTest::newRow("version 0") << 0 << QVariant() << frames({ "300200" }) << QList<quint8> { 0 }
                               << QVariant();
    // The reply 300406 is a bit mask: 0x06 has bits 1 and 2 set, so types 1 and 2 are read in
    // turn.
    QTest::newRow("version 2") << 2 << QVariant() << frames({ "3001", "300201", "300202" })
                               << QList<quint8> { 1, 2 } << QVariant(sensorsSetting({ 1, 2 }));
    // An empty list counts as no list: discovery runs and its result replaces the record.
    QTest::newRow("version 2, empty stored list")
        << 2 << QVariant(sensorsSetting({})) << frames({ "3001", "300201", "300202" })
        << QList<quint8> { 1, 2 } << QVariant(sensorsSetting({ 1, 2 }));
    QTest::newRow("version 2, stored list") << 2 << QVariant(sensorsSetting({ 12 })) << frames({ "30020c" })
                                            << QList<quint8> { 12 } << QVariant(sensorsSetting({ 12 }));
}

void TstSensorBinaryHandler::startFrames()
{
    QFETCH(int, version);
    QFETCH(QVariant, stored);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QList<quint8>, types);
    QFETCH(QVariant, saved);
    InterviewedNode f(5, { { 0x30, version } }, { { 0x30, stored } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("3001"))
            f.send("300406");
        else if (c.startsWith(QByteArray::fromHex("3002")))
            f.fixture.simNode->sendPlain(QByteArray::fromHex("3003ff") + c.mid(2)); // the type back in v2
        return true;
    };
    QVERIFY(f.open(0x30));
    const auto h = f.handler<SensorBinaryHandler>();
    QVERIFY(h);
    QCOMPARE(h->name(), QStringLiteral("Binary Sensor"));
    QTRY_COMPARE(f.received(0x30), sent);
    // The requests have reached the node, but the last answer may still be on its way.
    QTRY_COMPARE(h->value(types.last()), quint8(0xFF));
    QCOMPARE(h->supportedSensors(), types);
    QVERIFY(h->isValid());
    const QVariant record = f.fixture.node()->specificHandlerData(0x30);
    QCOMPARE(record.toMap(), saved.toMap());
    // No operation of this handler touches the node's status.
    QCOMPARE(f.fixture.node()->status(), Node::NotResponding);
}

void TstSensorBinaryHandler::reportSignalsOnce_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("value");
    QTest::newRow("version 1 form") << 1 << QByteArray::fromHex("3003ff") << 0 << 0xFF;
    // The fourth byte is the type, 0x0c for 12. The version 1 form has no such byte and counts for
    // type 0.
    QTest::newRow("version 2 form") << 2 << QByteArray::fromHex("3003ff0c") << 12 << 0xFF;
    QTest::newRow("value kept unchanged") << 2 << QByteArray::fromHex("3003630a") << 10 << 0x63;
}

// A report answering a read reaches the handler twice (the reply and onCommand): one signal.
void TstSensorBinaryHandler::reportSignalsOnce()
{
    QFETCH(int, version);
    QFETCH(QByteArray, report);
    QFETCH(int, type);
    QFETCH(int, value);
    InterviewedNode f(5, { { 0x30, version } }, { { 0x30, sensorsSetting({ type }) } });
    f.script = [&](const QByteArray& c) {
        if (c.startsWith(QByteArray::fromHex("3002")))
            f.fixture.simNode->sendPlain(report);
        return true;
    };
    QVERIFY(f.open(0x30));
    const auto h = f.handler<SensorBinaryHandler>();
    QTRY_COMPARE(h->value(quint8(type)), quint8(value));
    f.fixture.simNode->sendPlain(report); // an unsolicited repeat
    f.send("3003"); // too short for any version
    // A new value marks the end: once it shows, the repeat and the short frame sent before it have
    // been handled. In version 1 it changes type 0 from 0xFF to 1; in version 2 it is the first
    // value of type 1.
    f.fixture.simNode->sendPlain(
        version < 2 ? QByteArray::fromHex("300301") : QByteArray::fromHex("30030101"));
    QTRY_COMPARE(h->value(version < 2 ? 0 : 1), quint8(1));
    QList<QPair<int, int>> seen;
    for (const QList<QVariant>& args : qAsConst(*f.spy("sensorChanged")))
        seen << qMakePair(args.at(0).toInt(), args.at(1).toInt());
    QCOMPARE(seen, (QList<QPair<int, int>> { { type, value }, { version < 2 ? 0 : 1, 1 } }));
}

void TstSensorBinaryHandler::pollReadsEveryType()
{
    InterviewedNode f(5, { { 0x30, 2 } }, { { 0x30, sensorsSetting({ 6, 12 }) } });
    f.script = [&](const QByteArray& c) {
        if (c.startsWith(QByteArray::fromHex("3002")))
            f.fixture.simNode->sendPlain(QByteArray::fromHex("300300") + c.mid(2));
        return true;
    };
    QVERIFY(f.open(0x30));
    const auto h = f.handler<SensorBinaryHandler>();
    QTRY_COMPARE(f.received(0x30), frames({ "300206", "30020c" }));
    h->setPollTimer(30);
    // Six frames are the start-up pair and two full poll rounds.
    QTRY_VERIFY(f.received(0x30).size() >= 6);
    const QList<QByteArray> got = f.received(0x30);
    // Steps through whole pairs; a last frame whose partner has not arrived yet is left out.
    for (int i = 0; i + 1 < got.size(); i += 2)
        QCOMPARE(got.mid(i, 2), frames({ "300206", "30020c" }));
    // The answers carry 0, and the first one for a type still signals: no value yet is not the
    // same as 0.
    QCOMPARE(f.spy("sensorChanged")->count(), 2); // first values only
}

void TstSensorBinaryHandler::names_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << QStringLiteral("Reserved");
    QTest::newRow("10") << 10 << QStringLiteral("Door/Window");
    QTest::newRow("13") << 13 << QStringLiteral("Glass Break");
    QTest::newRow("14") << 14 << QStringLiteral("Unknown 14");
}

void TstSensorBinaryHandler::names()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QCOMPARE(SensorBinaryHandler::sensorTypeName(quint8(type)), name);
}

// The moc include after this is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstSensorBinaryHandler)
#include "tst_sensorbinaryhandler.moc"
