/*
 * Tests the multi level sensor handler against a scripted node on class 0x31, from discovery
 * through readings to polling. Versions 3 and 4 start with one plain read and learn scales from
 * the reports; version 5 first asks for types, then for the scales of each, and reads by type and
 * selected scale. Scripts and stored settings are in place before open(), which starts the
 * handler. The record holds the scales and the selected scale of a type, but not its readings.
 */
#include "interviewednode.h"

#include "meshlink/handler/sensormultilevelhandler.h"

using namespace Meshlink;

namespace
{
// Builds the record for a single type. The type number becomes a string because QVariantMap keys
// are strings.
QVariantMap sensorSettings(int type, const QVariantList& scales, uint selected)
{
    return QVariantMap { { QStringLiteral("sensors"),
        QVariantMap { { QString::number(type),
            QVariantMap { { QStringLiteral("supportedScales"), scales },
                { QStringLiteral("selectedScale"), selected } } } } } };
}
}

class TstSensorMultiLevelHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void startFrames_data();
    void startFrames();
    void readingsAndScales();
    void selectedScaleReadsAgain_data();
    void selectedScaleReadsAgain();
    void pollByVersion_data();
    void pollByVersion();
    void names_data();
    void names();
};

void TstSensorMultiLevelHandler::startFrames_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QList<quint8>>("scales");
    QTest::addColumn<int>("selected");
    // Older devices are read at once with the plain Get.
    QTest::newRow("version 4") << 4 << QVariant() << frames({ "3104" }) << QList<quint8> { 0 } << 0;
    // Newer ones are asked for their types and scales; polling reads the first scale.
    QTest::newRow("version 5") << 5 << QVariant() << frames({ "3101", "310301", "310305" })
                               << QList<quint8> { 0, 1 } << 0;
    // Discovery selects the first scale again, over the stored selection.
    QTest::newRow("version 5 stored selection")
        << 5 << QVariant(sensorSettings(1, { 0, 1 }, 1)) << frames({ "3101", "310301", "310305" })
        << QList<quint8> { 0, 1 } << 0;
}

void TstSensorMultiLevelHandler::startFrames()
{
    QFETCH(int, version);
    QFETCH(QVariant, stored);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QList<quint8>, scales);
    QFETCH(int, selected);
    InterviewedNode f(4, { { 0x31, version } }, { { 0x31, stored } });
    f.script = [&](const QByteArray& c) {
        // Bit n of the type mask stands for type n + 1: 0x11 has bits 0 and 4 set.
        if (c == QByteArray::fromHex("3101"))
            f.send("310211"); // types 1 and 5
        else if (c == QByteArray::fromHex("310301"))
            f.send("31060103");
        else if (c == QByteArray::fromHex("310305"))
            f.send("31060500"); // no scales: changes nothing
        else if (c.startsWith(QByteArray::fromHex("3104")))
            f.send("3105012200d7"); // type 1, precision 1, scale 0: 21.5
        return true;
    };
    QVERIFY(f.open(0x31));
    const auto h = f.handler<SensorMultiLevelHandler>();
    QVERIFY(h);
    QCOMPARE(h->name(), QStringLiteral("Multi Level Sensor"));
    QTRY_COMPARE(f.received(0x31), sent);
    if (version >= 5) {
        // The answers may still be coming, and the poll reads by selected scale. In the last row
        // an early poll would use the stored scale 1 and send 31040108 instead of 31040100.
        QTRY_COMPARE(h->selectedScale(1), quint8(selected));
        h->onPoll();
        sent << QByteArray::fromHex("31040100");
    }
    QTRY_COMPARE(h->value(1), 21.5);
    QCOMPARE(f.received(0x31), sent);
    QVERIFY(h->isValid());
    QCOMPARE(h->scalesFor(1), scales);
    QCOMPARE(h->selectedScale(1), quint8(selected));
    // Type 5 was reported without scales: its list is empty and 0xFF marks that nothing is
    // selected.
    QCOMPARE(h->scalesFor(5), QList<quint8>());
    QCOMPARE(h->selectedScale(5), quint8(0xFF));
    QCOMPARE(h->value(5), 0.0);
    QCOMPARE(f.fixture.node()->status(), Node::Responding);
    const QVariantMap saved = f.fixture.node()->specificHandlerData(0x31).toMap();
    QVariantList savedScales;
    for (quint8 s : qAsConst(scales))
        savedScales << int(s);
    // Whole maps are compared, so an entry for type 5 or a stored reading would fail here.
    QCOMPARE(saved, sensorSettings(1, savedScales, uint(selected)));
}

