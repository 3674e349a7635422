#include "zirfixture.h"

#include "irbase/iccflearner.h"
#include "irreceiver.h"
#include "pluginlibrary.h"
#include "script/ilua.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/event.h"
#include "shared/metatypes.h"
#include "testhost.h"
#include "zandor/izandordevice.h"

#include <QComboBox>
#include <QHostInfo>
#include <QSignalSpy>
#include <QtTest>

using namespace ZirFixture;
using namespace ZandorTest;

namespace
{

struct Relayed {
    bool toBackEnd;
    quint64 msgId;
};

QList<Relayed> relayed(const QSignalSpy& spy)
{
    QList<Relayed> out;
    for (const auto& args : spy) {
        if (args.at(1).toULongLong() == ZirDeviceId)
            out.append({ args.at(0).toBool(), args.at(2).toULongLong() });
    }
    return out;
}

// The serials that a learner built by the device offers (it asks its manager at once).
QStringList learnerSerials(QWidget* learner)
{
    QStringList out;
    auto picker = learner ? learner->findChild<QComboBox*>(QStringLiteral("zirPicker")) : nullptr;
    for (int i = 0; picker && i < picker->count(); ++i)
        out << picker->itemText(i);
    return out;
}

QList<quint16> codeWords()
{
    return { 100, 9000, 4500, 560, 1690, 560, 560, 560 };
}

// A received code as the ZIR-1 reports it.
QByteArray codeReport()
{
    const QList<quint16> words = codeWords();
    QByteArray code = bytes({ 0x0A, words.size() });
    for (quint16 w : words)
        code.append(char(w >> 8)).append(char(w & 0xFF));
    return code;
}

} // namespace

class TestZIR1Device : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void identity();
    void frontEndLinksThroughHostName();
    void otherHostGetsUnstartedLocalManager();
    void ignoredMessages();
    void events();
    void buttonModifiers_data();
    void buttonModifiers();
    void lua_data();
    void lua();
    void sendWhileUnplugged();

private:
    QString runLua(BackEndHost* backEnd, const QByteArray& code, bool* ok);

    QSharedPointer<LoopbackHidBackend> m_backend;
};

void TestZIR1Device::initTestCase()
{
    Nortavex::registerMetaTypes();
}

void TestZIR1Device::init()
{
    // Every test's hosts build fresh managers over a fresh set of transceivers.
    m_backend = installBackend();
}

void TestZIR1Device::identity()
{
    TestHost host;
    QVERIFY(host.loadPlugin(pluginPath()));
    auto device = host.backEnd()->device(ZirDeviceId);
    QVERIFY(device);
    QCOMPARE(device->name(), QStringLiteral("Nortavex ZIR-1 / ZIR-4 Plugin"));
    QCOMPARE(device->description(), QStringLiteral("Nortavex ZIR-1 / ZIR-4 Plugin"));
    QVERIFY(device->hasCCFLearner());
    QVERIFY(!device->hasConfig());
    QVERIFY(device->componentManager());
    QVERIFY(device->matchEvent(1, QStringLiteral("a"), QStringLiteral("a")));
    QVERIFY(!device->matchEvent(123, QStringLiteral("a"), QStringLiteral("A")));
    // The back end never has a learner: it owns no local manager.
    QVERIFY(!device->getCCFLearner(nullptr));

    QStringList names;
    for (const PaletteEntry& entry : host.backEnd()->palette()) {
        QCOMPARE(entry.nodeType, 3);
        names << entry.name;
    }
    QCOMPARE(names,
        (QStringList { "ZIR/ZIR-1 Send", "ZIR/ZIR-4 Send", "ZIR/ZIR-1 Set Keyboard", "ZIR/Stop IR Send" }));
    QList<int> subTypes;
    for (const auto& action : device->actions()) {
        QCOMPARE(action->actionType(), 123);
        subTypes << action->actionSubType();
    }
    QCOMPARE(subTypes, (QList<int> { 1, 2, 3, 4 }));
}

