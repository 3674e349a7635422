#include "chipsimulator.h"
#include "simnode.h"

#include "meshlink/controller.h"
#include "meshlink/filesecretstore.h"
#include "meshlink/handler/alarmhandler.h"
#include "meshlink/handler/associationhandler.h"
#include "meshlink/handler/basichandler.h"
#include "meshlink/handler/batteryhandler.h"
#include "meshlink/handler/configurationhandler.h"
#include "meshlink/handler/doorlockhandler.h"
#include "meshlink/handler/meterhandler.h"
#include "meshlink/handler/sensorbinaryhandler.h"
#include "meshlink/handler/sensormultilevelhandler.h"
#include "meshlink/handler/switchallhandler.h"
#include "meshlink/handler/switchbinaryhandler.h"
#include "meshlink/handler/switchmultilevelhandler.h"
#include "meshlink/handler/thermostatfanmodehandler.h"
#include "meshlink/handler/thermostatfanstatehandler.h"
#include "meshlink/handler/thermostatmodehandler.h"
#include "meshlink/handler/thermostatoperatingstatehandler.h"
#include "meshlink/handler/thermostatsetbackhandler.h"
#include "meshlink/handler/thermostatsetpointhandler.h"
#include "meshlink/jsonstorage.h"
#include "meshlink/node.h"
#include "meshlink/stacktimings.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Meshlink;

namespace
{

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

QList<QByteArray> repeated(int times, const QByteArray& command)
{
    QList<QByteArray> out;
    for (int i = 0; i < times; ++i)
        out << command;
    return out;
}

// Script lines "request=reply|reply" in hexadecimal; "request=" keeps the node silent.
void script(SimNode* node, const QStringList& lines)
{
    for (const QString& line : lines) {
        const QStringList parts = line.split(QLatin1Char('='));
        QList<QByteArray> replies;
        if (parts.size() > 1 && !parts.at(1).isEmpty())
            for (const QString& reply : parts.at(1).split(QLatin1Char('|')))
                replies << QByteArray::fromHex(reply.toLatin1());
        node->answer(QByteArray::fromHex(parts.at(0).toLatin1()), replies);
    }
}

// The interview requests among the commands sent to a node: everything of Manufacturer
// Specific, Version and Security, and the end-point queries of Multi Channel (not its
// encapsulation, which carries the end points' own traffic).
QList<QByteArray> interviewFrames(const QList<QByteArray>& commands)
{
    QList<QByteArray> out;
    for (const QByteArray& c : commands) {
        if (c.size() < 2)
            continue;
        const quint8 cls = quint8(c.at(0));
        const quint8 cmd = quint8(c.at(1));
        if (cls == 0x72 || cls == 0x86 || (cls == 0x60 && cmd != 0x0D))
            out << c;
    }
    return out;
}

// Node information requests the host made for one node.
int nodeInfoRequests(const ChipSimulator& sim, quint8 nodeId)
{
    int n = 0;
    for (const QByteArray& r : sim.requestsFor(0x60))
        n += r.size() >= 3 && quint8(r.at(2)) == nodeId;
    return n;
}

// A multi-channel node: binary switch and Switch All on the node itself, a binary switch on
// end point 1 and a multilevel switch on end point 2. Its class list lacks Basic.
SimNode* scriptedNode()
{
    SimNode* node = new SimNode(6, { 0x25, 0x27, 0x60, 0x72, 0x86 });
    script(node,
        { QStringLiteral("7204=720500860003 0060"), QStringLiteral("6007=60080002"),
            QStringLiteral("600901=600a0110012520"), QStringLiteral("600902=600a0211012620"),
            QStringLiteral("861320=86142001"), QStringLiteral("861325=86142502"),
            QStringLiteral("861327=86142701"), QStringLiteral("861360=86146003"),
            QStringLiteral("861372=86147201"), QStringLiteral("861386=86148601"),
            QStringLiteral("8611=86120304050102"), QStringLiteral("2502=250300"),
            QStringLiteral("2702=2703ff") });
    for (quint8 ep : { 1, 2 }) {
        node->answerEndPoint(ep, hex("2002"), { hex("200300") });
        node->answerEndPoint(ep, hex("2502"), { hex("250300") });
        node->answerEndPoint(ep, hex("2602"), { hex("260300") });
    }
    return node;
}

const QList<QByteArray> FullInterview { hex("7204"), hex("6007"), hex("600901"), hex("600902"), hex("861320"),
    hex("861325"), hex("861327"), hex("861360"), hex("861372"), hex("861386"), hex("8611") };

// A controller on the chip simulator, its node store bound to a file in a directory, as the
// plug-in binds it: read the file when the network is known, write it on every save.
class Network
{
public:
    explicit Network(const QString& directory, SimNode* node)
        : m_directory(directory)
    {
        sim.addNode(node);
        QObject::connect(&storage, &JsonStorage::request, [this](uint homeId) {
            const QVariant records = JsonStorage::readFile(JsonStorage::fileName(m_directory, homeId));
            if (records.isValid())
                storage.load(homeId, records);
        });
        QObject::connect(&storage, &JsonStorage::save, [this](uint homeId, const QVariant& records) {
            JsonStorage::writeFile(JsonStorage::fileName(m_directory, homeId), records);
        });
        controller = new Controller(&storage);
        controller->encryption().setSecretStore(
            QSharedPointer<FileSecretStore>::create(directory + QStringLiteral("/secrets")));
    }