// A reading in a second scale is stored under the type as if it were in the selected scale; the
// scale is learnt and the selection stays. Repeats emit and save nothing.
void TstSensorMultiLevelHandler::readingsAndScales()
{
    InterviewedNode f(4, { { 0x31, 3 } });
    f.script = [&](const QByteArray& c) {
        if (c == QByteArray::fromHex("3104"))
            f.send("3105012200d7");
        return true;
    };
    QVERIFY(f.open(0x31));
    const auto h = f.handler<SensorMultiLevelHandler>();
    QTRY_COMPARE(h->value(1), 21.5);
    // The first reading sets the value, adds scale 0 to the list and selects it, with one signal
    // for each.
    QCOMPARE(f.spy("valuesChanged")->count(), 1);
    QCOMPARE(f.spy("scaleChanged")->count(), 1);
    QCOMPARE(f.spy("supportedScalesChanged")->count(), 1);
    const int saves = f.fixture.storage->saves;
    f.send("3105012200d7"); // the same reading again
    // 0x2a differs from 0x22 in the scale bits alone, which now say 1; 0x02c3 is 707.
    f.send("3105012a02c3"); // scale 1: 70.7
    QTRY_COMPARE(h->value(1), 70.7);
    // The one save comes from the learnt scale.
    QCOMPARE(f.fixture.storage->saves, saves + 1);
    f.send("310503"); // not a report
    f.send("3105054104"); // type 5, precision 2, one byte: 0.04
    QTRY_COMPARE(h->value(5), 0.04);
    // The raw value is signed; 0x8000 read as unsigned would give 327.68.
    f.send("310505428000"); // raw -32768 with precision 2
    QTRY_COMPARE(h->value(5), -327.68);
    QCOMPARE(h->scalesFor(1), (QList<quint8> { 0, 1 }));
    QCOMPARE(h->selectedScale(1), quint8(0));
    QList<QPair<int, int>> scaleSignals;
    for (const QList<QVariant>& args : qAsConst(*f.spy("scaleChanged")))
        scaleSignals << qMakePair(args.at(0).toInt(), args.at(1).toInt());
    // The second argument is the learnt scale, not the selection: { 1, 1 } is sent while scale 0
    // stays selected. The second reading of type 5 has a known scale and adds no entry.
    QCOMPARE(scaleSignals, (QList<QPair<int, int>> { { 1, 0 }, { 1, 1 }, { 5, 0 } }));
    // One each for 21.5, 70.7, 0.04 and -327.68.
    QCOMPARE(f.spy("valuesChanged")->count(), 4);
    QCOMPARE(f.received(0x31), frames({ "3104" }));
}

void TstSensorMultiLevelHandler::selectedScaleReadsAgain_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<int>("selected");
    // The scale sits in bits 3 and 4 of the last byte, so scale 1 becomes 0x08.
    QTest::newRow("listed scale") << 1 << frames({ "31040108" }) << 1;
    QTest::newRow("scale not listed") << 2 << QList<QByteArray>() << 0;
    QTest::newRow("selected already") << 0 << QList<QByteArray>() << 0;
}

void TstSensorMultiLevelHandler::selectedScaleReadsAgain()
{
    QFETCH(int, scale);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(int, selected);
    // Stored settings of a device whose discovery is not answered.
    InterviewedNode f(4, { { 0x31, 5 } }, { { 0x31, sensorSettings(1, { 0, 1 }, 0) } });
    // Set before open() so that it applies to the discovery request.
    StackTimings::current().commandTimeout = 60;
    QVERIFY(f.open(0x31));
    const auto h = f.handler<SensorMultiLevelHandler>();
    // The stored scales are usable at once, before discovery has ended.
    QCOMPARE(h->scalesFor(1), (QList<quint8> { 0, 1 }));
    QTRY_COMPARE(f.received(0x31).size(), 5); // the discovery request, 5 tries
    // Once discovery is given up, the first five frames are its tries, and mid(5) below is what
    // setSelectedScale() sent.
    QTRY_COMPARE(f.fixture.node()->status(), Node::NotResponding);
    h->setSelectedScale(1, quint8(scale));
    h->setSelectedScale(9, 0); // a type without scales
    QCOMPARE(h->selectedScale(1), quint8(selected));
    // A refused or unchanged selection neither signals nor sends, so both counts agree: 1 for the
    // listed scale, 0 otherwise.
    QCOMPARE(f.spy("scaleChanged")->count(), sent.size());
    QTRY_COMPARE(f.received(0x31).mid(5), sent);
}