void TestZIR1Device::frontEndLinksThroughHostName()
{
    const ZIRHidDeviceInfo info = LoopbackHidBackend::zir1(QStringLiteral("LINK1"));
    m_backend->plug(info);
    TestHost host;
    QSignalSpy spy(&host, &TestHost::relayed);
    QVERIFY(host.loadPlugin(pluginPath()));
    auto front = host.frontEnd()->device(ZirDeviceId);
    QVERIFY(front);
    QVERIFY(!front->getCCFLearner(nullptr));

    // 3 up, 4 down, then the new proxy's first requests up and their answers down.
    QTRY_VERIFY(relayed(spy).size() >= 4);
    const QList<Relayed> messages = relayed(spy);
    QCOMPARE(messages.at(0).toBackEnd, true);
    QCOMPARE(messages.at(0).msgId, quint64(3));
    QCOMPARE(spy.at(0).at(3).toByteArray(), QByteArray());
    QCOMPARE(messages.at(1).toBackEnd, false);
    QCOMPARE(messages.at(1).msgId, quint64(4));
    QCOMPARE(spy.at(1).at(3).toByteArray(), QHostInfo::localHostName().toLocal8Bit());
    QCOMPARE(messages.at(2).toBackEnd, true);
    QCOMPARE(messages.at(2).msgId, quint64(5));

    // Same machine: the learner works through the proxy and sees the back end's transceiver.
    QTRY_VERIFY(relayed(spy).size() >= 4);
    QScopedPointer<Nortavex::ICCFLearner> learner(front->getCCFLearner(nullptr));
    QVERIFY(learner);
    QTRY_VERIFY(learnerSerials(learner.data()).contains(QStringLiteral("LINK1")));
    learner.reset();

    // A second reply builds no second proxy: no further request leaves the front end.
    spy.clear();
    front->inbound(ZirDeviceId, 4, QHostInfo::localHostName().toLocal8Bit());
    QCoreApplication::processEvents();
    QCOMPARE(relayed(spy).size(), 0);

    // A send from the front end's action reaches the back end's transceiver.
    auto send = host.frontEnd()->action(123, 1);
    QVERIFY(send);
    auto node
        = Nortavex::BaseNode::create(Nortavex::BaseNode::CommandNodeType).staticCast<Nortavex::CommandNode>();
    node->action()->setsValue1(QStringLiteral("LINK1"));
    node->action()->setsValue2(QStringLiteral("0000 0001"));
    node->action()->setiValue1(QStringLiteral("3"));
    node->action()->setiValue2(QStringLiteral("2"));
    QCOMPARE(int(send->triggerCommand(node, {})), 2);
    LoopbackHidPeer* peer = m_backend->peer(info.path);
    QVERIFY(peer);
    QVERIFY(peer->waitForReports(1));
    QCOMPARE(peer->takeReports(), QList<QByteArray> { sendReport(3, 2, 1) });
}

void TestZIR1Device::otherHostGetsUnstartedLocalManager()
{
    m_backend->plug(LoopbackHidBackend::zir1(QStringLiteral("OTHER1")));
    QString error;
    IZandorPlugin6* plugin = PluginLibrary::load(pluginPath(), &error);
    QVERIFY2(plugin, qPrintable(error));
    FrontEndHost frontEnd(QStringLiteral("elsewhere|tester"));
    QCOMPARE(frontEnd.addDevices(plugin), 1);
    auto device = frontEnd.devices().value(0);
    QSignalSpy out(device.data(), &IZandorDevice::outbound);
    QVERIFY(frontEnd.initDevice(ZirDeviceId));
    QCOMPARE(out.count(), 1);
    QCOMPARE(out.at(0).at(1).toULongLong(), quint64(3));

    device->inbound(ZirDeviceId, 4, "another-host.example");
    // The proxy's first request leaves at once.
    QVERIFY(out.count() >= 2);
    QCOMPARE(out.at(1).at(1).toULongLong(), quint64(5));
    // The learner's manager is a local one that was never started: it found nothing.
    QScopedPointer<Nortavex::ICCFLearner> learner(device->getCCFLearner(nullptr));
    QVERIFY(learner);
    QCoreApplication::processEvents();
    QVERIFY(!learnerSerials(learner.data()).contains(QStringLiteral("OTHER1")));
    QCOMPARE(m_backend->openCount(LoopbackHidBackend::zir1(QStringLiteral("OTHER1")).path), 0);

    // After deinit a new init asks again and links afresh.
    frontEnd.deinitDevice(ZirDeviceId);
    QVERIFY(!device->getCCFLearner(nullptr));
    out.clear();
    QVERIFY(frontEnd.initDevice(ZirDeviceId));
    QCOMPARE(out.count(), 1);
    device->inbound(ZirDeviceId, 4, "another-host.example");
    QVERIFY(out.count() >= 2);
    learner.reset(device->getCCFLearner(nullptr));
    QVERIFY(learner);
}

