/*
 * Tests the fan mode handler for class 0x44 with a scripted node. One byte carries the mode in its
 * low four bits and the off flag in its top bit, and a change in either one signals. The handler
 * asks for the supported modes when none are stored; the tests after the first store a list, so
 * their traffic starts with the plain read 4402. That list does not limit the modes: with 0 and 1
 * stored, mode 3 is still sent and mode 7 still accepted from a report.
 */
#include "thermostattestsupport.h"

#include "meshlink/handler/thermostatfanmodehandler.h"

using namespace Meshlink;

class TstThermostatFanModeHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void startDiscoversThenReads();
    void reportsSignalOnce_data();
    void reportsSignalOnce();
    void setModeSends_data();
    void setModeSends();
    void pollReadsFanMode();
    void names_data();
    void names();
};

void TstThermostatFanModeHandler::startDiscoversThenReads()
{
    InterviewedNode f(2, { { 0x44, 2 } });
    f.script = [&](const QByteArray& c) {
        // 0x07 has bits 0, 1 and 2 set, and here bit n is mode n.
        if (c == QByteArray::fromHex("4404"))
            f.send("440507");
        else if (c == QByteArray::fromHex("4402"))
            f.send("440381");
        return true;
    };
    QVERIFY(f.open(0x44));
    const auto h = f.handler<ThermostatFanModeHandler>();
    QVERIFY(h);
    QCOMPARE(h->name(), QStringLiteral("Thermostat Fan Mode"));
    QTRY_VERIFY(h->off());
    QCOMPARE(h->mode(), quint8(1));
    QCOMPARE(f.received(0x44), frames({ "4404", "4402" }));
    QCOMPARE(h->supportedModes(), (QList<quint8> { 0, 1, 2 }));
    QCOMPARE(
        f.fixture.node()->specificHandlerData(0x44).toMap().value(QStringLiteral("supportedModes")).toList(),
        (QVariantList { 0, 1, 2 }));
    QCOMPARE(f.fixture.node()->status(), Node::Responding);
}

void TstThermostatFanModeHandler::reportsSignalOnce_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QList<int>>("emitted");
    // Only the off flag changes: the signal carries the mode.
    QTest::newRow("off flag only") << QByteArray::fromHex("440301") << QByteArray::fromHex("440381")
                                   << QList<int> { 1, 1 };
    // 0x72 and 0x02 both mean mode 2 without the off flag, so the second is a repeat.
    QTest::newRow("bits 4 to 6 ignored")
        << QByteArray::fromHex("440372") << QByteArray::fromHex("440302") << QList<int> { 2 };
    QTest::newRow("repeat") << QByteArray::fromHex("440303") << QByteArray::fromHex("440303")
                            << QList<int> { 3 };
}

void TstThermostatFanModeHandler::reportsSignalOnce()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QList<int>, emitted);
    InterviewedNode f(2, { { 0x44, 2 } }, { { 0x44, modesSetting({ 0, 1 }) } });
    f.script = answering(f, "4402", "440300");
    QVERIFY(f.open(0x44));
    const auto h = f.handler<ThermostatFanModeHandler>();
    // The start read brings mode 0 without the flag, which equals the initial state and signals
    // nothing.
    QTRY_COMPARE(f.fixture.node()->status(), Node::Responding);
    f.fixture.simNode->sendPlain(first);
    f.fixture.simNode->sendPlain(second);
    // Mode 7 differs from the last report of each row, so its signal marks the end.
    f.send("440307");
    QTRY_COMPARE(h->mode(), quint8(7));
    QList<int> seen;
    for (const QList<QVariant>& args : qAsConst(*f.spy("modeChanged")))
        seen << args.at(0).toInt();
    QCOMPARE(seen, emitted + QList<int> { 7 });
}

void TstThermostatFanModeHandler::setModeSends_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("off");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::newRow("mode") << 3 << false << frames({ "4402", "440103", "4402" });
    // Mode 0 is already current, so the flag alone is enough for a frame.
    QTest::newRow("off keeps the mode") << 0 << true << frames({ "4402", "440180", "4402" });
    // The frame carries 0x13 & 0x0f = 3, while mode() returns 0x13 right after the call.
    QTest::newRow("mode cut to four bits") << 0x13 << false << frames({ "4402", "440103", "4402" });
    QTest::newRow("current values") << 0 << false << frames({ "4402", "4402" });
}

void TstThermostatFanModeHandler::setModeSends()
{
    QFETCH(int, mode);
    QFETCH(bool, off);
    QFETCH(QList<QByteArray>, sent);
    InterviewedNode f(2, { { 0x44, 2 } }, { { 0x44, modesSetting({ 0, 1 }) } });
    f.script = answering(f, "4402", "440300");
    QVERIFY(f.open(0x44));
    const auto h = f.handler<ThermostatFanModeHandler>();
    // The start read has to be over, or its answer with mode 0 could replace the mode set next.
    QTRY_COMPARE(f.fixture.node()->status(), Node::Responding);
    h->setMode(quint8(mode), off);
    QCOMPARE(h->mode(), quint8(mode));
    QCOMPARE(h->off(), off);
    // The Get of the poll closes the list: with current values it follows the start read directly,
    // with no 4401 between.
    h->onPoll();
    QTRY_COMPARE(f.received(0x44), sent);
}

void TstThermostatFanModeHandler::pollReadsFanMode()
{
    InterviewedNode f(2, { { 0x44, 2 } }, { { 0x44, modesSetting({ 0 }) } });
    f.script = answering(f, "4402", "440305");
    QVERIFY(f.open(0x44));
    const auto h = f.handler<ThermostatFanModeHandler>();
    QTRY_COMPARE(h->mode(), quint8(5));
    h->setPollTimer(30);
    // One read from the start and at least three polls; the supported modes are not asked for
    // again.
    QTRY_VERIFY(f.received(0x44).size() >= 4);
    for (const QByteArray& c : f.received(0x44))
        QCOMPARE(c, QByteArray::fromHex("4402"));
    QCOMPARE(f.spy("modeChanged")->count(), 1);
}

void TstThermostatFanModeHandler::names_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << QStringLiteral("Auto/Auto Low");
    QTest::newRow("7") << 7 << QStringLiteral("Humidity Circulation");
    // A number without a name gives a fixed text that does not contain the number.
    QTest::newRow("8") << 8 << QStringLiteral("Reserved");
}

void TstThermostatFanModeHandler::names()
{
    QFETCH(int, mode);
    QFETCH(QString, name);
    QCOMPARE(ThermostatFanModeHandler::modeName(quint8(mode)), name);
}

QTEST_GUILESS_MAIN(TstThermostatFanModeHandler)
#include "tst_thermostatfanmodehandler.moc"
