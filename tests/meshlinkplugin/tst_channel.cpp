// The plug-in channel of device 702: the bytes of every request and record, the bounce queue,
// and a front-end mirror joined to the back end's publisher of a controller on the chip
// simulator.

#include "backendhost.h"
#include "chipsimulator.h"
#include "frontendhost.h"
#include "pluginlibrary.h"
#include "simnode.h"

#include "controllerfactory.h"
#include "controllerfactorybackend.h"
#include "controllernotavailable.h"
#include "meshlinkcomponent.h"
#include "meshlinkcomponentmanager.h"

#include "meshlink/controller.h"
#include "meshlink/handler/associationhandler.h"
#include "meshlink/handler/sensormultilevelhandler.h"
#include "meshlink/stacktimings.h"
#include "shared/streamhelpers.h"
#include "zandor/izandordevice.h"
#include "zandor/izandorplugin6.h"

#include <QFile>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{
constexpr quint64 PluginId = 702;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// A text as the channel's streams carry it: byte count, then UTF-16 big-endian.
QByteArray text(const char* value)
{
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    *stream << QString::fromLatin1(value);
    return bytes;
}

// Node 5: dimmer, Switch All, a version 5 temperature sensor and two association groups.
SimNode* channelNode()
{
    auto* node = new SimNode(5, { 0x26, 0x27, 0x31, 0x72, 0x85, 0x86 });
    const QList<QPair<const char*, const char*>> script {
        { "7204", "7205012900030004" },
        { "8611", "86120304050102" },
        { "861326", "86142601" },
        { "861327", "86142701" },
        { "861331", "86143105" },
        { "861372", "86147201" },
        { "861385", "86148501" },
        { "861386", "86148601" },
        { "2602", "260300" },
        { "2702", "2703ff" },
        { "3101", "310201" },
        { "310301", "31060101" },
        { "31040100", "3105012200d7" },
        { "8505", "850602" },
        { "850201", "850301050001" },
        { "850202", "8503020200" },
    };
    for (const auto& line : script)
        node->answer(hex(line.first), { hex(line.second) });
    return node;
}

// The two factories joined as the hosts join the two processes: through the event loop.
void join(ControllerFactoryBackend* back, ControllerFactory* front,
    QList<QPair<quint64, QByteArray>>* toFront, QList<QPair<quint64, QByteArray>>* toBack)
{
    QObject::connect(
        back, &ControllerFactoryBackend::outbound, front,
        [=](quint64, quint64 msgId, QByteArray data) {
            toFront->append({ msgId, data });
            front->inbound(msgId, data);
        },
        Qt::QueuedConnection);
    QObject::connect(
        front, &ControllerFactory::outbound, back,
        [=](quint64, quint64 msgId, QByteArray data) {
            toBack->append({ msgId, data });
            back->inbound(msgId, data);
        },
        Qt::QueuedConnection);
}

// A controller component on `serial` in a back end, published through the plug-in messages to
// one front end's mirror; the messages both ways are kept.
struct PublishedController {
    explicit PublishedController(const QString& serial)
    {
        join(&publisher, &factory, &toFront, &toBack);
        collection.reset(new MeshlinkDeviceCollection(&host, &publisher, PluginId));
        Nortavex::ComponentPtr description(new Nortavex::Component);
        description->setId(1);
        description->setPluginId(PluginId);
        description->setConfig(QStringLiteral("{\"serial\": \"%1\"}").arg(serial));
        collection->loadComponents({ description });
    }
    ZandorTest::BackEndHost host;
    ControllerFactoryBackend publisher { PluginId };
    ControllerFactory factory { PluginId };
    QList<QPair<quint64, QByteArray>> toFront;
    QList<QPair<quint64, QByteArray>> toBack;
    std::unique_ptr<MeshlinkDeviceCollection> collection;
};