void TestZIR1Device::ignoredMessages()
{
    QString error;
    IZandorPlugin6* plugin = PluginLibrary::load(pluginPath(), &error);
    QVERIFY2(plugin, qPrintable(error));
    FrontEndHost frontEnd(QStringLiteral("alone|tester"));
    QCOMPARE(frontEnd.addDevices(plugin), 1);
    auto device = frontEnd.devices().value(0);
    QSignalSpy out(device.data(), &IZandorDevice::outbound);

    // Before init a host-name reply builds nothing: the send actions do not exist yet.
    device->inbound(ZirDeviceId, 4, QHostInfo::localHostName().toLocal8Bit());
    QCOMPARE(out.count(), 0);
    QVERIFY(!device->getCCFLearner(nullptr));
    // Ids that are not 3, 4 or 5 (compared as whole 64-bit values) do nothing.
    device->inbound(ZirDeviceId, (quint64(1) << 32) | 3, QByteArray());
    device->inbound(ZirDeviceId, 6, QByteArray("x"));
    QCOMPARE(out.count(), 0);
    // A proxy message before the proxy exists reaches nothing.
    device->inbound(ZirDeviceId, 5, QByteArray("{\"command\": 11}"));
    QCOMPARE(out.count(), 0);
    // The host-name request is answered by either half.
    device->inbound(ZirDeviceId, 3, QByteArray());
    QCOMPARE(out.count(), 1);
    QCOMPARE(out.at(0).at(1).toULongLong(), quint64(4));
    QCOMPARE(out.at(0).at(2).toByteArray(), QHostInfo::localHostName().toLocal8Bit());
}

void TestZIR1Device::events()
{
    TestHost host;
    QVERIFY(host.loadPlugin(pluginPath()));
    BackEndHost* backEnd = host.backEnd();
    QSignalSpy events(backEnd, &BackEndHost::eventTriggered);

    const ZIRHidDeviceInfo one = LoopbackHidBackend::zir1(QStringLiteral("EV1"));
    const ZIRHidDeviceInfo four = LoopbackHidBackend::zir4(QStringLiteral("EV4"));
    m_backend->plug(one);
    QTRY_COMPARE(events.count(), 1);
    m_backend->plug(four);
    QTRY_COMPARE(events.count(), 2);

    const QList<quint16> words = codeWords();
    QVERIFY(m_backend->peer(one.path)->sendReport(inputReport(codeReport())));
    QTRY_COMPARE(events.count(), 3);
    m_backend->unplug(one.path);
    QTRY_COMPARE(events.count(), 4);
    m_backend->unplug(four.path);
    QTRY_COMPARE(events.count(), 5);

    QList<Nortavex::Event> got;
    for (const auto& args : events)
        got << args.at(0).value<Nortavex::Event>();
    const QList<Nortavex::Event> expected { Nortavex::Event(
                                                QStringLiteral("ZIR-1 arrived"), 123, 0, { "EV1", "1" }),
        Nortavex::Event(QStringLiteral("ZIR-4 arrived"), 123, 0, { "EV4", "1" }),
        Nortavex::Event(IRReceiver::hashOf(words), 123, 0, {}),
        Nortavex::Event(QStringLiteral("ZIR-1 removed"), 123, 0, { "EV1" }),
        Nortavex::Event(QStringLiteral("ZIR-4 removed"), 123, 0, { "EV4" }) };
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got.at(i).eventString(), expected.at(i).eventString());
        QCOMPARE(got.at(i).device(), expected.at(i).device());
        QCOMPARE(got.at(i).modifier(), expected.at(i).modifier());
        QCOMPARE(got.at(i).payloads(), expected.at(i).payloads());
    }
}

void TestZIR1Device::buttonModifiers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("modifier");
    QTest::newRow("press") << 1 << 1;
    QTest::newRow("repeat") << 2 << 4;
    QTest::newRow("release") << 3 << 2;
    QTest::newRow("unknown status") << 4 << -1;
}

void TestZIR1Device::buttonModifiers()
{
    QFETCH(int, status);
    QFETCH(int, modifier);
    const ZIRHidDeviceInfo one = LoopbackHidBackend::zir1(QStringLiteral("B1"));
    m_backend->plug(one);
    TestHost host;
    QVERIFY(host.loadPlugin(pluginPath()));
    QSignalSpy events(host.backEnd(), &BackEndHost::eventTriggered);
    QTRY_VERIFY(m_backend->peer(one.path));
    // The button report, then a code whose event marks the end of what the report raised.
    QVERIFY(m_backend->peer(one.path)->sendReport(inputReport(bytes({ 0x10, 0, 3, status }))));
    QVERIFY(m_backend->peer(one.path)->sendReport(inputReport(codeReport())));
    QTRY_VERIFY(!events.isEmpty()
        && events.last().at(0).value<Nortavex::Event>().eventString() == IRReceiver::hashOf(codeWords()));
    QStringList strings;
    QList<int> modifiers;
    for (const auto& args : events) {
        const auto event = args.at(0).value<Nortavex::Event>();
        if (event.eventString().startsWith(QStringLiteral("B1 button"))) {
            strings << event.eventString();
            modifiers << event.modifier();
        }
    }
    if (modifier < 0) {
        QVERIFY(strings.isEmpty());
    } else {
        QCOMPARE(strings, QStringList { QStringLiteral("B1 button 3") });
        QCOMPARE(modifiers, QList<int> { modifier });
    }
}