    ~Network()
    {
        delete controller;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool open()
    {
        QSignalSpy initialized(controller, &Controller::initialized);
        controller->openSerialPort(sim.portName());
        return initialized.wait(5000) && initialized.at(0).at(0).toBool();
    }

    bool interviewed(quint8 nodeId, QList<quint8> endPoints = { 0 }) const
    {
        for (quint8 ep : endPoints) {
            const NodePtr n = controller->node(nodeId, ep);
            if (!n || !n->isInitialized())
                return false;
        }
        return true;
    }

    QString fileName() const { return JsonStorage::fileName(m_directory, sim.homeId); }
    QVariantMap file() const
    {
        QFile f(fileName());
        if (!f.open(QIODevice::ReadOnly))
            return QVariantMap();
        return QJsonDocument::fromJson(f.readAll()).toVariant().toMap();
    }

    ChipSimulator sim;
    JsonStorage storage;
    Controller* controller = nullptr;

private:
    QString m_directory;
};

// The typed lookup finds the handler of T's class, and it is a T.
template <class T> bool hasTyped(const NodePtr& node)
{
    const QSharedPointer<T> h = node->handler<T>();
    return h && h == node->handler(HandlerClass<T>::value) && h->commandClassId() == HandlerClass<T>::value;
}

QList<quint8> endPointIds(const NodePtr& node)
{
    QList<quint8> ids;
    for (const EndPointInfoPtr& ep : node->endPoints())
        ids << ep->endPointId();
    return ids;
}

} // namespace

class TstNodeInterview : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void interviewStoreAndSecondStart();
    void endPointReportReachesItsEndPoint();
    void restartedInterviewKeepsEndPointsOnce();
    void endPointDiscovery_data();
    void endPointDiscovery();
    void endPointRepliesTakenAsAsked_data();
    void endPointRepliesTakenAsAsked();
    void repeatedClassListKeepsRecords();
    void secureReportsMustCountDown_data();
    void secureReportsMustCountDown();
    void unansweredSteps_data();
    void unansweredSteps();
    void nodeWithoutInterviewClasses();
    void wakeUpNotification();
    void everyHandledClassGetsItsHandler();
    void secureClassesGetHandlers();
    void failedSecureClassRequestAskedAgain();
    void endPointListingSecurityStartsNoInclusion();

private:
    QTemporaryDir* m_dir = nullptr;
};

void TstNodeInterview::initTestCase()
{
    registerMetaTypes();
}

void TstNodeInterview::init()
{
    StackTimings& t = StackTimings::current();
    t = StackTimings();
    t.connectDelay = 20;
    t.miscTimeout = 200;
    t.miscRetryDelay = 20;
    t.sendDataTimeout = 400;
    t.nodeInfoTimeout = 300;
    t.nodeInfoRetryDelay = 20;
    t.commandTimeout = 150;
    t.secureInclusionWindow = 4000;
    t.nonceRequestTimeout = 500;
    m_dir = new QTemporaryDir;
}

void TstNodeInterview::cleanup()
{
    delete m_dir;
    StackTimings::current() = StackTimings();
}