// The inner payloads of the envelopes of one inner id, oldest first.
QList<QByteArray> inner(const QList<QPair<quint64, QByteArray>>& messages, quint64 innerId)
{
    QList<QByteArray> payloads;
    for (const auto& m : messages) {
        if (m.first == 4099 && m.second.size() >= 16 && quint8(m.second.at(8)) == (innerId & 0xFF)
            && quint8(m.second.at(9)) == (innerId >> 8))
            payloads << m.second.mid(16);
    }
    return payloads;
}
} // namespace

class TstMeshlinkChannel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void requests_data();
    void requests();
    void bounces();
    void portList();
    void fullStateReading();
    void mirrorOfSimulatedController();
    void frontEndBeforeBackEnd();
    void unreachablePortReachesTheMirror();
};

void TstMeshlinkChannel::init()
{
    Meshlink::StackTimings& t = Meshlink::StackTimings::current();
    t = Meshlink::StackTimings();
    t.connectDelay = 20;
    t.miscTimeout = 200;
    t.sendDataTimeout = 400;
    t.nodeInfoTimeout = 300;
    t.commandTimeout = 150;
    t.bounceDelay = 50;
}

void TstMeshlinkChannel::cleanup()
{
    Meshlink::StackTimings::current() = Meshlink::StackTimings();
}

void TstMeshlinkChannel::requests_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("envelope");
    // Component 200: the id bytes are read back unsigned.
    const QByteArray head = hex("c800000000000000");
    QTest::newRow("state") << "state" << head + hex("0140000000000000");
    QTest::newRow("reset") << "reset" << head + hex("0340000000000000");
    QTest::newRow("soft reset") << "softReset" << head + hex("0440000000000000");
    QTest::newRow("add both") << "addNode11" << head + hex("05400000000000000101");
    QTest::newRow("add network wide") << "addNode10" << head + hex("05400000000000000100");
    QTest::newRow("stop add") << "stopAddNode" << head + hex("0640000000000000");
    QTest::newRow("remove high power") << "removeNode01" << head + hex("07400000000000000001");
    QTest::newRow("stop remove") << "stopRemoveNode" << head + hex("0840000000000000");
    QTest::newRow("learn") << "startLearnMode" << head + hex("0940000000000000");
    QTest::newRow("stop learn") << "stopLearnMode" << head + hex("0a40000000000000");
    QTest::newRow("all on") << "switchAllOn" << head + hex("0f40000000000000");
    QTest::newRow("all off") << "switchAllOff" << head + hex("1040000000000000");
}

// Every request of a controller mirror leaves as one 4099 envelope; a second look-up of the same
// component makes no second mirror and asks for no second state.
void TstMeshlinkChannel::requests()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, envelope);
    ControllerFactory factory(PluginId);
    QSignalSpy out(&factory, &ControllerFactory::outbound);
    ProxyControllerPtr mirror = factory.controller(200);
    QCOMPARE(factory.controller(200), mirror);
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.at(0).at(0).toULongLong(), PluginId);
    QCOMPARE(out.at(0).at(1).toULongLong(), quint64(4099));
    QCOMPARE(out.at(0).at(2).toByteArray(), hex("c8000000000000000140000000000000"));
    out.clear();

    const QHash<QString, std::function<void()>> calls {
        { "state", [&] { mirror->requestState(); } },
        { "reset", [&] { mirror->reset(); } },
        { "softReset", [&] { mirror->softReset(); } },
        { "addNode11", [&] { mirror->addNode(true, true); } },
        { "addNode10", [&] { mirror->addNode(true, false); } },
        { "stopAddNode", [&] { mirror->stopAddNode(); } },
        { "removeNode01", [&] { mirror->removeNode(false, true); } },
        { "stopRemoveNode", [&] { mirror->stopRemoveNode(); } },
        { "startLearnMode", [&] { mirror->startLearnMode(); } },
        { "stopLearnMode", [&] { mirror->stopLearnMode(); } },
        { "switchAllOn", [&] { mirror->switchAllOn(); } },
        { "switchAllOff", [&] { mirror->switchAllOff(); } },
    };
    calls.value(operation)();
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.at(0).at(1).toULongLong(), quint64(4099));
    QCOMPARE(out.at(0).at(2).toByteArray(), envelope);
}