void TstSensorMultiLevelHandler::pollByVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QByteArray>("poll");
    QTest::newRow("version 4 reads plainly")
        << 4 << QVariant(sensorSettings(3, { 1 }, 1)) << QByteArray::fromHex("3104");
    QTest::newRow("version 5 by selected scale")
        << 5 << QVariant(sensorSettings(3, { 0, 1 }, 1)) << QByteArray::fromHex("31040308");
    QTest::newRow("version 5 with nothing selected") << 5 << QVariant() << QByteArray();
}

void TstSensorMultiLevelHandler::pollByVersion()
{
    QFETCH(int, version);
    QFETCH(QVariant, stored);
    QFETCH(QByteArray, poll);
    InterviewedNode f(4, { { 0x31, version } }, { { 0x31, stored } });
    f.script = [&](const QByteArray& c) {
        // A reply without types leaves the stored settings in place, so the second row can still
        // poll by its stored scale.
        if (c == QByteArray::fromHex("3101"))
            f.send("3102"); // no types
        else if (c.startsWith(QByteArray::fromHex("3104")))
            f.send("3105030a000a"); // type 3, scale 1, two bytes: 10
        return true;
    };
    QVERIFY(f.open(0x31));
    const auto h = f.handler<SensorMultiLevelHandler>();
    QTRY_COMPARE(f.received(0x31).size(), 1); // the plain read or the discovery request
    if (poll.isEmpty()) {
        // Nothing to read; a Get of a type marks the end of what the polls sent.
        h->onPoll();
        h->onPoll();
        h->get(3, 0);
        QTRY_COMPARE(f.received(0x31).mid(1), frames({ "31040300" }));
        return;
    }
    h->setPollTimer(30);
    // One frame from the start and at least three polls. The first is skipped below because
    // version 5 begins with 3101.
    QTRY_VERIFY(f.received(0x31).size() >= 4);
    for (const QByteArray& c : f.received(0x31).mid(1))
        QCOMPARE(c, poll);
    QTRY_COMPARE(h->value(3), 10.0);
    QCOMPARE(f.spy("valuesChanged")->count(), 1);
}

void TstSensorMultiLevelHandler::names_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QString>("unit");
    QTest::newRow("air temperature C") << 1 << 0 << QStringLiteral("Air Temperature") << QStringLiteral("C");
    QTest::newRow("soil temperature F")
        << 24 << 1 << QStringLiteral("Soil temperature") << QStringLiteral("F");
    // A listed scale may have an empty name; an unlisted one gives a text with both numbers.
    QTest::newRow("general purpose, no text") << 2 << 1 << QStringLiteral("General Purpose") << QString();
    QTest::newRow("direction, unlisted scale")
        << 7 << 1 << QStringLiteral("Direction") << QStringLiteral("Unknown Scale 1 for sensor type 7");
    QTest::newRow("seismic magnitude 3")
        << 26 << 3 << QStringLiteral("Seismic Magnitude") << QStringLiteral("Body wave (MB)");
    QTest::newRow("moisture 3") << 31 << 3 << QStringLiteral("Moisture") << QStringLiteral("Water activity");
    // Scale 3 is the highest the two scale bits of a reading can hold, but a larger argument must
    // still give a text.
    QTest::newRow("scale above 3") << 31 << 4 << QStringLiteral("Moisture")
                                   << QStringLiteral("Unknown Scale 4 for sensor type 31");
    QTest::newRow("type 40") << 40 << 0 << QStringLiteral("Unknown Sensor 40")
                             << QStringLiteral("Unknown Scale 0 for sensor type 40");
    QTest::newRow("type 0") << 0 << 0 << QStringLiteral("Unknown Sensor 0")
                            << QStringLiteral("Unknown Scale 0 for sensor type 0");
}

void TstSensorMultiLevelHandler::names()
{
    QFETCH(int, type);
    QFETCH(int, scale);
    QFETCH(QString, typeName);
    QFETCH(QString, unit);
    QCOMPARE(SensorMultiLevelHandler::sensorTypeName(quint8(type)), typeName);
    QCOMPARE(SensorMultiLevelHandler::unitName(quint8(type), quint8(scale)), unit);
}

QTEST_GUILESS_MAIN(TstSensorMultiLevelHandler)
#include "tst_sensormultilevelhandler.moc"