void TstNodeInterview::interviewStoreAndSecondStart()
{
    {
        Network net(m_dir->path(), scriptedNode());
        QSignalSpy added(net.controller, &Controller::nodesChanged);
        QVERIFY(net.open());
        QTRY_VERIFY(net.interviewed(6, { 0, 1, 2 }));
        QCOMPARE(nodeInfoRequests(net.sim, 6), 1);
        QCOMPARE(interviewFrames(net.sim.commandsTo(6)), FullInterview);

        const NodePtr root = net.controller->node(6, 0);
        QCOMPARE(root->commandClasses(), (QList<quint16> { 0x20, 0x25, 0x27, 0x60, 0x72, 0x86 }));
        QCOMPARE(root->manufacturerId(), quint16(0x0086));
        QCOMPARE(root->productType(), quint16(0x0003));
        QCOMPARE(root->productId(), quint16(0x0060));
        QCOMPARE(root->commandClassVersion(0x25), quint16(2));
        QCOMPARE(root->commandClassVersion(0x60), quint16(3));
        QCOMPARE(root->commandClassVersion(0x26), quint16(0));
        QCOMPARE(root->protocolVersion(), quint8(4));
        QCOMPARE(root->applicationSubVersion(), quint8(2));
        QCOMPARE(endPointIds(root), (QList<quint8> { 1, 2 }));
        QVERIFY(root->handler<BasicHandler>());
        QVERIFY(root->handler<SwitchBinaryHandler>());
        QVERIFY(root->handler<SwitchAllHandler>());
        QVERIFY(!root->handler<SwitchMultiLevelHandler>());
        QVERIFY(!root->handler(0x60) && !root->handler(0x72) && !root->handler(0x86));
        const NodePtr ep2 = net.controller->node(6, 2);
        QCOMPARE(ep2->commandClasses(), (QList<quint16> { 0x20, 0x26 }));
        QCOMPARE(ep2->generic(), quint8(0x11));
        QVERIFY(ep2->handler<SwitchMultiLevelHandler>());
        QVERIFY(!ep2->handler<SwitchBinaryHandler>());
        QVERIFY(net.controller->node(6, 1)->handler<SwitchBinaryHandler>());
        // The handlers read their state on start: the end points over encapsulation.
        QTRY_VERIFY(net.sim.commandsTo(6).contains(SimNode::encapsulated(0, 2, hex("2602"))));
        QTRY_VERIFY(net.sim.commandsTo(6).contains(hex("2702")));

        // The store file holds every record, the key only by reference, for the owner only.
        QTRY_VERIFY(net.file().contains(QStringLiteral("nodeData-6.2")));
        const QVariantMap file = net.file();
        for (const char* name : { "nodeData-6", "nodeData-6.1", "nodeData-6.2", "controllerData-152" })
            QVERIFY2(file.contains(QLatin1String(name)), name);
        const QVariantMap record = file.value(QStringLiteral("nodeData-6")).toMap();
        QCOMPARE(record.value(QStringLiteral("manufacturerId")).toInt(), 0x86);
        QCOMPARE(record.value(QStringLiteral("meshlinkProtocolVersion")).toInt(), 4);
        QCOMPARE(record.value(QStringLiteral("endPoints")).toList().size(), 2);
        QCOMPARE(
            record.value(QStringLiteral("endPoints")).toList().at(1).toMap().value(QStringLiteral("classes")),
            (QVariantList { 0x26, 0x20 }));
        const QVariantList classes = record.value(QStringLiteral("commandClasses")).toList();
        QCOMPARE(classes.size(), 6);
        QCOMPARE(classes.at(1).toMap().value(QStringLiteral("id")).toInt(), 0x25);
        QCOMPARE(classes.at(1).toMap().value(QStringLiteral("version")).toInt(), 2);
        // Handler settings are part of the record: the Switch All mode read at start.
        QTRY_COMPARE(net.file()
                         .value(QStringLiteral("nodeData-6"))
                         .toMap()
                         .value(QStringLiteral("commandClasses"))
                         .toList()
                         .at(2)
                         .toMap()
                         .value(QStringLiteral("specificHandler"))
                         .toMap()
                         .value(QStringLiteral("switchAllMode"))
                         .toInt(),
            0xFF);
        QVERIFY(!file.value(QStringLiteral("nodeData-6.1")).toMap().contains(QStringLiteral("endPoints"))
            || file.value(QStringLiteral("nodeData-6.1"))
                   .toMap()
                   .value(QStringLiteral("endPoints"))
                   .toList()
                   .isEmpty());
        const QString key = file.value(QStringLiteral("controllerData-152"))
                                .toMap()
                                .value(QStringLiteral("networkKey"))
                                .toString();
        QVERIFY(key.startsWith(QStringLiteral("secret:")));
        QFile raw(net.fileName());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(!raw.readAll().contains(net.controller->encryption().networkKey().toHex()));
        const QFileDevice::Permissions permissions = raw.permissions();
        QVERIFY(
            permissions.testFlag(QFileDevice::ReadOwner) && permissions.testFlag(QFileDevice::WriteOwner));
        QVERIFY(!(permissions
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                | QFileDevice::WriteOther)));
    }
    {
        // Second start on the same file: everything is known, nothing is asked again.
        Network net(m_dir->path(), scriptedNode());
        QSignalSpy nodeInitialized(net.controller, &Controller::nodeInitialized);
        QVERIFY(net.open());
        QTRY_VERIFY(net.interviewed(6, { 0, 1, 2 }));
        QTRY_VERIFY(nodeInitialized.count() >= 3);
        QCOMPARE(nodeInfoRequests(net.sim, 6), 0);
        QCOMPARE(interviewFrames(net.sim.commandsTo(6)), QList<QByteArray>());
        const NodePtr root = net.controller->node(6, 0);
        QCOMPARE(root->manufacturerId(), quint16(0x0086));
        QCOMPARE(root->commandClassVersion(0x25), quint16(2));
        QCOMPARE(endPointIds(root), (QList<quint8> { 1, 2 }));
        QVERIFY(net.controller->node(6, 2)->handler<SwitchMultiLevelHandler>());
        // Handlers still read their state.
        QTRY_VERIFY(net.sim.commandsTo(6).contains(hex("2502")));
        QCOMPARE(net.controller->encryption().networkKey().size(), 16);
    }
}