// Returned messages are sent again together once no bounce came for the delay; at most ten until
// other traffic arrives, which resets the count.
void TstMeshlinkChannel::bounces()
{
    ControllerFactory factory(PluginId);
    QSignalSpy out(&factory, &ControllerFactory::outbound);
    auto bounce = [](int n) { return hex("0310000000000000") + QByteArray(1, char(n)); };
    for (int i = 1; i <= 11; ++i)
        factory.inbound(4097, bounce(i));
    factory.inbound(4097, hex("0310")); // too short to hold an id
    QVERIFY(out.wait());
    QCOMPARE(out.size(), 10);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(out.at(i).at(1).toULongLong(), quint64(4099));
        QCOMPARE(out.at(i).at(2).toByteArray(), QByteArray(1, char(i + 1)));
    }
    // Still counting: a further bounce is dropped until other traffic arrives.
    out.clear();
    factory.inbound(4097, bounce(12));
    QVERIFY(!out.wait(200));
    factory.inbound(4099, QByteArray()); // any other message resets the count
    factory.inbound(4097, bounce(13));
    QVERIFY(out.wait());
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.at(0).at(2).toByteArray(), QByteArray(1, char(13)));
}

// The port list: records up to the end of the payload; an empty list still announces itself.
void TstMeshlinkChannel::portList()
{
    ControllerFactory factory(PluginId);
    QSignalSpy changed(&factory, &ControllerFactory::availablePortsChanged);
    const QByteArray two = text("ttyUSB0 stick") + text("/dev/ttyUSB0") + text("ttyS0 ") + text("/dev/ttyS0");
    QCOMPARE(two.left(8), hex("0000001a00740074")); // 13 code units, "tt"
    factory.inbound(4098, two);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(factory.availablePorts().size(), 2);
    QCOMPARE(factory.availablePorts().at(0).label(), QStringLiteral("ttyUSB0 stick"));
    QCOMPARE(factory.availablePorts().at(1).systemLocation(), QStringLiteral("/dev/ttyS0"));
    factory.inbound(4098, QByteArray());
    QCOMPARE(changed.size(), 2);
    QVERIFY(factory.availablePorts().isEmpty());

    // The back end answers a request with its own list, whatever the payload.
    ControllerFactoryBackend publisher(PluginId);
    QSignalSpy out(&publisher, &ControllerFactoryBackend::outbound);
    publisher.inbound(4098, hex("ff"));
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.at(0).at(1).toULongLong(), quint64(4098));
    factory.inbound(4098, out.at(0).at(2).toByteArray());
    QCOMPARE(factory.availablePorts().size(), QSerialPortInfo::availablePorts().size());
}

// A full state read by a mirror: an unknown bare type id is skipped, the records after it are
// read; before any state the mirror holds the defaults.
void TstMeshlinkChannel::fullStateReading()
{
    ControllerFactory factory(PluginId);
    ProxyControllerPtr mirror = factory.controller(7);
    QCOMPARE(mirror->modeProxy()->mode(), 1);
    QVERIFY(mirror->capabilitiesProxy()->isPrimary());
    QVERIFY(!mirror->connectedProxy()->isConnected());
    QVERIFY(mirror->allNodesProxy()->nodes().isEmpty());

    QSignalSpy nodesChanged(mirror->allNodesProxy(), &AllNodesProxy::nodesChanged);
    QSignalSpy capabilities(mirror->capabilitiesProxy(), &ControllerCapabilitiesProxy::capabilitiesChanged);
    const QByteArray state = hex("00000009") // unknown, no body
        + hex("00000001c0de000101") + hex("0000000201") + hex("000000030000") + hex("0000000400000002")
        + hex("0000000501000000");
    factory.inbound(4099, hex("0700000000000000") + hex("0140000000000000") + state);
    QCOMPARE(mirror->nodeIdProxy()->homeId(), quint32(0xC0DE0001));
    QCOMPARE(int(mirror->nodeIdProxy()->nodeId()), 1);
    QVERIFY(mirror->connectedProxy()->isConnected());
    QCOMPARE(mirror->modeProxy()->mode(), 2);
    QVERIFY(!mirror->capabilitiesProxy()->isPrimary());
    QCOMPARE(nodesChanged.size(), 1);
    QCOMPARE(capabilities.size(), 1);

    // Updates for nodes the mirror does not hold change nothing and add nothing.
    factory.inbound(4099, hex("0700000000000000") + hex("1540000000000000") + hex("0900090000"));
    QVERIFY(mirror->allNodesProxy()->nodes().isEmpty());
    // Envelopes for other components and short envelopes are dropped.
    factory.inbound(4099, hex("0800000000000000") + hex("0240000000000000") + hex("0000000400000000"));
    factory.inbound(4099, hex("0700"));
    QCOMPARE(mirror->modeProxy()->mode(), 2);
}