QString TestZIR1Device::runLua(BackEndHost* backEnd, const QByteArray& code, bool* ok)
{
    auto lua = backEnd->getLua(QStringLiteral("test"));
    QString error;
    *ok = false;
    if (!lua || !lua->load(code, QStringLiteral("test"), error))
        return error;
    lua_State* L = lua->state();
    if (!lua->pcall(0, 1, QStringLiteral("test"), error))
        return error;
    *ok = true;
    QString result;
    if (lua_isboolean(L, -1))
        result = lua_toboolean(L, -1) ? QStringLiteral("true") : QStringLiteral("false");
    else if (lua_isstring(L, -1))
        result = QString::fromUtf8(lua_tostring(L, -1));
    lua_pop(L, 1);
    return result;
}

void TestZIR1Device::lua_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QList<QByteArray>>("zir1Reports");
    QTest::addColumn<QList<QByteArray>>("zir4Reports");
    QTest::newRow("listzir1") << QByteArray("local t = zir.listzir1() return #t .. ':' .. t[1]") << true
                              << "1:LUA1" << QList<QByteArray>() << QList<QByteArray>();
    QTest::newRow("listzir4") << QByteArray("local t = zir.listzir4() return #t .. ':' .. t[1]") << true
                              << "1:LUA4" << QList<QByteArray>() << QList<QByteArray>();
    QTest::newRow("transmit low bits")
        << QByteArray("return zir.transmit('LUA1', '0000 0001', 257, 2.9)") << true << "true"
        << QList<QByteArray> { sendReport(2, 1, 1) } << QList<QByteArray>();
    QTest::newRow("transmit to every transceiver")
        << QByteArray("return zir.transmit(nil, '0000 0002', 3, 1)") << true << "true"
        << QList<QByteArray> { sendReport(1, 3, 2) } << QList<QByteArray> { sendReport(1, 3, 2) };
    QTest::newRow("transmit to a transceiver not there")
        << QByteArray("return zir.transmit('NONE', '0000 0001', 1, 1)") << true << "false"
        << QList<QByteArray>() << QList<QByteArray>();
    QTest::newRow("transmit without code")
        << QByteArray("zir.transmit('LUA1')") << false << "bad argument #2 to 'transmit'"
        << QList<QByteArray>() << QList<QByteArray>();
    QTest::newRow("stop every transceiver") << QByteArray("zir.stopTransmit(nil)") << true << ""
                                            << QList<QByteArray> { padded(bytes({ 0, 0x10 })) }
                                            << QList<QByteArray> { padded(bytes({ 0, 0x10 })) };
    QTest::newRow("keyboard") << QByteArray("return zir.keyboard('LUA1', 1, 2, 3, 260)") << true << "true"
                              << QList<QByteArray> { padded(bytes({ 0, 0x11, 1, 2, 3, 4 })) }
                              << QList<QByteArray>();
    QTest::newRow("keyboard unknown serial") << QByteArray("return zir.keyboard('nope', 1, 2, 3, 4)") << true
                                             << "false" << QList<QByteArray>() << QList<QByteArray>();
}