void TstNodeInterview::endPointReportReachesItsEndPoint()
{
    Network net(m_dir->path(), scriptedNode());
    QVERIFY(net.open());
    QTRY_VERIFY(net.interviewed(6, { 0, 1, 2 }));
    const auto level = net.controller->node(6, 2)->handler<SwitchMultiLevelHandler>();
    const auto endPointSwitch = net.controller->node(6, 1)->handler<SwitchBinaryHandler>();
    const auto rootSwitch = net.controller->node(6, 0)->handler<SwitchBinaryHandler>();
    QSignalSpy levelChanged(level.data(), &SwitchMultiLevelHandler::valueChanged);
    QSignalSpy endPointChanged(endPointSwitch.data(), &SwitchBinaryHandler::valueChanged);
    QSignalSpy rootChanged(rootSwitch.data(), &SwitchBinaryHandler::valueChanged);
    SimNode* node = net.sim.node(6);
    node->sendPlain(SimNode::encapsulated(2, 0, hex("260340")));
    QTRY_COMPARE(levelChanged.count(), 1);
    QCOMPARE(level->value(), quint8(0x40));
    node->sendPlain(SimNode::encapsulated(1, 0, hex("2503ff")));
    QTRY_COMPARE(endPointChanged.count(), 1);
    QVERIFY(endPointSwitch->value());
    // The node itself saw neither report.
    node->sendPlain(hex("250300"));
    QTRY_COMPARE(rootSwitch->node()->status(), Node::Responding);
    QCOMPARE(rootChanged.count(), 0);
    QVERIFY(!rootSwitch->value());
    QCOMPARE(levelChanged.count(), 1);
}

void TstNodeInterview::restartedInterviewKeepsEndPointsOnce()
{
    Network net(m_dir->path(), scriptedNode());
    QVERIFY(net.open());
    QTRY_VERIFY(net.interviewed(6, { 0, 1, 2 }));
    const NodePtr root = net.controller->node(6, 0);
    QSignalSpy added(root.data(), &Node::handlerAdded);
    net.sim.clearRequests();
    // A changed protocol byte runs the whole interview again.
    net.sim.node(6)->specific = 0x02;
    net.controller->processNode(6);
    QTRY_COMPARE(root->specific(), quint8(0x02));
    QTRY_VERIFY(root->isInitialized());
    QCOMPARE(nodeInfoRequests(net.sim, 6), 1);
    // The learnt class versions stay; the rest is asked again.
    QTRY_COMPARE(interviewFrames(net.sim.commandsTo(6)),
        (QList<QByteArray> { hex("7204"), hex("6007"), hex("600901"), hex("600902"), hex("8611") }));
    QTRY_VERIFY(root->isInitialized());
    QCOMPARE(endPointIds(root), (QList<quint8> { 1, 2 }));
    QTRY_COMPARE(net.file()
                     .value(QStringLiteral("nodeData-6"))
                     .toMap()
                     .value(QStringLiteral("endPoints"))
                     .toList()
                     .size(),
        2);
    // The classes were known already: their handlers stay.
    QCOMPARE(added.count(), 0);
}

void TstNodeInterview::endPointDiscovery_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QList<QByteArray>>("asked");
    QTest::addColumn<QList<quint8>>("endPoints");
    QTest::addColumn<bool>("complete");
    QTest::newRow("three different") << QStringLiteral("60080003")
                                     << QList<QByteArray> { hex("600901"), hex("600902"), hex("600903") }
                                     << QList<quint8> { 1, 2, 3 } << true;
    QTest::newRow("three identical: asked once")
        << QStringLiteral("60084003") << QList<QByteArray> { hex("600901") } << QList<quint8> { 1, 2, 3 }
        << true;
    QTest::newRow("none, identical: complete")
        << QStringLiteral("60084000") << QList<QByteArray> { hex("600901") } << QList<quint8>() << true;
    QTest::newRow("none, different: stays open")
        << QStringLiteral("60080000") << QList<QByteArray>() << QList<quint8>() << false;
}