// Back end and front end together: the controller on the simulator is published, the mirror
// holds its nodes and handler records, and edits made on the mirror reach the node.
void TstMeshlinkChannel::mirrorOfSimulatedController()
{
    ChipSimulator sim;
    SimNode* simNode = channelNode();
    sim.addNode(simNode);
    PublishedController rig(sim.portName());
    auto* component = qobject_cast<MeshlinkComponent*>(rig.collection->findComponent(1));
    QVERIFY(component);
    QVERIFY(rig.publisher.publisher(1));
    // The mirror asks before the controller has learnt its ids and capabilities; they still
    // reach it once the controller has initialised.
    ProxyControllerPtr mirror = rig.factory.controller(1);
    QTRY_COMPARE(inner(rig.toFront, 0x4001).size(), 1);
    QVERIFY(!mirror->capabilitiesProxy()->isPrimary());
    rig.collection->start();
    QTRY_COMPARE_WITH_TIMEOUT(mirror->nodeIdProxy()->homeId(), quint32(0xC0DE0001), 10000);
    QCOMPARE(int(mirror->nodeIdProxy()->nodeId()), 1);
    QTRY_VERIFY(mirror->capabilitiesProxy()->isPrimary());
    auto association = [&]() -> QSharedPointer<ProxyAssociationHandler> {
        const ProxyNodePtr node = mirror->allNodesProxy()->node(5, 0);
        return node ? node->handler(0x85).dynamicCast<ProxyAssociationHandler>()
                    : QSharedPointer<ProxyAssociationHandler>();
    };
    auto sensor = [&]() -> QSharedPointer<ProxySensorMultiLevelCCH> {
        const ProxyNodePtr node = mirror->allNodesProxy()->node(5, 0);
        return node ? node->handler(0x31).dynamicCast<ProxySensorMultiLevelCCH>()
                    : QSharedPointer<ProxySensorMultiLevelCCH>();
    };
    // Both groups' reports, not only the first: the full state below holds group 2's capacity.
    QTRY_VERIFY_WITH_TIMEOUT(association() && association()->maxGroups() == 2
            && association()->nodes(1).size() == 1 && association()->maxNodes(2) == 2 && sensor()
            && sensor()->supportedScales().contains(1),
        15000);
    simNode->sendPlain(hex("3105012200d7"));
    QTRY_COMPARE(sensor()->value(1), 21.5);
    QTRY_COMPARE(mirror->connectedProxy()->isConnected(), true);

    // The full state, byte for byte.
    rig.toFront.clear();
    mirror->requestState();
    QTRY_COMPARE(inner(rig.toFront, 0x4001).size(), 1);
    const QByteArray nodeRecord = hex("0500041001160"
                                      "1d3"
                                      "012900030004"
                                      "0304050102")
        + hex("05") + hex("0020") + text("Basic")
        + hex("01010100"
              "00000000"
              "01")
        + hex("0026") + text("Multi Level Switch")
        + hex("01010100"
              "00000000"
              "01")
        + hex("0027") + text("Switch All")
        + hex("01010100"
              "00000000"
              "00"
              "ff")
        + hex("0031") + text("Multi Level Sensor")
        + hex("01010100"
              "00000000"
              "01")
        + hex("01"
              "01"
              "0100"
              "00"
              "4035800000000000")
        + hex("0085") + text("Associations")
        + hex("01010100"
              "00000000"
              "00")
        + hex("02"
              "0502"
              "0101"
              "00");
    const QByteArray fullState = hex("00000001"
                                     "c0de0001"
                                     "01")
        + hex("00000002"
              "01")
        + hex("00000003"
              "0001")
        + nodeRecord
        + hex("00000004"
              "00000001")
        + hex("00000005"
              "00000000")
        + hex("00000006"
              "00000001"
              "00000000");
    QCOMPARE(inner(rig.toFront, 0x4001).at(0).toHex(), fullState.toHex());

    // Poll timer of the sensor committed: stored with the node and answered with the record.
    rig.toFront.clear();
    sensor()->setPollTimer(60000);
    sensor()->commit();
    QTRY_COMPARE(inner(rig.toFront, 0x4014).size(), 1);
    QCOMPARE(inner(rig.toBack, 0x4014).last().left(6).toHex(),
        QByteArray("05000031"
                   "0031"));
    QCOMPARE(inner(rig.toFront, 0x4014).at(0).toHex(),
        (hex("05000031") + hex("0031") + text("Multi Level Sensor")
            + hex("01010100"
                  "0000ea60"
                  "01")
            + hex("01"
                  "01"
                  "0100"
                  "00"
                  "4035800000000000"))
            .toHex());
    QCOMPARE(sensor()->pollTimer(), 60000);
    auto stored = [&] {
        QFile store(component->storeFileName(0xC0DE0001));
        return store.open(QIODevice::ReadOnly) && store.readAll().contains("\"pollTimer\": 60000");
    };
    QTRY_VERIFY(stored());

    // An association edit: the node is told, the mirror gets the handler's new lists.
    rig.toFront.clear();
    const int before = simNode->received().size();
    association()->setNodes(1, { 7 });
    association()->commit();
    QTRY_VERIFY(inner(rig.toFront, 0x4014).size() >= 1);
    QTRY_VERIFY(simNode->received().size() >= before + 2);
    QStringList sent;
    for (int i = before; i < simNode->received().size(); ++i)
        sent << QString::fromLatin1(simNode->received().at(i).first.toHex());
    QVERIFY2(sent.contains(QStringLiteral("850401")), qPrintable(sent.join(',')));
    QVERIFY2(sent.contains(QStringLiteral("85010107")), qPrintable(sent.join(',')));
    QCOMPARE(inner(rig.toFront, 0x4014).last().toHex(),
        (hex("05000085") + hex("0085") + text("Associations")
            + hex("01010100"
                  "00000000"
                  "00")
            + hex("02"
                  "0502"
                  "0107"
                  "00"))
            .toHex());
    QCOMPARE(association()->nodes(1), QList<quint8>({ 7 }));

    // A request for a handler the node does not have is not answered.
    rig.toFront.clear();
    rig.publisher.inbound(4099, hex("0100000000000000") + hex("1440000000000000") + hex("05000070"));
    QTest::qWait(0);
    QCOMPARE(inner(rig.toFront, 0x4014).size(), 0);

    // Switch All from the mirror reaches every node.
    sim.clearRequests();
    mirror->switchAllOn();
    QTRY_VERIFY(!sim.commandsTo(0xFF).isEmpty());
    QCOMPARE(sim.commandsTo(0xFF).first().toHex(), QByteArray("2704"));
    rig.collection->stop();
}