void TestZIR1Device::lua()
{
    QFETCH(QByteArray, code);
    QFETCH(bool, ok);
    QFETCH(QString, result);
    QFETCH(QList<QByteArray>, zir1Reports);
    QFETCH(QList<QByteArray>, zir4Reports);
    const ZIRHidDeviceInfo one = LoopbackHidBackend::zir1(QStringLiteral("LUA1"));
    const ZIRHidDeviceInfo four = LoopbackHidBackend::zir4(QStringLiteral("LUA4"));
    m_backend->plug(one);
    m_backend->plug(four);
    TestHost host;
    QVERIFY(host.loadPlugin(pluginPath()));
    QTRY_VERIFY(m_backend->peer(one.path) && m_backend->peer(four.path));

    bool ran = false;
    const QString got = runLua(host.backEnd(), code, &ran);
    QCOMPARE(ran, ok);
    if (ok)
        QCOMPARE(got, result);
    else
        QVERIFY2(got.contains(result), qPrintable(got));
    // A stop request after the code shows that nothing else was sent before it.
    bool stopped = false;
    runLua(host.backEnd(), "zir.stopTransmit(nil)", &stopped);
    QVERIFY(stopped);
    const QByteArray stop = padded(bytes({ 0, 0x10 }));
    QVERIFY(m_backend->peer(one.path)->waitForReports(zir1Reports.size() + 1));
    QVERIFY(m_backend->peer(four.path)->waitForReports(zir4Reports.size() + 1));
    QCOMPARE(m_backend->peer(one.path)->takeReports(), zir1Reports + QList<QByteArray> { stop });
    QCOMPARE(m_backend->peer(four.path)->takeReports(), zir4Reports + QList<QByteArray> { stop });

    // Reopening the state binds the library again.
    QVERIFY(host.backEnd()->lua().reset());
    bool again = false;
    QCOMPARE(runLua(host.backEnd(), "return type(zir.transmit)", &again), QStringLiteral("function"));
}

void TestZIR1Device::sendWhileUnplugged()
{
    // A code for a transceiver pulled out, from Lua and from a command node, is refused with a
    // row naming it; once it is back, codes reach it again.
    const ZIRHidDeviceInfo info = LoopbackHidBackend::zir1(QStringLiteral("PULL1"));
    m_backend->plug(info);
    TestHost host;
    QVERIFY(host.loadPlugin(pluginPath()));
    QTRY_VERIFY(m_backend->peer(info.path));
    bool ran = false;
    QTRY_COMPARE(runLua(host.backEnd(), "return #zir.listzir1()", &ran), QStringLiteral("1"));

    m_backend->unplug(info.path);
    QTRY_COMPARE(runLua(host.backEnd(), "return #zir.listzir1()", &ran), QStringLiteral("0"));
    auto rows = [&host](const QString& text) {
        QList<ZandorTest::LogEntry> out;
        for (const ZandorTest::LogEntry& entry : host.backEnd()->logs())
            if (entry.message.contains(text))
                out << entry;
        return out;
    };
    QCOMPARE(runLua(host.backEnd(), "return zir.transmit('PULL1', '0000 0001', 1, 1)", &ran),
        QStringLiteral("false"));
    QVERIFY(ran);
    const QString lua
        = QStringLiteral("zir.transmit / ZIR transceiver PULL1 is not connected, the code was not sent.");
    QCOMPARE(rows(lua).size(), 1);
    QCOMPARE(int(rows(lua).first().level), int(IZandor6::Error));
    QCOMPARE(
        runLua(host.backEnd(), "return zir.transmit(nil, '0000 0001', 1, 1)", &ran), QStringLiteral("false"));
    QCOMPARE(
        rows(QStringLiteral("zir.transmit / no ZIR transceiver is connected, the code was not sent.")).size(),
        1);

    auto send = host.backEnd()->action(ZirDeviceId, 1);
    QVERIFY(send);
    auto node
        = Nortavex::BaseNode::create(Nortavex::BaseNode::CommandNodeType).staticCast<Nortavex::CommandNode>();
    node->action()->setsValue1(QStringLiteral("PULL1"));
    node->action()->setsValue2(QStringLiteral("0000 0001"));
    node->action()->setiValue1(QStringLiteral("1"));
    node->action()->setiValue2(QStringLiteral("1"));
    QCOMPARE(int(send->triggerCommand(node, {})), 2);
    const QString action = QStringLiteral(
        "ZIR1ActionSend::triggerCommand / ZIR transceiver PULL1 is not connected, the code was not sent.");
    QTRY_COMPARE(rows(action).size(), 1);
    QCOMPARE(int(rows(action).first().level), int(IZandor6::Error));

    m_backend->plug(info);
    QTRY_COMPARE(runLua(host.backEnd(), "return #zir.listzir1()", &ran), QStringLiteral("1"));
    QTRY_VERIFY(m_backend->peer(info.path));
    QCOMPARE(runLua(host.backEnd(), "return zir.transmit('PULL1', '0000 0001', 1, 1)", &ran),
        QStringLiteral("true"));
    QVERIFY(m_backend->peer(info.path)->waitForReports(1));
    QCOMPARE(m_backend->peer(info.path)->takeReports(), QList<QByteArray> { sendReport(1, 1, 1) });
}

QTEST_MAIN(TestZIR1Device)
#include "tst_zir1device.moc"