void TstNodeInterview::endPointDiscovery()
{
    QFETCH(QString, report);
    QFETCH(QList<QByteArray>, asked);
    QFETCH(QList<quint8>, endPoints);
    QFETCH(bool, complete);
    SimNode* node = new SimNode(9, { 0x20, 0x60 });
    script(node,
        { QStringLiteral("6007=") + report, QStringLiteral("600901=600a01100125"),
            QStringLiteral("600902=600a02100125"), QStringLiteral("600903=600a03100125"),
            QStringLiteral("2002=200300") });
    Network net(m_dir->path(), node);
    QVERIFY(net.open());
    QTRY_VERIFY(net.controller->node(9, 0));
    const NodePtr root = net.controller->node(9, 0);
    QTRY_COMPARE(root->isInitialized(), complete);
    if (!complete) // nothing more happens until the next trigger
        QVERIFY(!QTest::qWaitFor([&]() { return root->isInitialized(); }, 300));
    QCOMPARE(interviewFrames(net.sim.commandsTo(9)), QList<QByteArray> { hex("6007") } + asked);
    QCOMPARE(endPointIds(root), endPoints);
    for (quint8 ep : endPoints)
        QTRY_VERIFY(net.interviewed(9, { ep }));
    for (quint8 ep : endPoints)
        QCOMPARE(net.controller->node(9, ep)->commandClasses(), (QList<quint16> { 0x20, 0x25 }));
}

void TstNodeInterview::endPointRepliesTakenAsAsked_data()
{
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QList<quint8>>("endPoints");
    QTest::addColumn<QList<quint16>>("endPointClasses");
    QTest::newRow("reply names another end point")
        << QStringList { QStringLiteral("600901=600a02100125"), QStringLiteral("600902=600a01100125") }
        << QList<quint8> { 1, 2 } << QList<quint16> { 0x20, 0x25 };
    // An invalid reply is dropped; the step still ends with the last end point.
    QTest::newRow("reply names the node itself")
        << QStringList { QStringLiteral("600901=600a00100125"), QStringLiteral("600902=600a02100125") }
        << QList<quint8> { 2 } << QList<quint16> { 0x20, 0x25 };
    QTest::newRow("reply beyond the count")
        << QStringList { QStringLiteral("600901=600a05100125"), QStringLiteral("600902=600a02100125") }
        << QList<quint8> { 2 } << QList<quint16> { 0x20, 0x25 };
    // An end point listing Multi Channel asks for no end points of its own.
    QTest::newRow("end points list multi channel")
        << QStringList { QStringLiteral("600901=600a0110012560"), QStringLiteral("600902=600a0210012560") }
        << QList<quint8> { 1, 2 } << QList<quint16> { 0x20, 0x25, 0x60 };
}

void TstNodeInterview::endPointRepliesTakenAsAsked()
{
    QFETCH(QStringList, replies);
    QFETCH(QList<quint8>, endPoints);
    QFETCH(QList<quint16>, endPointClasses);
    SimNode* node = new SimNode(9, { 0x20, 0x60 });
    script(node, QStringList { QStringLiteral("6007=60080002"), QStringLiteral("2002=200300") } + replies);
    Network net(m_dir->path(), node);
    QVERIFY(net.open());
    QTRY_VERIFY(net.controller->node(9, 0));
    const NodePtr root = net.controller->node(9, 0);
    QTRY_VERIFY(root->isInitialized());
    QCOMPARE(endPointIds(root), endPoints);
    QCOMPARE(interviewFrames(net.sim.commandsTo(9)),
        (QList<QByteArray> { hex("6007"), hex("600901"), hex("600902") }));
    for (quint8 ep : endPoints) {
        QTRY_VERIFY(net.interviewed(9, { ep }));
        const NodePtr endPoint = net.controller->node(9, ep);
        QCOMPARE(endPoint->commandClasses(), endPointClasses);
        QVERIFY(endPoint->endPoints().isEmpty());
    }
}

void TstNodeInterview::unansweredSteps_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("versionOf25");
    QTest::addColumn<QList<QByteArray>>("frames");
    const QStringList answered { QStringLiteral("7204=7205000100020003"), QStringLiteral("861320=86142001"),
        QStringLiteral("861325=86142503"), QStringLiteral("861372=86147201"),
        QStringLiteral("861386=86148601"), QStringLiteral("8611=86120304050102") };
    const QList<QByteArray> versionGets { hex("861320"), hex("861325"), hex("861372"), hex("861386") };
    QTest::newRow("all answered") << answered << true << 3
                                  << (QList<QByteArray> { hex("7204") } + versionGets
                                         + QList<QByteArray> { hex("8611") });
    QStringList lines = answered;
    lines[0] = QStringLiteral("7204=");
    QTest::newRow("manufacturer unanswered: waits") << lines << false << 0xFFFF << repeated(3, hex("7204"));
    lines = answered;
    lines[2] = QStringLiteral("861325=");
    QTest::newRow("class version unanswered: counts as 1")
        << lines << true << 1
        << (QList<QByteArray> { hex("7204"), hex("861320") } + repeated(3, hex("861325"))
               + QList<QByteArray> { hex("861372"), hex("861386"), hex("8611") });
    lines = answered;
    lines[2] = QStringLiteral("861325=86142004");
    QTest::newRow("report for another class: ignored")
        << lines << true << 1
        << (QList<QByteArray> { hex("7204"), hex("861320") } + repeated(3, hex("861325"))
               + QList<QByteArray> { hex("861372"), hex("861386"), hex("8611") });
    lines = answered;
    lines[2] = QStringLiteral("861325=8614");
    QTest::newRow("unparsable report: ignored")
        << lines << true << 1
        << (QList<QByteArray> { hex("7204"), hex("861320") } + repeated(3, hex("861325"))
               + QList<QByteArray> { hex("861372"), hex("861386"), hex("8611") });
    lines = answered;
    lines[5] = QStringLiteral("8611=");
    QTest::newRow("version report unanswered: waits")
        << lines << false << 3
        << (QList<QByteArray> { hex("7204") } + versionGets + repeated(3, hex("8611")));
}