// A front end whose request meets a back-end device that is not initialised yet gets its answer
// once the device is: the request bounces and is sent again after the delay.
void TstMeshlinkChannel::frontEndBeforeBackEnd()
{
    IZandorPlugin6* plugin
        = ZandorTest::PluginLibrary::load(QStringLiteral(ZANDOR_PLUGIN_DIR "/libmeshlink.so"));
    QVERIFY(plugin);
    ZandorTest::BackEndHost back;
    ZandorTest::FrontEndHost front(QStringLiteral("host|user"));
    QCOMPARE(back.addDevices(plugin), 1);
    QCOMPARE(front.addDevices(plugin), 1);
    QSharedPointer<IZandorDevice> backDevice = back.device(PluginId, false);
    QSharedPointer<IZandorDevice> frontDevice = front.device(PluginId, false);
    QList<quint64> toFront;
    connect(
        backDevice.data(), &IZandorDevice::outbound, frontDevice.data(),
        [&](quint64 d, quint64 m, QByteArray b) {
            toFront << m;
            frontDevice->inbound(d, m, b);
        },
        Qt::QueuedConnection);
    connect(
        frontDevice.data(), &IZandorDevice::outbound, backDevice.data(),
        [&](quint64 d, quint64 m, QByteArray b) { backDevice->inbound(d, m, b); }, Qt::QueuedConnection);

    QVERIFY(front.initDevice(PluginId)); // asks for the port list
    QTRY_VERIFY(toFront.contains(4097));
    toFront.clear();
    QVERIFY(back.initDevice(PluginId)); // announces its list once by itself
    QTRY_COMPARE(toFront.count(4098), 2); // its own announcement and the answer to the resent request
    QVERIFY(front.deinitDevice(PluginId));
    QVERIFY(back.deinitDevice(PluginId));
}

