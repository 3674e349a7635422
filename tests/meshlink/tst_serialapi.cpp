#include "chipsimulator.h"
#include "meshlink/controller.h"
#include "meshlink/serialapi/framedispatch.h"
#include "meshlink/serialapi/serialapi.h"
#include "meshlink/stacktimings.h"
#include "meshlink/transports/rs232transport.h"
#include "simnode.h"

#include <QtTest>

using namespace Meshlink;

// Records the frames that no transaction took.
class RecordingListener : public IListener
{
public:
    bool receive(Framing::FrameTypes type, const QByteArray& payload) override
    {
        if (type == Framing::SOF)
            frames << payload;
        return false;
    }
    QList<QByteArray> frames;
};

class TstSerialAPI : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void callbackIds_data();
    void callbackIds();
    void queriesAnsweredByTheChip();
    void requestBytes();
    void refusalsAndTimeouts_data();
    void refusalsAndTimeouts();
    void resetReportsAFailure();
    void sendData_data();
    void sendData();
    void sendDataForeignCallbackGoesToListeners();
    void requestNodeInfo();
    void requestNodeInfoFailsAfterTwoTries();
    void unrelatedFrameReachesListeners();
    void retryWait_data();
    void retryWait();

private:
    ChipSimulator* m_sim = nullptr;
    RS232Transport* m_transport = nullptr;
    FrameDispatch* m_dispatch = nullptr;
    SerialAPI* m_api = nullptr;
    QSharedPointer<RecordingListener> m_listener;
};

void TstSerialAPI::initTestCase()
{
    registerMetaTypes();
}

void TstSerialAPI::init()
{
    StackTimings& t = StackTimings::current();
    t = StackTimings();
    t.miscTimeout = 150;
    t.miscRetryDelay = 20;
    t.sendDataTimeout = 300;
    t.nodeInfoTimeout = 150;
    t.nodeInfoRetryDelay = 20;
    m_sim = new ChipSimulator;
    m_sim->addNode(new SimNode(2, { 0x20, 0x25, 0x86 }));
    m_transport = new RS232Transport(m_sim->portName(), nullptr);
    QVERIFY(m_transport->open());
    m_dispatch = new FrameDispatch;
    m_dispatch->setTransport(m_transport);
    m_listener.reset(new RecordingListener);
    m_dispatch->addListener(m_listener);
    m_api = new SerialAPI;
    connect(m_api, &SerialAPI::queueTransaction, m_dispatch, &FrameDispatch::send);
}

void TstSerialAPI::cleanup()
{
    delete m_api;
    delete m_dispatch;
    delete m_transport;
    delete m_sim;
    m_listener.reset();
    StackTimings::current() = StackTimings();
}

void TstSerialAPI::callbackIds_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("id");
    QTest::newRow("first") << 1 << 11;
    QTest::newRow("245th") << 245 << 255;
    // 0 tells the chip "no callback": the counter skips it.
    QTest::newRow("246th skips 0") << 246 << 1;
    QTest::newRow("247th") << 247 << 2;
}

void TstSerialAPI::callbackIds()
{
    QFETCH(int, call);
    QFETCH(int, id);
    SerialAPI api;
    int got = 0;
    for (int i = 0; i < call; ++i)
        got = api.nextCallbackId();
    QCOMPARE(got, id);
}