void TstNodeInterview::unansweredSteps()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, complete);
    QFETCH(int, versionOf25);
    QFETCH(QList<QByteArray>, frames);
    SimNode* node = new SimNode(4, { 0x25, 0x72, 0x86 });
    script(node, lines + QStringList { QStringLiteral("2502=250300"), QStringLiteral("2002=200300") });
    Network net(m_dir->path(), node);
    QSignalSpy nodeInitialized(net.controller, &Controller::nodeInitialized);
    QVERIFY(net.open());
    QTRY_COMPARE(interviewFrames(net.sim.commandsTo(4)), frames);
    const NodePtr n = net.controller->node(4, 0);
    QTRY_COMPARE(n->isInitialized(), complete);
    QTRY_COMPARE(nodeInitialized.count(), complete ? 1 : 0);
    QCOMPARE(int(n->commandClassVersion(0x25)), versionOf25);
    QCOMPARE(bool(n->handler<SwitchBinaryHandler>()), complete);
    // Nothing further is asked until the next trigger.
    QVERIFY(!QTest::qWaitFor([&]() { return interviewFrames(net.sim.commandsTo(4)) != frames; }, 300));
}

void TstNodeInterview::nodeWithoutInterviewClasses()
{
    // No Manufacturer Specific, Security, Multi Channel or Version: complete after the list.
    Network net(m_dir->path(), new SimNode(3, { 0x25, 0x70 }));
    QSignalSpy nodeInitialized(net.controller, &Controller::nodeInitialized);
    QVERIFY(net.open());
    QTRY_COMPARE(nodeInitialized.count(), 1);
    const NodePtr n = net.controller->node(3, 0);
    QVERIFY(n->isInitialized());
    QCOMPARE(interviewFrames(net.sim.commandsTo(3)), QList<QByteArray>());
    QCOMPARE(n->commandClassVersion(0x20), quint16(1));
    QCOMPARE(n->commandClassVersion(0x70), quint16(1));
    QCOMPARE(n->libraryType(), quint8(0));
    QVERIFY(n->versionInfoKnown());
    QVERIFY(n->handler<BasicHandler>() && n->handler<SwitchBinaryHandler>());
    QVERIFY(n->handler(0x70));
    QVERIFY(!n->handler<DoorLockHandler>());
}

void TstNodeInterview::wakeUpNotification()
{
    SimNode* node = new SimNode(7, { 0x20, 0x80, 0x84 });
    node->capability = 0x53; // sleeping
    node->security = 0x00;
    script(node, { QStringLiteral("8002=800355") });
    Network net(m_dir->path(), node);
    QSignalSpy nodeInitialized(net.controller, &Controller::nodeInitialized);
    QVERIFY(net.open());
    QTRY_COMPARE(nodeInitialized.count(), 1);
    const NodePtr n = net.controller->node(7, 0);
    QVERIFY(!n->isListening());
    QVERIFY(!n->isAwake());
    const auto battery = n->handler<BatteryHandler>();
    QVERIFY(battery);
    // Let the start-up reads run out, then wake the node.
    QTRY_VERIFY(!net.controller->commandQueue().current() && net.controller->commandQueue().pending() == 0);
    QCOMPARE(battery->value(), quint8(0x55));
    net.sim.clearRequests();
    script(node, { QStringLiteral("8002=800344") });
    QSignalSpy level(battery.data(), &BatteryHandler::valueChanged);
    node->sendPlain(hex("8407"));
    QTRY_COMPARE(nodeInitialized.count(), 2);
    QVERIFY(n->isAwake());
    QTRY_COMPARE(level.count(), 1);
    QCOMPARE(battery->value(), quint8(0x44));
    // The Basic handler reads only while the node is awake: now it does.
    QTRY_VERIFY(net.sim.commandsTo(7).contains(hex("2002")));
    QCOMPARE(net.sim.commandsTo(7).count(hex("8002")), 1);
    // A handler that does not poll on wake-up is left alone.
    battery->setPollOnWakeup(false);
    net.sim.clearRequests();
    node->sendPlain(hex("8407"));
    QTRY_COMPARE(nodeInitialized.count(), 3);
    QVERIFY(!QTest::qWaitFor([&]() { return net.sim.commandsTo(7).contains(hex("8002")); }, 300));
}