// A controller component on a port that cannot be opened: every front end's mirror learns the
// component's state with the operating system's reason, also one that asks later, and learns
// the recovery once the stick appears under that name.
void TstMeshlinkChannel::unreachablePortReachesTheMirror()
{
    Meshlink::StackTimings& t = Meshlink::StackTimings::current();
    t.reopenDelay = 100;
    t.reopenMaxDelay = 400;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("stick"));
    PublishedController rig(name);
    ProxyControllerPtr mirror = rig.factory.controller(1);
    QTRY_COMPARE(inner(rig.toFront, 0x4001).size(), 1);
    QCOMPARE(mirror->reachProxy()->state(), int(ControllerReachProxy::Unknown));
    rig.collection->start();

    QSerialPort probe(name);
    QVERIFY(!probe.open(QIODevice::ReadWrite));
    const QString reason = QStringLiteral("MeshlinkComponent::start / port %1 cannot be opened (%2)")
                               .arg(name, probe.errorString());
    QTRY_COMPARE(mirror->reachProxy()->state(), int(ControllerReachProxy::PortNotOpen));
    QCOMPARE(mirror->reachProxy()->reason(), reason);
    QVERIFY(!mirror->connectedProxy()->isConnected());
    QCOMPARE(rig.host.logs().size(), 1);
    QCOMPARE(rig.host.logs().first().message, reason);

    ControllerFactory late(PluginId);
    QList<QPair<quint64, QByteArray>> toLate;
    join(&rig.publisher, &late, &toLate, &rig.toBack);
    ProxyControllerPtr lateMirror = late.controller(1);
    QTRY_COMPARE(lateMirror->reachProxy()->state(), int(ControllerReachProxy::PortNotOpen));
    QCOMPARE(lateMirror->reachProxy()->reason(), reason);

    ChipSimulator sim;
    QVERIFY(QFile::link(sim.portName(), name));
    QTRY_COMPARE_WITH_TIMEOUT(mirror->reachProxy()->state(), int(ControllerReachProxy::Answers), 20000);
    QVERIFY(mirror->reachProxy()->reason().isEmpty());
    QVERIFY(mirror->connectedProxy()->isConnected());
    QTRY_COMPARE(lateMirror->reachProxy()->state(), int(ControllerReachProxy::Answers));
    rig.collection->stop();
}

QTEST_GUILESS_MAIN(TstMeshlinkChannel)
#include "tst_channel.moc"