void TstSerialAPI::queriesAnsweredByTheChip()
{
    struct Results {
        int done = 0;
        quint32 homeId = 0;
        quint8 nodeId = 0, caps = 0, version = 0, suc = 0, chipType = 0;
        QList<quint8> nodes, functions;
        quint16 manufacturer = 0;
        bool enable = false, assign = false, remove = false, soft = false, local = false, replication = false;
        bool suc54 = false;
        quint8 protocol[6] = {};
        int update = -1, failed = -1;
    } r;
    m_api->getMemoryId([&](bool ok, quint32 homeId, quint8 nodeId) {
        QVERIFY(ok);
        r.homeId = homeId;
        r.nodeId = nodeId;
        ++r.done;
    });
    m_api->getControllerCapabilities([&](bool ok, quint8 c) {
        QVERIFY(ok);
        r.caps = c;
        ++r.done;
    });
    m_api->getVersion([&](bool ok, quint8 v) {
        QVERIFY(ok);
        r.version = v;
        ++r.done;
    });
    m_api->getSerialInitData([&](bool ok, quint8, quint8, QList<quint8> nodes, quint8 chipType, quint8) {
        QVERIFY(ok);
        r.nodes = nodes;
        r.chipType = chipType;
        ++r.done;
    });
    m_api->getSerialCapabilities([&](bool ok, quint8, quint8, quint16 m, quint16, quint16, QList<quint8> f) {
        QVERIFY(ok);
        r.manufacturer = m;
        r.functions = f;
        ++r.done;
    });
    m_api->getNodeProtocolInfo(2, [&](bool ok, quint8 a, quint8 b, quint8 c, quint8 d, quint8 e, quint8 f) {
        QVERIFY(ok);
        const quint8 v[6] = { a, b, c, d, e, f };
        memcpy(r.protocol, v, 6);
        ++r.done;
    });
    m_api->getSucNodeId([&](bool ok, quint8 s) {
        QVERIFY(ok);
        r.suc = s;
        ++r.done;
    });
    m_api->enableSuc(true, 1, [&](bool ok) {
        r.enable = ok;
        ++r.done;
    });
    m_api->assignReturnRoute(2, 1, [&](bool ok) {
        r.assign = ok;
        ++r.done;
    });
    m_api->deleteReturnRoute(2, [&](bool ok) {
        r.remove = ok;
        ++r.done;
    });
    m_api->softReset([&](bool ok) {
        r.soft = ok;
        ++r.done;
    });
    m_api->setLocalNodeInformation({ 0x20, 0x98 }, [&](bool ok) {
        r.local = ok;
        ++r.done;
    });
    m_api->replicationComplete([&](bool ok) {
        r.replication = ok;
        ++r.done;
    });
    m_api->requestNetworkUpdate([&](bool ok, RequestNetworkUpdateStatus s) {
        r.update = ok ? int(s) : -2;
        ++r.done;
    });
    m_api->setSucNodeId(1, true, false, true, [&](bool ok) {
        r.suc54 = ok;
        ++r.done;
    });
    m_api->removeFailedNode(2, [&](bool ok, FailedNodeStatus s) {
        r.failed = ok ? int(s) : -2;
        ++r.done;
    });
    QTRY_COMPARE(r.done, 16);
    QCOMPARE(r.homeId, m_sim->homeId);
    QCOMPARE(r.nodeId, m_sim->nodeId);
    QCOMPARE(r.caps, m_sim->capabilities);
    QCOMPARE(r.version, m_sim->libraryType); // the byte after the version text's zero
    QCOMPARE(r.nodes, (QList<quint8> { 1, 2 }));
    QCOMPARE(r.chipType, m_sim->chipType);
    QCOMPARE(r.manufacturer, quint16(0x0086));
    QCOMPARE(r.functions, m_sim->functions);
    const quint8 expected[6] = { 0xD3, 0x16, 0x01, 0x04, 0x10, 0x01 };
    QVERIFY(memcmp(r.protocol, expected, 6) == 0);
    QCOMPARE(r.suc, m_sim->nodeId);
    QVERIFY(r.enable && r.assign && r.remove && r.soft && r.local && r.replication && r.suc54);
    QCOMPARE(r.update, 0);
    QCOMPARE(r.failed, int(FailedNodeStatus::FailedNodeRemoved));
    QCOMPARE(m_api->pendingHandlers(), 0);
}

void TstSerialAPI::requestBytes()
{
    bool done = false;
    m_api->setLocalNodeInformation({ 0x20, 0x98, 0xF100 }, [&](bool) {});
    m_api->reset([&](bool ok) { done = ok; });
    QTRY_VERIFY(done);
    const QList<QByteArray> requests = m_sim->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0), QByteArray::fromHex("00030102010320 98f100"));
    QCOMPARE(requests.at(1), QByteArray::fromHex("00420b"));
}

void TstSerialAPI::refusalsAndTimeouts_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("transmissions");
    QTest::newRow("dropped once") << int(ChipSimulator::Drop) << 1 << true << 2;
    QTest::newRow("NAK once") << int(ChipSimulator::Nak) << 1 << true << 2;
    QTest::newRow("CAN twice") << int(ChipSimulator::Can) << 2 << true << 3;
    QTest::newRow("no answer twice") << int(ChipSimulator::Silent) << 2 << true << 3;
    QTest::newRow("corrupt answer once") << int(ChipSimulator::CorruptAnswer) << 1 << true << 2;
    QTest::newRow("dropped three times") << int(ChipSimulator::Drop) << 3 << false << 3;
    QTest::newRow("NAK three times") << int(ChipSimulator::Nak) << 3 << false << 3;
}

void TstSerialAPI::refusalsAndTimeouts()
{
    QFETCH(int, fault);
    QFETCH(int, times);
    QFETCH(bool, ok);
    QFETCH(int, transmissions);
    m_sim->injectFault(0x05, ChipSimulator::Fault(fault), times);
    int calls = 0;
    bool result = !ok;
    m_api->getControllerCapabilities([&](bool success, quint8) {
        result = success;
        ++calls;
    });
    QTRY_COMPARE(calls, 1);
    QCOMPARE(result, ok);
    QCOMPARE(m_sim->requestsFor(0x05).size(), transmissions);
    QTRY_VERIFY(!m_dispatch->isBusy());
    QCOMPARE(calls, 1);
}