void TstNodeInterview::everyHandledClassGetsItsHandler()
{
    const QList<quint16> handled { 0x20, 0x25, 0x26, 0x27, 0x30, 0x31, 0x32, 0x40, 0x42, 0x43, 0x44, 0x45,
        0x47, 0x62, 0x70, 0x71, 0x80, 0x85 };
    SimNode* node = new SimNode(11, handled + QList<quint16> { 0x84 });
    node->capability = 0x53; // sleeping: the handlers read little at start
    node->security = 0x00;
    Network net(m_dir->path(), node);
    QSignalSpy nodeInitialized(net.controller, &Controller::nodeInitialized);
    QVERIFY(net.open());
    QTRY_COMPARE(nodeInitialized.count(), 1);
    const NodePtr n = net.controller->node(11, 0);
    for (quint16 cls : handled) {
        QVERIFY2(n->handler(cls), qPrintable(QString::number(cls, 16)));
        QCOMPARE(n->handler(cls)->commandClassId(), cls);
    }
    QVERIFY(hasTyped<BasicHandler>(n));
    QVERIFY(hasTyped<SwitchBinaryHandler>(n));
    QVERIFY(hasTyped<SwitchMultiLevelHandler>(n));
    QVERIFY(hasTyped<SwitchAllHandler>(n));
    QVERIFY(hasTyped<SensorBinaryHandler>(n));
    QVERIFY(hasTyped<SensorMultiLevelHandler>(n));
    QVERIFY(hasTyped<MeterHandler>(n));
    QVERIFY(hasTyped<ThermostatModeHandler>(n));
    QVERIFY(hasTyped<ThermostatOperatingStateHandler>(n));
    QVERIFY(hasTyped<ThermostatSetpointHandler>(n));
    QVERIFY(hasTyped<ThermostatFanModeHandler>(n));
    QVERIFY(hasTyped<ThermostatFanStateHandler>(n));
    QVERIFY(hasTyped<ThermostatSetbackHandler>(n));
    QVERIFY(hasTyped<DoorLockHandler>(n));
    QVERIFY(hasTyped<ConfigurationHandler>(n));
    QVERIFY(hasTyped<AlarmHandler>(n));
    QVERIFY(hasTyped<BatteryHandler>(n));
    QVERIFY(hasTyped<AssociationHandler>(n));
    // Wake Up has a record but no handler.
    QVERIFY(n->commandClasses().contains(0x84));
    QVERIFY(!n->handler(0x84));
}

void TstNodeInterview::secureClassesGetHandlers()
{
    // The node lists Security only; the secure class list (the simulator's default: Binary
    // Switch) arrives after the key exchange and gets its handler, used S0-encapsulated.
    SimNode* node = new SimNode(8, { 0x20, 0x86, 0x98 });
    script(node,
        { QStringLiteral("2502=250300"), QStringLiteral("861320=86142001"), QStringLiteral("861325=86142502"),
            QStringLiteral("861386=86148601"), QStringLiteral("861398=86149801"),
            QStringLiteral("8611=86120304050102") });
    Network net(m_dir->path(), node);
    QVERIFY(net.open());
    QTRY_VERIFY_WITH_TIMEOUT(net.interviewed(8), 8000);
    const NodePtr n = net.controller->node(8, 0);
    QVERIFY(n->isSecurelyIncluded());
    QCOMPARE(n->commandClasses(), (QList<quint16> { 0x20, 0x25, 0x86, 0x98 }));
    QVERIFY(n->isClassSecure(0x25));
    QVERIFY(!n->isClassSecure(0x20));
    const auto binary = n->handler<SwitchBinaryHandler>();
    QVERIFY(binary && binary->isSecure());
    QTRY_VERIFY(node->received().contains(qMakePair(hex("2502"), true)));
    // The handler was made before its version was known; learning it starts the handler again.
    QTRY_COMPARE(n->commandClassVersion(0x25), quint16(2));
    QTRY_COMPARE(node->received().count(qMakePair(hex("2502"), true)), 2);
    QTRY_VERIFY(net.file()
                    .value(QStringLiteral("nodeData-8"))
                    .toMap()
                    .value(QStringLiteral("securelyIncluded"))
                    .toBool());
}

// The secure class list that went unanswered is asked again at the next interview pass; the key
// exchange is not repeated.
void TstNodeInterview::failedSecureClassRequestAskedAgain()
{
    StackTimings::current().secureCommandTimeout = 300;
    SimNode* node = new SimNode(9, { 0x20, 0x98 });
    node->stayQuiet(hex("9802"));
    Network net(m_dir->path(), node);
    QVERIFY(net.open());
    QTRY_VERIFY_WITH_TIMEOUT(net.interviewed(9), 8000);
    const NodePtr n = net.controller->node(9, 0);
    QVERIFY(n->isSecurelyIncluded());
    QVERIFY(!n->handler<SwitchBinaryHandler>());
    const int asked = node->received().count(qMakePair(hex("9802"), true));
    QVERIFY(asked >= 1);

    node->clearScript();
    script(node, { QStringLiteral("2502=250300") });
    net.controller->processNode(9);
    QTRY_VERIFY_WITH_TIMEOUT(n->handler<SwitchBinaryHandler>(), 8000);
    QVERIFY(n->isClassSecure(0x25));
    QVERIFY(node->received().count(qMakePair(hex("9802"), true)) > asked);
    // One key exchange only.
    int schemeGets = 0;
    for (const auto& command : node->received())
        schemeGets += command.first.startsWith(hex("9804"));
    QCOMPARE(schemeGets, 1);
}

// A class list applied again keeps what was learnt for each class and its live handler.
void TstNodeInterview::repeatedClassListKeepsRecords()
{
    Network net(m_dir->path(), scriptedNode());
    QVERIFY(net.open());
    QTRY_VERIFY(net.interviewed(6, { 0, 1, 2 }));
    const NodePtr root = net.controller->node(6, 0);
    const ICommandClassHandlerPtr binary = root->handler(0x25);
    QVERIFY(binary);
    root->setSpecificHandlerData(0x25, QStringLiteral("kept"));
    QSignalSpy added(root.data(), &Node::handlerAdded);
    net.sim.clearRequests();
    net.sim.node(6)->specific = 0x02;
    net.controller->processNode(6);
    QTRY_COMPARE(root->specific(), quint8(0x02));
    QTRY_COMPARE(interviewFrames(net.sim.commandsTo(6)),
        (QList<QByteArray> { hex("7204"), hex("6007"), hex("600901"), hex("600902"), hex("8611") }));
    QTRY_VERIFY(root->isInitialized());
    QCOMPARE(root->handler(0x25), binary);
    QCOMPARE(root->specificHandlerData(0x25), QVariant(QStringLiteral("kept")));
    QCOMPARE(root->commandClassVersion(0x25), quint16(2));
    QCOMPARE(added.count(), 0);
}

void TstNodeInterview::secureReportsMustCountDown_data()
{
    QTest::addColumn<QString>("reports");
    QTest::addColumn<bool>("applied");
    QTest::newRow("counting down") << QStringLiteral("98030225|98030126|98030027") << true;
    QTest::newRow("count does not go down") << QStringLiteral("98030125|98030126|98030027") << false;
    QStringList many;
    for (int toFollow = 39; toFollow >= 0; --toFollow)
        many << QStringLiteral("9803%1").arg(toFollow, 2, 16, QLatin1Char('0')) + QStringLiteral("25");
    QTest::newRow("too many reports") << many.join(QLatin1Char('|')) << false;
}

void TstNodeInterview::secureReportsMustCountDown()
{
    QFETCH(QString, reports);
    QFETCH(bool, applied);
    SimNode* node = new SimNode(8, { 0x20, 0x98 });
    script(node,
        { QStringLiteral("9802=") + reports, QStringLiteral("2502=250300"), QStringLiteral("2602=260300"),
            QStringLiteral("2702=2703ff") });
    Network net(m_dir->path(), node);
    QVERIFY(net.open());
    QTRY_VERIFY(net.controller->node(8, 0));
    const NodePtr n = net.controller->node(8, 0);
    if (applied) {
        QTRY_VERIFY_WITH_TIMEOUT(net.interviewed(8), 8000);
        QCOMPARE(n->commandClasses(), (QList<quint16> { 0x20, 0x25, 0x26, 0x27, 0x98 }));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(node->received().contains(qMakePair(hex("9802"), true)), 8000);
    QVERIFY(!QTest::qWaitFor([&]() { return n->commandClasses().contains(0x25); }, 500));
    QCOMPARE(n->commandClasses(), (QList<quint16> { 0x20, 0x98 }));
}

void TstNodeInterview::endPointListingSecurityStartsNoInclusion()
{
    SimNode* node = new SimNode(12, { 0x20, 0x60 });
    script(node,
        { QStringLiteral("6007=60080001"), QStringLiteral("600901=600a0110012598"),
            QStringLiteral("2002=200300") });
    Network net(m_dir->path(), node);
    QVERIFY(net.open());
    QTRY_VERIFY(net.interviewed(12, { 0, 1 }));
    const NodePtr endPoint = net.controller->node(12, 1);
    QCOMPARE(endPoint->commandClasses(), (QList<quint16> { 0x20, 0x25, 0x98 }));
    QVERIFY(!endPoint->isSecurelyIncluded());
    QVERIFY(endPoint->handler<SwitchBinaryHandler>());
    // No key exchange was started for the node on the end point's behalf.
    QVERIFY(!QTest::qWaitFor(
        [&]() {
            for (const QByteArray& c : net.sim.commandsTo(12))
                if (c.startsWith(hex("98")))
                    return true;
            return false;
        },
        300));
}

QTEST_GUILESS_MAIN(TstNodeInterview)
#include "tst_nodeinterview.moc"