void TstSerialAPI::resetReportsAFailure()
{
    m_sim->injectFault(0x42, ChipSimulator::Silent, 3);
    int calls = 0;
    bool result = true;
    m_api->reset([&](bool ok) {
        result = ok;
        ++calls;
    });
    QTRY_COMPARE(calls, 1);
    QVERIFY(!result);
}

void TstSerialAPI::sendData_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("ok");
    QTest::newRow("acknowledged by the node") << 2 << 0x25 << true;
    QTest::newRow("no remote response") << 7 << 0x25 << false;
    QTest::newRow("no acknowledgement asked: the response suffices") << 7 << 0x00 << true;
}

void TstSerialAPI::sendData()
{
    QFETCH(int, node);
    QFETCH(int, options);
    QFETCH(bool, ok);
    CommandPtr command(
        new Command(true, quint8(node), 0, QByteArray::fromHex("2001ff"), quint8(options), false, {}));
    auto holder = command->createCallback();
    int calls = 0;
    bool result = !ok;
    quint8 id = 0;
    holder->function = [&](bool success, quint8 callbackId) {
        result = success;
        id = callbackId;
        ++calls;
    };
    m_api->sendData(command);
    QTRY_COMPARE(calls, 1);
    QCOMPARE(result, ok);
    QCOMPARE(id, quint8(11));
    QCOMPARE(m_sim->requestsFor(0x13).value(0),
        QByteArray::fromHex("0013") + QByteArray(1, char(node)) + QByteArray::fromHex("032001ff")
            + QByteArray(1, char(options)) + QByteArray::fromHex("0b"));
    if (node == 2)
        QCOMPARE(m_sim->node(2)->basicValue(), quint8(0xFF));
}

void TstSerialAPI::sendDataForeignCallbackGoesToListeners()
{
    // The node is slow: the chip reports another exchange's callback first.
    m_sim->injectFault(0x13, ChipSimulator::Silent);
    CommandPtr command(new Command(true, 2, 0, QByteArray::fromHex("2002"), 0x25, false, {}));
    auto holder = command->createCallback();
    bool result = false;
    holder->function = [&](bool ok, quint8) { result = ok; };
    m_api->sendData(command);
    QTRY_COMPARE(m_sim->requestsFor(0x13).size(), 1);
    m_sim->sendFrame(QByteArray::fromHex("0013 01 00"));
    QTRY_COMPARE(m_listener->frames.size(), 1);
    QCOMPARE(m_listener->frames.at(0), QByteArray::fromHex("00130100"));
    m_sim->sendFrame(QByteArray::fromHex("0013 0b 00"));
    QTRY_VERIFY(result);
}

void TstSerialAPI::requestNodeInfo()
{
    bool ok = false;
    QList<quint16> classes;
    quint8 generic = 0;
    m_api->requestNodeInfo(2, [&](bool success, quint8, quint8 g, quint8, QList<quint16> c) {
        ok = success;
        generic = g;
        classes = c;
    });
    QTRY_VERIFY(ok);
    QCOMPARE(generic, quint8(0x10));
    QCOMPARE(classes, (QList<quint16> { 0x20, 0x25, 0x86 }));
    QCOMPARE(m_sim->requestsFor(0x60).value(0), QByteArray::fromHex("006002"));
}

void TstSerialAPI::requestNodeInfoFailsAfterTwoTries()
{
    int calls = 0;
    bool ok = true;
    m_api->requestNodeInfo(9, [&](bool success, quint8, quint8, quint8, QList<quint16>) {
        ok = success;
        ++calls;
    });
    QTRY_COMPARE(calls, 1);
    QVERIFY(!ok);
    QCOMPARE(m_sim->requestsFor(0x60).size(), 2);
}

void TstSerialAPI::unrelatedFrameReachesListeners()
{
    m_sim->injectFault(0x05, ChipSimulator::Silent);
    bool ok = false;
    m_api->getControllerCapabilities([&](bool success, quint8) { ok = success; });
    QTRY_COMPARE(m_sim->requestsFor(0x05).size(), 1);
    m_sim->sendApplicationCommand(2, QByteArray::fromHex("2503ff"));
    QTRY_COMPARE(m_listener->frames.size(), 1);
    QCOMPARE(m_listener->frames.at(0), QByteArray::fromHex("000400020325 03ff"));
    QTRY_VERIFY(ok); // answered after the retry
}

void TstSerialAPI::retryWait_data()
{
    QTest::addColumn<int>("delay");
    QTest::newRow("500") << 500;
    QTest::newRow("250") << 250;
    QTest::newRow("10") << 10;
}

void TstSerialAPI::retryWait()
{
    QFETCH(int, delay);
    for (int i = 0; i < 2000; ++i) {
        const int wait = RetryAndTimeoutTransaction::retryWait(delay);
        QVERIFY(wait >= delay);
        QVERIFY(wait < delay + delay / 10 || (delay < 10 && wait == delay));
    }
}

QTEST_GUILESS_MAIN(TstSerialAPI)
#include "tst_serialapi.moc"
