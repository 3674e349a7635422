#include "chipsimulator.h"
#include "memorystorage.h"
#include "meshlink/controller.h"
#include "meshlink/filesecretstore.h"
#include "meshlink/stacktimings.h"
#include "meshlink/transaction/commandtransaction.h"
#include "simnode.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace Meshlink;

namespace
{

// Every diagnostic line of the stack while a test runs, to prove that no key reaches them.
QStringList* g_messages = nullptr;
void capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (g_messages)
        g_messages->append(text);
}

bool mentions(const QStringList& messages, const QByteArray& key)
{
    const QString all = messages.join(QLatin1Char('\n'));
    return all.contains(QString::fromLatin1(key.toHex()), Qt::CaseInsensitive)
        || all.contains(QString::fromLatin1(key.toHex(' ')), Qt::CaseInsensitive);
}

} // namespace

class TstController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void initialisesFromTheChip();
    void initialisationRequestsInOrder();
    void failingStepEndsInitialisation();
    void libraryType_data();
    void libraryType();
    void noSucWithoutTheFunction();
    void nodeListReconciliation();
    void addPlainNode();
    void addSecureNode();
    void addNodeOnlyWhenIdle();
    void stopWhileAddingIsRefused();
    void removeNode();
    void learnModeRefusals_data();
    void learnModeRefusals();
    void learnModeAsSecondary_data();
    void learnModeAsSecondary();
    void learnModeEnds_data();
    void learnModeEnds();
    void addModeEnds_data();
    void addModeEnds();
    void secondLearnModeDuringTheS0Window();
    void includedSideRareOrders_data();
    void includedSideRareOrders();
    void noKeyHandedOver();
    void resetInitialisesAgain();
    void softReset();
    void closeEndsInModeZero();
    void closeDuringInitialisation();
    void reopenTheSamePort();
    void pendingEndsAtTheLoss_data();
    void pendingEndsAtTheLoss();
    void learnModeEndsOnceAtTheLoss_data();
    void learnModeEndsOnceAtTheLoss();
    void nodeKeyExchangeEndsAtTheLoss_data();
    void nodeKeyExchangeEndsAtTheLoss();
    void lateVersionReportIsKept();
    void slowSecureNodeHoldsOnlyItself_data();
    void slowSecureNodeHoldsOnlyItself();
    void inclusionSteps_data();
    void inclusionSteps();
    void basicGetIsAnswered();
    void securityCommandsSupportedGet_data();
    void securityCommandsSupportedGet();
    void switchAll();
    void genericDeviceClassName();

private:
    bool openAndInitialise();
    ChipSimulator* m_sim = nullptr;
    MemoryStorage* m_storage = nullptr;
    Controller* m_controller = nullptr;
    QTemporaryDir* m_secrets = nullptr;
};

void TstController::initTestCase()
{
    registerMetaTypes();
}

void TstController::init()
{
    StackTimings& t = StackTimings::current();
    t = StackTimings();
    t.connectDelay = 20;
    t.miscTimeout = 200;
    t.miscRetryDelay = 20;
    t.sendDataTimeout = 400;
    t.nodeInfoTimeout = 300;
    t.nodeInfoRetryDelay = 20;
    t.secureInclusionWindow = 4000;
    t.nonceRequestTimeout = 500;
    t.commandTimeout = 300; // the nodes' own requests must not hold the queue for long
    m_sim = new ChipSimulator;
    m_sim->addNode(new SimNode(2, { 0x20, 0x25, 0x86 }));
    m_storage = new MemoryStorage;
    m_secrets = new QTemporaryDir;
    m_controller = new Controller(m_storage);
    m_controller->encryption().setSecretStore(QSharedPointer<FileSecretStore>::create(m_secrets->path()));
}

void TstController::cleanup()
{
    delete m_controller;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_storage;
    delete m_sim;
    delete m_secrets;
    StackTimings::current() = StackTimings();
}

bool TstController::openAndInitialise()
{
    QSignalSpy initialized(m_controller, &Controller::initialized);
    m_controller->openSerialPort(m_sim->portName());
    if (!initialized.wait(5000) || initialized.count() != 1)
        return false;
    return initialized.at(0).at(0).toBool();
}

void TstController::initialisesFromTheChip()
{
    QSignalSpy modes(m_controller, &Controller::modeChanged);
    QSignalSpy connected(m_controller, &Controller::connected);
    QSignalSpy nodeInitialized(m_controller, &Controller::nodeInitialized);
    QVERIFY(openAndInitialise());
    QCOMPARE(connected.count(), 1);
    QCOMPARE(modes.count(), 1);
    QCOMPARE(m_controller->mode(), Controller::Idle);
    QVERIFY(m_controller->isConnected());
    QCOMPARE(m_controller->homeId(), m_sim->homeId);
    QCOMPARE(m_controller->nodeId(), m_sim->nodeId);
    QCOMPARE(m_storage->homeId(), m_sim->homeId);
    QVERIFY(m_controller->isRealPrimary());
    QCOMPARE(m_controller->supportedFunctions(), m_sim->functions);
    QCOMPARE(m_controller->manufacturerId(), quint16(0x0086));
    QCOMPARE(m_controller->chipType(), m_sim->chipType);
    // The nodes arrive with their protocol information, after the sequence.
    QTRY_VERIFY(m_controller->node(2, 0));
    QCOMPARE(m_controller->nodes().keys(), QStringList { QStringLiteral("2-0") });
    QVERIFY(!m_controller->node(1, 0)); // never a node for itself
    QCOMPARE(m_controller->node(2, 0)->generic(), quint8(0x10));
    // A primary without a stored key makes one and stores it protected.
    QCOMPARE(m_controller->encryption().networkKey().size(), 16);
    QVERIFY(m_storage->controllerData(0x98)
                .toMap()
                .value(QStringLiteral("networkKey"))
                .toString()
                .startsWith(QStringLiteral("secret:")));
    QTRY_COMPARE(nodeInitialized.count(), 1);
    QCOMPARE(nodeInitialized.at(0).at(0).value<quint8>(), quint8(2));
}

void TstController::initialisationRequestsInOrder()
{
    QVERIFY(openAndInitialise());
    QList<QByteArray> first = m_sim->requests().mid(0, 7);
    QCOMPARE(first,
        (QList<QByteArray> { QByteArray::fromHex("0003010201022098"), QByteArray::fromHex("0007"),
            QByteArray::fromHex("00520101"), QByteArray::fromHex("0005"), QByteArray::fromHex("0020"),
            QByteArray::fromHex("0015"), QByteArray::fromHex("0002") }));
    // Protocol information for every listed node, the chip's own id included (skipped later).
    QTRY_COMPARE(m_sim->requestsFor(0x41),
        (QList<QByteArray> { QByteArray::fromHex("004101"), QByteArray::fromHex("004102") }));
}

void TstController::failingStepEndsInitialisation()
{
    m_sim->injectFault(0x05, ChipSimulator::Drop, 3);
    QVERIFY(!openAndInitialise());
    QCOMPARE(m_controller->mode(), Controller::Idle);
    QVERIFY(m_sim->requestsFor(0x20).isEmpty());
}

void TstController::libraryType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("terminated");
    QTest::addColumn<bool>("initialised");
    QTest::newRow("static controller") << 0x01 << true << true;
    QTest::newRow("bridge controller") << 0x07 << true << true;
    QTest::newRow("answer without its zero byte") << 0x07 << false << false;
}

void TstController::libraryType()
{
    QFETCH(int, type);
    QFETCH(bool, terminated);
    QFETCH(bool, initialised);
    m_sim->libraryType = quint8(type);
    m_sim->versionTerminated = terminated;
    QCOMPARE(openAndInitialise(), initialised);
    QCOMPARE(m_controller->libraryType(), initialised ? quint8(type) : quint8(0));
    // An answer that cannot be read fails at once, like any other short answer.
    QCOMPARE(m_sim->requestsFor(0x15).size(), 1);
}

void TstController::noSucWithoutTheFunction()
{
    m_sim->functions.removeAll(0x52);
    QVERIFY(openAndInitialise());
    QVERIFY(m_sim->requestsFor(0x52).isEmpty());
}

void TstController::nodeListReconciliation()
{
    m_sim->addNode(new SimNode(5, { 0x20 }));
    QVERIFY(openAndInitialise());
    QTRY_VERIFY(m_controller->node(5, 0));
    QTRY_VERIFY(m_storage->records.contains(QStringLiteral("nodeData-5")));
    // The chip no longer lists node 5: the sequence after learn mode keeps the table and
    // drops node 5 with its record when it reads the node list.
    m_sim->forgetNode(5);
    QSignalSpy changed(m_controller, &Controller::nodesChanged);
    QSignalSpy initialized(m_controller, &Controller::initialized);
    m_controller->initialize(true, Controller::AfterLearn);
    QVERIFY(initialized.wait(5000));
    QVERIFY(initialized.at(0).at(0).toBool());
    QVERIFY(!m_controller->node(5, 0));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!m_storage->records.contains(QStringLiteral("nodeData-5")));
    QTRY_VERIFY(m_controller->node(2, 0));
}

void TstController::addPlainNode()
{
    QVERIFY(openAndInitialise());
    QSignalSpy modes(m_controller, &Controller::modeChanged);
    QSignalSpy nodeInitialized(m_controller, &Controller::nodeInitialized);
    QVERIFY(m_controller->addNode(true, true));
    QTRY_COMPARE(m_sim->requestsFor(0x4A).value(0), QByteArray::fromHex("004ac101"));
    QTRY_COMPARE(m_controller->mode(), Controller::AddReady);
    m_sim->includeNode(new SimNode(3, { 0x20, 0x26 }));
    QTRY_COMPARE(m_controller->mode(), Controller::Idle);
    QList<int> seen;
    for (const auto& args : modes)
        seen << int(args.at(0).value<Controller::Mode>());
    QCOMPARE(seen, (QList<int> { 2, 4, 2, 1 }));
    QTRY_COMPARE(m_sim->requestsFor(0x4A).value(1), QByteArray::fromHex("004a0501"));
    QTRY_VERIFY(m_controller->node(3, 0));
    auto initializedNode3 = [&]() {
        for (const auto& args : nodeInitialized)
            if (args.at(0).value<quint8>() == 3)
                return true;
        return false;
    };
    QTRY_VERIFY(initializedNode3());
    QVERIFY(!m_controller->node(3, 0)->isSecurelyIncluded());
}

void TstController::addSecureNode()
{
    QStringList messages;
    g_messages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    auto restore = qScopeGuard([previous]() {
        qInstallMessageHandler(previous);
        g_messages = nullptr;
    });
    QVERIFY(openAndInitialise());
    QVERIFY(m_controller->addNode(false, false));
    QTRY_COMPARE(m_controller->mode(), Controller::AddReady);
    QCOMPARE(m_sim->requestsFor(0x4A).value(0), QByteArray::fromHex("004a0101"));
    SimNode* node = new SimNode(4, { 0x20, 0x25, 0x98 });
    m_sim->includeNode(node);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_controller->node(4, 0) && m_controller->node(4, 0)->isSecurelyIncluded(), 5000);
    // The node now holds our network key, received under the temporary key.
    QCOMPARE(node->networkKey(), m_controller->encryption().networkKey());
    QVERIFY(node->networkKey() != QByteArray(16, '\0'));
    QCOMPARE(node->decodeFailures(), 0);
    bool sawKeySet = false;
    for (const auto& r : node->received())
        sawKeySet |= r.first.startsWith(QByteArray::fromHex("9806")) && r.second;
    QVERIFY(sawKeySet);
    QCOMPARE(m_controller->node(4, 0)->isSecurelyIncluded(), true);
    QVERIFY(m_storage->records.value(QStringLiteral("nodeData-4"))
                .toMap()
                .value(QStringLiteral("securelyIncluded"))
                .toBool());
    // The key went over the port, but no diagnostic line (transport dumps included) shows it.
    QVERIFY(messages.size() > 50);
    QVERIFY(!mentions(messages, node->networkKey()));
}

void TstController::addNodeOnlyWhenIdle()
{
    QVERIFY(!m_controller->addNode(false, false)); // mode 0
    QVERIFY(openAndInitialise());
    QVERIFY(m_controller->addNode(false, false));
    QTRY_COMPARE(m_controller->mode(), Controller::AddReady);
    QVERIFY(!m_controller->addNode(false, false));
    m_controller->stopAddNode();
    QTRY_COMPARE(m_controller->mode(), Controller::Idle);
    QTRY_COMPARE(m_sim->requestsFor(0x4A).value(1), QByteArray::fromHex("004a0501"));
}

void TstController::stopWhileAddingIsRefused()
{
    QVERIFY(openAndInitialise());
    QVERIFY(m_controller->addNode(false, false));
    QTRY_COMPARE(m_controller->mode(), Controller::AddReady);
    m_sim->sendFrame(QByteArray::fromHex("004a0103 0306 04100120 25"));
    QTRY_COMPARE(m_controller->mode(), Controller::AddingNode);
    m_controller->stopAddNode(); // the chip cannot be stopped now: nothing is sent
    m_sim->sendFrame(QByteArray::fromHex("004a0105 0306 04100120 25"));
    QTRY_COMPARE(m_controller->mode(), Controller::Idle);
    QTRY_COMPARE(m_sim->requestsFor(0x4A).size(), 2);
    QCOMPARE(m_sim->requestsFor(0x4A).at(1), QByteArray::fromHex("004a0501"));
}

void TstController::learnModeRefusals_data()
{
    QTest::addColumn<int>("refusals");
    QTest::addColumn<int>("mode");
    QTest::newRow("two NAKs, then accepted") << 2 << int(Controller::LearnReady);
    QTest::newRow("three NAKs end it") << 3 << int(Controller::Idle);
}

void TstController::learnModeRefusals()
{
    QFETCH(int, refusals);
    QFETCH(int, mode);
    QVERIFY(openAndInitialise());
    m_sim->injectFault(0x50, ChipSimulator::Nak, refusals);
    m_controller->startLearnMode();
    QTRY_COMPARE(m_sim->requestsFor(0x50).size(), qMin(refusals + 1, 3));
    QTRY_COMPARE(int(m_controller->mode()), mode);
    if (mode == Controller::Idle) {
        // The refused exchange is over: learn mode can be asked for again.
        QTRY_VERIFY(!m_controller->dispatch().isBusy());
        m_controller->startLearnMode();
        QTRY_COMPARE(m_controller->mode(), Controller::LearnReady);
    } else {
        m_controller->stopLearnMode();
        QTRY_COMPARE(m_sim->requestsFor(0x50).last(), QByteArray::fromHex("00500001"));
    }
}

void TstController::removeNode()
{
    QVERIFY(openAndInitialise());
    QTRY_VERIFY(m_controller->node(2, 0));
    QSignalSpy modes(m_controller, &Controller::modeChanged);
    m_controller->removeNode(true, false);
    QTRY_COMPARE(m_sim->requestsFor(0x4B).value(0), QByteArray::fromHex("004b4101"));
    QTRY_COMPARE(m_controller->mode(), Controller::RemoveReady);
    m_sim->excludeNode(2);
    QTRY_COMPARE(m_controller->mode(), Controller::Idle);
    QVERIFY(!m_controller->node(2, 0));
    QVERIFY(!m_storage->records.contains(QStringLiteral("nodeData-2")));
    QList<int> seen;
    for (const auto& args : modes)
        seen << int(args.at(0).value<Controller::Mode>());
    QCOMPARE(seen, (QList<int> { 3, 5, 1 }));
}

// Another controller includes us and hands us its key: either once our initialisation has read
// the new identity, or (as the public stacks allow) with its SECURITY_SCHEME_GET right behind the
// learn-mode frames, while we still ask the chip who we are now.
void TstController::learnModeAsSecondary_data()
{
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("primary starts after our identity is read") << false;
    QTest::newRow("primary starts right after the learn-mode frames") << true;
}

void TstController::learnModeAsSecondary()
{
    QFETCH(bool, atOnce);
    QStringList messages;
    g_messages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    auto restore = qScopeGuard([previous]() {
        qInstallMessageHandler(previous);
        g_messages = nullptr;
    });
    QVERIFY(openAndInitialise());
    // The network we leave had a key of its own, stored: it must not come back in the new one.
    const QByteArray oldKey = m_controller->encryption().networkKey();
    QCOMPARE(oldKey.size(), 16);
    QSignalSpy initialized(m_controller, &Controller::initialized);
    m_controller->startLearnMode();
    m_controller->startLearnMode(); // the second call does nothing while the first lives
    QTRY_COMPARE(m_controller->mode(), Controller::LearnReady);
    QCOMPARE(m_sim->requestsFor(0x50), QList<QByteArray> { QByteArray::fromHex("00500101") });
    // Another controller (node 1 of its network) includes us as node 6 and hands us its key.
    const quint32 newHome = 0xFACE0042;
    const QByteArray key = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    SimNode* primary = new SimNode(1, { 0x20, 0x98 });
    primary->basic = 0x02;
    primary->generic = 0x02;
    QSignalSpy done(primary, &SimNode::primaryInclusionDone);
    m_sim->learnInto(newHome, 6, 0x00);
    m_sim->addNode(primary);
    if (atOnce) {
        // On the wire right behind the learn-mode frames, before any request of ours.
        primary->runPrimaryInclusion(key);
    } else {
        QTRY_COMPARE(m_controller->homeId(), newHome);
        primary->runPrimaryInclusion(key);
    }
    QVERIFY(done.wait(5000));
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QTRY_COMPARE(initialized.count(), 1);
    QVERIFY(initialized.at(0).at(0).toBool());
    QCOMPARE(m_controller->homeId(), newHome);
    QCOMPARE(m_controller->nodeId(), quint8(6));
    QVERIFY(!m_controller->isRealPrimary());
    const QStringList outcome = messages.filter(QStringLiteral("Controller::initialize / secure include:"));
    QCOMPARE(outcome.size(), 1);
    QVERIFY(outcome.first().endsWith(QLatin1String("true")));
    QCOMPARE(m_controller->encryption().networkKey(), key);
    QCOMPARE(m_storage->homeId(), newHome);
    const QString stored
        = m_storage->controllerData(0x98).toMap().value(QStringLiteral("networkKey")).toString();
    QVERIFY(stored.startsWith(QStringLiteral("secret:")));
    QCOMPARE(FileSecretStore(m_secrets->path()).loadSecret(stored.mid(7)), key);
    QCOMPARE(m_controller->mode(), Controller::Idle);
    QVERIFY(!mentions(messages, key));
    // The new network's key is in use from now on: a secure request of the primary is answered.
    primary->setNetworkKey(key);
    QSignalSpy received(primary, &SimNode::commandReceived);
    primary->sendSecure(QByteArray::fromHex("9802"));
    // (Our interview of the primary may send it other commands meanwhile.)
    auto answered = [&received]() {
        for (const QList<QVariant>& args : received)
            if (args.at(0).toByteArray() == QByteArray::fromHex("98030020") && args.at(1).toBool())
                return true;
        return false;
    };
    QTRY_VERIFY(answered());
    QCOMPARE(primary->decodeFailures(), 0);
}

// Learn mode holds the chip's request queue while it waits for another controller; however it
// ends, the queue moves on.
void TstController::learnModeEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("stopped by the user") << QStringLiteral("stop");
    QTest::newRow("nobody includes us in time") << QStringLiteral("limit");
    QTest::newRow("stopped while waiting for its turn") << QStringLiteral("early");
    QTest::newRow("the stop refused once") << QStringLiteral("refused stop");
}

void TstController::learnModeEnds()
{
    QFETCH(QString, how);
    StackTimings::current().modeLimit = how == QLatin1String("limit") ? 1000 : 600000;
    QVERIFY(openAndInitialise());
    QSignalSpy modes(m_controller, &Controller::modeChanged);
    if (how == QLatin1String("early")) {
        // A request that the chip leaves unanswered holds the queue meanwhile.
        m_sim->injectFault(0x08, ChipSimulator::Drop, 3);
        m_controller->softReset();
        QTRY_COMPARE(m_sim->requestsFor(0x08).size(), 1);
        m_controller->startLearnMode();
        m_controller->stopLearnMode();
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->dispatch().isBusy(), 10000);
        QCOMPARE(m_sim->requestsFor(0x50), QList<QByteArray>());
        QVERIFY(modes.isEmpty());
    } else {
        m_controller->startLearnMode();
        QTRY_COMPARE(m_controller->mode(), Controller::LearnReady);
        QVERIFY(m_sim->inLearnMode());
        if (how == QLatin1String("refused stop"))
            m_sim->injectFault(0x50, ChipSimulator::Nak, 1);
        if (how != QLatin1String("limit"))
            m_controller->stopLearnMode();
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->mode(), Controller::Idle, 10000);
        QCOMPARE(m_sim->requestsFor(0x50).last(), QByteArray::fromHex("00500001"));
        QCOMPARE(m_sim->requestsFor(0x50).size(), how == QLatin1String("refused stop") ? 3 : 2);
        QVERIFY(!m_sim->inLearnMode());
    }
    // The next request reaches the chip and is answered.
    const int before = m_sim->requestsFor(0x15).size();
    auto answered = std::make_shared<int>(0);
    m_controller->api().getVersion([answered](bool ok, quint8) { *answered = ok ? 1 : -1; });
    QTRY_COMPARE(m_sim->requestsFor(0x15).size(), before + 1);
    QTRY_COMPARE(*answered, 1);
    // And learn mode can be asked for again.
    m_controller->startLearnMode();
    QTRY_COMPARE(m_controller->mode(), Controller::LearnReady);
}

// Inclusion mode holds the queue as learn mode does: it ends by itself as well.
void TstController::addModeEnds_data()
{
    QTest::addColumn<bool>("stoppedByUser");
    QTest::newRow("nobody is added in time") << false;
    QTest::newRow("no final status after the stop") << true;
}

void TstController::addModeEnds()
{
    QFETCH(bool, stoppedByUser);
    StackTimings& t = StackTimings::current();
    t.modeLimit = stoppedByUser ? 600000 : 800;
    t.modeStopLimit = 300;
    QVERIFY(openAndInitialise());
    QVERIFY(m_controller->addNode(false, false));
    QTRY_COMPARE(m_controller->mode(), Controller::AddReady);
    if (stoppedByUser) {
        m_sim->injectFault(0x4A, ChipSimulator::Drop);
        m_controller->stopAddNode();
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_controller->mode(), Controller::Idle, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->dispatch().isBusy(), 10000);
    QCOMPARE(m_sim->requestsFor(0x4A).last(), QByteArray::fromHex("004a0501"));
    QCOMPARE(m_sim->requestsFor(0x4A).size(), 2);
    const int before = m_sim->requestsFor(0x15).size();
    m_controller->api().getVersion([](bool, quint8) {});
    QTRY_COMPARE(m_sim->requestsFor(0x15).size(), before + 1);
}

// While the S0 window of a completed learn mode is open, a second learn start is refused, and the
// first one's exchange and initialisation end as they would have.
void TstController::secondLearnModeDuringTheS0Window()
{
    QStringList messages;
    g_messages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    auto restore = qScopeGuard([previous]() {
        qInstallMessageHandler(previous);
        g_messages = nullptr;
    });
    QVERIFY(openAndInitialise());
    QSignalSpy initialized(m_controller, &Controller::initialized);
    QSignalSpy refused(m_controller, &Controller::refused);
    m_controller->startLearnMode();
    QTRY_COMPARE(m_controller->mode(), Controller::LearnReady);
    const quint32 newHome = 0xFACE0042;
    const QByteArray key = QByteArray::fromHex("b0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
    SimNode* primary = new SimNode(1, { 0x20, 0x98 });
    primary->basic = 0x02;
    primary->generic = 0x02;
    QSignalSpy done(primary, &SimNode::primaryInclusionDone);
    m_sim->learnInto(newHome, 6, 0x00);
    m_sim->addNode(primary);
    QTRY_COMPARE(m_controller->homeId(), newHome);
    m_controller->startLearnMode();
    primary->runPrimaryInclusion(key);
    QVERIFY(done.wait(5000));
    QTRY_COMPARE_WITH_TIMEOUT(initialized.count(), 1, 10000);
    QVERIFY(initialized.at(0).at(0).toBool());
    QCOMPARE(m_sim->requestsFor(0x50), QList<QByteArray> { QByteArray::fromHex("00500101") });
    QCOMPARE(refused.count(), 1);
    QVERIFY(refused.at(0).at(0).toString().startsWith(QLatin1String("Controller::startLearnMode / ")));
    const QStringList outcome = messages.filter(QStringLiteral("Controller::initialize / secure include:"));
    QCOMPARE(outcome.size(), 1);
    QVERIFY(outcome.first().endsWith(QLatin1String("true")));
    QCOMPARE(m_controller->encryption().networkKey(), key);
    QCOMPARE(m_controller->mode(), Controller::Idle);
    // Once it is over, learn mode starts again.
    m_controller->startLearnMode();
    QTRY_COMPARE(m_controller->mode(), Controller::LearnReady);
    QCOMPARE(refused.count(), 1);
}

// The included side of S0 in the orders the public stacks allow besides the plain one: the
// including controller's SCHEME_GET arrives before the chip's learn-done callback, or our SCHEME_REPORT
// does not reach it and it asks again about a second later. Either way the key is handed over.
void TstController::includedSideRareOrders_data()
{
    QTest::addColumn<QString>("order");
    QTest::newRow("scheme get before learn done") << QStringLiteral("early");
    QTest::newRow("report not acknowledged, asked again") << QStringLiteral("unacknowledged");
    QTest::newRow("report acknowledged but not heard, asked again") << QStringLiteral("unheard");
}

void TstController::includedSideRareOrders()
{
    QFETCH(QString, order);
    StackTimings::current().secureInclusionWindow = 6000;
    QStringList messages;
    g_messages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    auto restore = qScopeGuard([previous]() {
        qInstallMessageHandler(previous);
        g_messages = nullptr;
    });
    QVERIFY(openAndInitialise());
    QSignalSpy initialized(m_controller, &Controller::initialized);
    QSignalSpy finished(m_controller, &Controller::secureInclusionFinished);
    m_controller->startLearnMode();
    QTRY_COMPARE(m_controller->mode(), Controller::LearnReady);
    const quint32 newHome = 0xFACE0043;
    const QByteArray key = QByteArray::fromHex("c0c1c2c3c4c5c6c7c8c9cacbcccdcecf");
    SimNode* primary = new SimNode(1, { 0x20, 0x98 });
    primary->basic = 0x02;
    primary->generic = 0x02;
    QSignalSpy done(primary, &SimNode::primaryInclusionDone);
    // The including controller asks again a second after a report it did not hear.
    auto askAgain = [primary]() {
        QTimer::singleShot(1000, primary, [primary]() { primary->sendPlain(QByteArray::fromHex("980400")); });
    };
    if (order == QLatin1String("early")) {
        m_sim->addNode(primary);
        m_sim->learnInto(newHome, 6, 0x00, [&]() { primary->runPrimaryInclusion(key); });
    } else {
        m_sim->learnInto(newHome, 6, 0x00);
        m_sim->addNode(primary);
        if (order == QLatin1String("unacknowledged")) {
            m_sim->failTransmissionsTo(1);
            auto once = std::make_shared<bool>(false);
            connect(
                m_sim, &ChipSimulator::requestReceived, primary, [this, askAgain, once](const QByteArray& r) {
                    if (*once || !r.startsWith(QByteArray::fromHex("0013010398050025")))
                        return;
                    *once = true;
                    // After the chip has reported this one as not acknowledged.
                    QTimer::singleShot(0, m_sim, [this]() { m_sim->failTransmissionsTo(1, false); });
                    askAgain();
                });
        } else {
            auto swallowed = std::make_shared<bool>(false);
            primary->handler = [swallowed, askAgain](const QByteArray& command, bool secure) {
                if (*swallowed || secure || command != QByteArray::fromHex("980500"))
                    return false;
                *swallowed = true;
                askAgain();
                return true;
            };
        }
        primary->runPrimaryInclusion(key);
    }
    QVERIFY(done.wait(8000));
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(initialized.count(), 1, 10000);
    QVERIFY(initialized.at(0).at(0).toBool());
    const QStringList outcome = messages.filter(QStringLiteral("Controller::initialize / secure include:"));
    QCOMPARE(outcome.size(), 1);
    QVERIFY(outcome.first().endsWith(QLatin1String("true")));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(m_controller->encryption().networkKey(), key);
    QCOMPARE(m_controller->nodeId(), quint8(6));
}

// Included by a controller that hands over no key: the initialisation goes on, and says so.
void TstController::noKeyHandedOver()
{
    StackTimings::current().secureInclusionWindow = 500;
    QVERIFY(openAndInitialise());
    QSignalSpy initialized(m_controller, &Controller::initialized);
    QSignalSpy finished(m_controller, &Controller::secureInclusionFinished);
    m_controller->startLearnMode();
    QTRY_COMPARE(m_controller->mode(), Controller::LearnReady);
    m_sim->learnInto(0xFACE0044, 7, 0x00);
    QTRY_COMPARE_WITH_TIMEOUT(initialized.count(), 1, 10000);
    QVERIFY(initialized.at(0).at(0).toBool());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
}

void TstController::resetInitialisesAgain()
{
    QVERIFY(openAndInitialise());
    QSignalSpy initialized(m_controller, &Controller::initialized);
    m_controller->reset();
    QVERIFY(initialized.wait(5000));
    QVERIFY(initialized.at(0).at(0).toBool());
    QCOMPARE(m_controller->homeId(), m_sim->resetHomeId);
    QCOMPARE(m_controller->mode(), Controller::Idle);
    QVERIFY(m_controller->nodes().isEmpty());
    QCOMPARE(m_sim->requestsFor(0x03).size(), 2); // the whole sequence again
}

void TstController::softReset()
{
    QVERIFY(openAndInitialise());
    QSignalSpy initialized(m_controller, &Controller::initialized);
    m_controller->softReset();
    QTRY_COMPARE(m_sim->requestsFor(0x08).size(), 1);
    QCOMPARE(m_sim->requestsFor(0x08).at(0), QByteArray::fromHex("000801"));
    QVERIFY(!initialized.wait(200));
    QCOMPARE(m_controller->mode(), Controller::Idle);
}

void TstController::closeEndsInModeZero()
{
    QVERIFY(openAndInitialise());
    QSignalSpy disconnected(m_controller, &Controller::disconnected);
    m_controller->closeTransport();
    QCOMPARE(m_controller->mode(), Controller::Disconnected);
    QCOMPARE(disconnected.count(), 1);
    QVERIFY(!m_controller->isConnected());
    // Nothing goes to the old port any more.
    m_controller->softReset();
    QVERIFY(!m_sim->pty().waitForBytes(m_sim->pty().received().size() + 1, 100));
}

void TstController::closeDuringInitialisation()
{
    m_sim->injectFault(0x07, ChipSimulator::Silent);
    QSignalSpy initialized(m_controller, &Controller::initialized);
    m_controller->openSerialPort(m_sim->portName());
    QTRY_COMPARE(m_sim->requestsFor(0x07).size(), 1);
    m_controller->closeTransport();
    QCOMPARE(m_controller->mode(), Controller::Disconnected);
    // The pending request ends with the close, and the sequence with it, once.
    QCOMPARE(initialized.count(), 1);
    QCOMPARE(initialized.at(0).at(0).toBool(), false);
    QVERIFY(!initialized.wait(1000));
    QCOMPARE(m_controller->mode(), Controller::Disconnected);
}

void TstController::reopenTheSamePort()
{
    QVERIFY(openAndInitialise());
    // Opening the same port again without closing it first: the old transport is closed
    // before the new one opens, so the port is free.
    QVERIFY(openAndInitialise());
    QVERIFY(m_controller->isConnected());
    m_controller->closeTransport();
    QVERIFY(openAndInitialise());
    QCOMPARE(m_sim->requestsFor(0x03).size(), 3);
}

void TstController::pendingEndsAtTheLoss_data()
{
    QTest::addColumn<bool>("secure");
    QTest::addColumn<int>("behind");
    QTest::newRow("command awaiting its reply") << false << 0;
    QTest::newRow("secure command awaiting its nonce") << true << 0;
    QTest::newRow("commands waiting behind one") << false << 2;
    QTest::newRow("secure commands waiting behind one") << true << 2;
}

// The stick is pulled while commands wait on it: each ends at the loss with a failure, long
// before its own time-out, and none of them reaches the chip that is put back.
void TstController::pendingEndsAtTheLoss()
{
    QFETCH(bool, secure);
    QFETCH(int, behind);
    StackTimings::current().nonceRequestTimeout = 20000;
    QVERIFY(openAndInitialise());
    QTRY_VERIFY_WITH_TIMEOUT(m_controller->node(2, 0) && !m_controller->commandQueue().current()
            && m_controller->commandQueue().pending() == 0,
        10000);
    m_sim->node(2)->stayQuiet(QByteArray::fromHex("2502"));
    m_sim->node(2)->stayQuiet(QByteArray::fromHex("9840"));
    QList<bool> outcomes;
    for (int i = 0; i <= behind; ++i) {
        CommandTransaction::Options o;
        o.timeout = 20000;
        o.tries = 1;
        o.nodeId = 2;
        o.data = QByteArray::fromHex("2502");
        o.secure = secure;
        o.replyCommandClass = 0x25;
        o.replyCommand = 0x03;
        o.callback = [&outcomes](bool ok, CommandPtr) {
            outcomes << ok;
            return true;
        };
        m_controller->commandQueue().queue(ICommandTransactionPtr(new CommandTransaction(o)));
    }
    const QByteArray first = QByteArray::fromHex(secure ? "9840" : "2502");
    QTRY_VERIFY(m_sim->commandsTo(2).contains(first));

    QSignalSpy lost(m_controller, &Controller::transportLost);
    delete m_sim;
    m_sim = nullptr;
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), behind + 1, 2000);
    QVERIFY(!outcomes.contains(true));

    m_sim = new ChipSimulator;
    m_sim->addNode(new SimNode(2, { 0x20, 0x25, 0x86 }));
    QVERIFY(openAndInitialise());
    QCOMPARE(m_sim->requests().value(0), QByteArray::fromHex("0003010201022098"));
    // The new session's node interview starts only after the initialisation.
    QCOMPARE(m_sim->commandsTo(2), QList<QByteArray>());
    QCOMPARE(outcomes.size(), behind + 1);
}

void TstController::nodeKeyExchangeEndsAtTheLoss_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("waiting for the scheme report") << QStringLiteral("scheme get");
    QTest::newRow("waiting for the key verify") << QStringLiteral("key set");
}

// The stick is pulled while we hand our key to a secure node: the exchange ends with the
// session, and once the stick is back the node gets the key at once, not after the old
// exchange's window, and its interview ends.
void TstController::nodeKeyExchangeEndsAtTheLoss()
{
    QFETCH(QString, step);
    StackTimings::current().secureInclusionWindow = 30000;
    auto* quiet = new SimNode(4, { 0x20, 0x86, 0x98 });
    if (step == QLatin1String("scheme get"))
        quiet->stayQuiet(QByteArray::fromHex("980400"));
    else
        quiet->handler
            = [](const QByteArray& command, bool) { return command.startsWith(QByteArray::fromHex("9806")); };
    m_sim->addNode(quiet);
    QVERIFY(openAndInitialise());
    const QByteArray awaited = QByteArray::fromHex(step == QLatin1String("scheme get") ? "980400" : "9806");
    QTRY_VERIFY_WITH_TIMEOUT(
        [&]() {
            for (const auto& received : quiet->received())
                if (received.first.startsWith(awaited))
                    return true;
            return false;
        }(),
        10000);

    QSignalSpy lost(m_controller, &Controller::transportLost);
    delete m_sim;
    m_sim = nullptr;
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);

    m_sim = new ChipSimulator;
    m_sim->addNode(new SimNode(2, { 0x20, 0x25, 0x86 }));
    auto* node = new SimNode(4, { 0x20, 0x86, 0x98 });
    // The switch it lists among its secure classes answers too.
    node->answer(QByteArray::fromHex("861325"), { QByteArray::fromHex("86142501") });
    node->answer(QByteArray::fromHex("2502"), { QByteArray::fromHex("250300") });
    m_sim->addNode(node);
    QVERIFY(openAndInitialise());
    QTRY_VERIFY_WITH_TIMEOUT(
        m_controller->node(4, 0) && m_controller->node(4, 0)->isSecurelyIncluded(), 10000);
    QCOMPARE(node->networkKey(), m_controller->encryption().networkKey());
    QTRY_VERIFY_WITH_TIMEOUT(m_controller->node(4, 0)->isInitialized(), 10000);
}

// A node answers the version question of one class only after it was given up on (and taken as
// version 1), with the answer to the next one: the late answer still tells that class's version,
// so its handler reads the node as the version allows.
void TstController::lateVersionReportIsKept()
{
    auto* node = new SimNode(7, { 0x20, 0x30, 0x31, 0x86 });
    node->stayQuiet(QByteArray::fromHex("861330"));
    node->answer(
        QByteArray::fromHex("861331"), { QByteArray::fromHex("86143002"), QByteArray::fromHex("86143101") });
    m_sim->addNode(node);
    QVERIFY(openAndInitialise());
    QTRY_VERIFY_WITH_TIMEOUT(m_controller->node(7, 0) && m_controller->node(7, 0)->versionInfoKnown(), 20000);
    QCOMPARE(m_controller->node(7, 0)->commandClassVersion(0x31), quint16(1));
    QCOMPARE(m_controller->node(7, 0)->commandClassVersion(0x30), quint16(2));
}

void TstController::learnModeEndsOnceAtTheLoss_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("joined");
    QTest::newRow("waiting for a controller")
        << QStringLiteral("waiting") << int(Controller::LearnNotIncluded) << false;
    QTest::newRow("between learn started and learn done")
        << QStringLiteral("started") << int(Controller::LearnFailed) << false;
    QTest::newRow("right after our scheme report")
        << QStringLiteral("scheme report") << int(Controller::LearnIncludedWithoutKey) << true;
    QTest::newRow("after the key arrived")
        << QStringLiteral("key") << int(Controller::LearnIncludedWithKey) << true;
}

// The stick is pulled at each step of a learn mode with S0: the learn mode ends at the loss with
// one outcome that tells the truth, and once the stick is back the key in use is the one of the
// network the chip is in.
void TstController::learnModeEndsOnceAtTheLoss()
{
    QFETCH(QString, step);
    QFETCH(int, outcome);
    QFETCH(bool, joined);
    StackTimings::current().secureInclusionWindow = 20000;
    StackTimings::current().nonceRequestTimeout = 20000;
    QVERIFY(openAndInitialise());
    const QByteArray oldKey = m_controller->encryption().networkKey();
    QSignalSpy finished(m_controller, &Controller::learnModeFinished);
    QVERIFY(m_controller->startLearnMode());
    QTRY_COMPARE(m_controller->mode(), Controller::LearnReady);
    const quint32 newHome = 0xFACE0051;
    const QByteArray key = QByteArray::fromHex("d0d1d2d3d4d5d6d7d8d9dadbdcdddedf");
    if (step == QLatin1String("started")) {
        m_sim->sendFrame(QByteArray::fromHex("0050010100"));
        QTRY_COMPARE(m_controller->mode(), Controller::Learning);
    } else if (step != QLatin1String("waiting")) {
        SimNode* primary = new SimNode(1, { 0x20, 0x98 });
        primary->basic = 0x02;
        primary->generic = 0x02;
        auto reached = std::make_shared<bool>(false);
        if (step == QLatin1String("scheme report")) {
            primary->handler = [reached](const QByteArray& command, bool secure) {
                if (secure || command != QByteArray::fromHex("980500"))
                    return false;
                *reached = true;
                return true; // heard, never answered
            };
        } else {
            // The host's first nonce get follows the key; it is never answered.
            primary->answersNonceGet = false;
            connect(m_sim, &ChipSimulator::requestReceived, m_controller, [reached](const QByteArray& r) {
                if (r.startsWith(QByteArray::fromHex("00130102984025")))
                    *reached = true;
            });
        }
        m_sim->learnInto(newHome, 6, 0x00);
        m_sim->addNode(primary);
        QTRY_COMPARE(m_controller->homeId(), newHome);
        primary->runPrimaryInclusion(key);
        QTRY_VERIFY(*reached);
    }
    QCOMPARE(finished.count(), 0);

    QSignalSpy lost(m_controller, &Controller::transportLost);
    delete m_sim;
    m_sim = nullptr;
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(int(finished.at(0).at(0).value<Controller::LearnOutcome>()), outcome);
    QVERIFY(!finished.at(0).at(1).toString().isEmpty());

    m_sim = new ChipSimulator;
    if (joined) {
        m_sim->homeId = newHome;
        m_sim->nodeId = 6;
        m_sim->capabilities = 0x00;
    }
    QVERIFY(openAndInitialise());
    QCOMPARE(m_controller->homeId(), m_sim->homeId);
    const QByteArray inUse = m_controller->encryption().networkKey();
    if (!joined)
        QCOMPARE(inUse, oldKey);
    else if (outcome == int(Controller::LearnIncludedWithKey))
        QCOMPARE(inUse, key);
    else
        QCOMPARE(inUse, QByteArray(16, '\0')); // a secondary whose network gave it no key
    // Nothing more is said about that learn mode, and a new one may start.
    QCOMPARE(finished.count(), 1);
    QVERIFY(m_controller->startLearnMode());
}

void TstController::slowSecureNodeHoldsOnlyItself_data()
{
    QTest::addColumn<bool>("repeatsNonce");
    QTest::newRow("repeats an old nonce") << true;
    QTest::newRow("never answers its nonce get") << false;
}

// A secure node that repeats an old nonce, or answers no nonce get at all, keeps its own command
// waiting: another node's command is answered meanwhile, and no frame is ever encrypted under a
// receiver nonce that has been used once.
void TstController::slowSecureNodeHoldsOnlyItself()
{
    QFETCH(bool, repeatsNonce);
    StackTimings::current().nonceRequestTimeout = 3000;
    SimNode* slow = new SimNode(3, { 0x20, 0x25, 0x86, 0x98 });
    // Its interview, under S0 once it has our key, ends before the test begins.
    slow->answer(QByteArray::fromHex("2502"), { QByteArray::fromHex("250300") });
    m_sim->addNode(slow);
    QVERIFY(openAndInitialise());
    slow->setNetworkKey(m_controller->encryption().networkKey());
    // The queue may stand empty for a moment while the key exchange goes on beside it: a node is
    // ready once its interview, the secure inclusion with it, is over.
    auto ready = [this](quint8 id) {
        const QSharedPointer<Node> node = m_controller->node(id, 0);
        return node && node->isInitialized();
    };
    QTRY_VERIFY_WITH_TIMEOUT(ready(3) && ready(2) && !m_controller->commandQueue().current()
            && m_controller->commandQueue().pending() == 0,
        20000);
    slow->repeatsNonce = repeatsNonce;
    slow->answersNonceGet = !repeatsNonce ? false : true;
    m_sim->clearRequests();

    auto command = [](quint8 node, bool secure, QList<QPair<quint8, bool>>* outcomes) {
        CommandTransaction::Options o;
        o.timeout = 6000;
        o.tries = 3;
        o.nodeId = node;
        o.data = QByteArray::fromHex("2002");
        o.secure = secure;
        o.replyCommandClass = 0x20;
        o.replyCommand = 0x03;
        o.callback = [outcomes, node](bool ok, CommandPtr) {
            *outcomes << qMakePair(node, ok);
            return true;
        };
        return ICommandTransactionPtr(new CommandTransaction(o));
    };
    QList<QPair<quint8, bool>> outcomes;
    if (repeatsNonce) {
        // One command goes through under the nonce, which the node then keeps repeating.
        m_controller->commandQueue().queue(command(3, true, &outcomes));
        // It does go through: a loaded machine may take its time over the nonce exchange.
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 30000);
        QCOMPARE(outcomes.at(0), qMakePair(quint8(3), true));
        outcomes.clear();
    }
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3; ++i)
        m_controller->commandQueue().queue(command(3, true, &outcomes));
    m_controller->commandQueue().queue(command(2, false, &outcomes));
    // Far below one secure wait (6 s), let alone three tries of three commands.
    QTRY_VERIFY_WITH_TIMEOUT(outcomes.contains(qMakePair(quint8(2), true)), 3000);
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    if (repeatsNonce) {
        // Each command to the node fails once its nonce requests have met only the used nonce.
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 4, 20000);
        QCOMPARE(outcomes.count(qMakePair(quint8(3), false)), 3);
        const char id = slow->repeatedNonce().at(0);
        int underRepeated = 0;
        for (const QByteArray& frame : m_sim->commandsTo(3))
            if (frame.startsWith(char(0x98)) && frame.size() > 10 && quint8(frame.at(1)) == 0x81
                && frame.at(frame.size() - 9) == id)
                ++underRepeated;
        QCOMPARE(underRepeated, 1); // the first command's, never again
    }
}

void TstController::inclusionSteps_data()
{
    QTest::addColumn<bool>("add");
    QTest::addColumn<bool>("shortReports");
    QTest::addColumn<QString>("course");
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<int>("node"); // the node named by the outcome
    const int ready = Controller::StepReady, found = Controller::StepNodeFound,
              adding = Controller::StepAdding, protocol = Controller::StepProtocolDone,
              done = Controller::StepDone, failed = Controller::StepFailed,
              timedOut = Controller::StepTimedOut, stopped = Controller::StepStopped;
    for (bool shortReports : { false, true }) {
        const QString form = shortReports ? QStringLiteral("short reports") : QStringLiteral("full reports");
        QTest::addRow("inclusion, %s", qPrintable(form))
            << true << shortReports << QStringLiteral("node")
            << QList<int> { ready, found, adding, protocol, done } << 4;
        QTest::addRow("inclusion fails, %s", qPrintable(form))
            << true << shortReports << QStringLiteral("fail") << QList<int> { ready, failed } << 0;
        QTest::addRow("exclusion, %s", qPrintable(form)) << false << shortReports << QStringLiteral("node")
                                                         << QList<int> { ready, found, adding, done } << 2;
        QTest::addRow("exclusion fails, %s", qPrintable(form))
            << false << shortReports << QStringLiteral("fail") << QList<int> { ready, failed } << 0;
    }
    QTest::newRow("inclusion times out")
        << true << true << QStringLiteral("wait") << QList<int> { ready, timedOut } << 0;
    QTest::newRow("inclusion stopped")
        << true << true << QStringLiteral("stop") << QList<int> { ready, stopped } << 0;
    QTest::newRow("exclusion stopped")
        << false << false << QStringLiteral("stop") << QList<int> { ready, stopped } << 0;
}

// Every status report of an inclusion or exclusion is taken, with or without the bytes that
// follow its status, each step is told in order, and each one started ends with one outcome.
void TstController::inclusionSteps()
{
    QFETCH(bool, add);
    QFETCH(bool, shortReports);
    QFETCH(QString, course);
    QFETCH(QList<int>, steps);
    QFETCH(int, node);
    StackTimings::current().modeLimit = course == QLatin1String("wait") ? 300 : 60000;
    StackTimings::current().modeStopLimit = 300;
    m_sim->shortStatusReports = shortReports;
    QVERIFY(openAndInitialise());
    QSignalSpy told(m_controller, &Controller::networkStep);
    auto seen = [&told]() {
        QList<int> out;
        for (const QList<QVariant>& args : qAsConst(told))
            out << int(args.at(1).value<Controller::NetworkStep>());
        return out;
    };
    if (add)
        QVERIFY(m_controller->addNode(false, false));
    else
        m_controller->removeNode(false, false);
    QTRY_COMPARE(seen(), QList<int> { int(Controller::StepReady) });
    QCOMPARE(m_controller->mode(), add ? Controller::AddReady : Controller::RemoveReady);
    const quint8 function = add ? 0x4A : 0x4B;
    if (course == QLatin1String("node")) {
        if (add)
            m_sim->includeNode(new SimNode(4, { 0x20, 0x25 }));
        else
            m_sim->excludeNode(2);
    } else if (course == QLatin1String("fail")) {
        QByteArray failed = QByteArray::fromHex("00000107");
        failed[1] = char(function);
        if (!shortReports)
            failed += QByteArray::fromHex("0000");
        m_sim->sendFrame(failed);
    } else if (course == QLatin1String("stop")) {
        m_controller->stopAddNode();
    }
    QTRY_COMPARE_WITH_TIMEOUT(seen(), steps, 5000);
    QCOMPARE(told.last().at(0).toBool(), add);
    QCOMPARE(int(told.last().at(2).value<quint8>()), node);
    QTRY_COMPARE(m_controller->mode(), Controller::Idle);
    if (add && node)
        QTRY_VERIFY(m_controller->node(quint8(node), 0));
    // Nothing more: the outcome was the last word.
    QVERIFY(!told.wait(500));
    QCOMPARE(seen(), steps);
}

void TstController::basicGetIsAnswered()
{
    QVERIFY(openAndInitialise());
    m_sim->addNode(new SimNode(5, { 0x20 }));
    m_sim->sendApplicationCommand(5, QByteArray::fromHex("2002"));
    QTRY_COMPARE(m_sim->commandsTo(5).size(), 1);
    QCOMPARE(m_sim->commandsTo(5).at(0), QByteArray::fromHex("200300"));
    m_sim->sendApplicationCommand(2, QByteArray::fromHex("2001ff"));
    QTRY_COMPARE(m_controller->basicValue(), quint8(0xFF));
    m_sim->sendApplicationCommand(5, QByteArray::fromHex("2002"));
    QTRY_COMPARE(m_sim->commandsTo(5).size(), 2);
    QCOMPARE(m_sim->commandsTo(5).at(1), QByteArray::fromHex("2003ff"));
}

void TstController::securityCommandsSupportedGet_data()
{
    QTest::addColumn<bool>("secure");
    QTest::newRow("encrypted: answered") << true;
    QTest::newRow("plain: refused") << false;
}

void TstController::securityCommandsSupportedGet()
{
    QFETCH(bool, secure);
    QVERIFY(openAndInitialise());
    SimNode* node = new SimNode(5, { 0x20, 0x98 });
    m_sim->addNode(node);
    node->setNetworkKey(m_controller->encryption().networkKey());
    QSignalSpy received(node, &SimNode::commandReceived);
    if (secure)
        node->sendSecure(QByteArray::fromHex("9802"));
    else
        node->sendPlain(QByteArray::fromHex("9802"));
    if (secure) {
        QTRY_VERIFY(!received.isEmpty()
            && received.last().at(0).toByteArray().startsWith(QByteArray::fromHex("9803")));
        QCOMPARE(received.last().at(0).toByteArray(), QByteArray::fromHex("98030020"));
        QVERIFY(received.last().at(1).toBool());
    } else {
        QVERIFY(!received.wait(300));
    }
}

void TstController::switchAll()
{
    QVERIFY(openAndInitialise());
    m_controller->switchAllOn();
    QTRY_COMPARE(m_sim->commandsTo(0xFF).size(), 1);
    QCOMPARE(m_sim->commandsTo(0xFF).at(0), QByteArray::fromHex("2704"));
    m_controller->switchAllOff();
    QTRY_COMPARE(m_sim->commandsTo(0xFF).size(), 2);
    QCOMPARE(m_sim->commandsTo(0xFF).at(1), QByteArray::fromHex("2705"));
}

void TstController::genericDeviceClassName()
{
    QCOMPARE(Controller::genericDeviceClassName(0x10), QStringLiteral("Binary Switch"));
    QCOMPARE(Controller::genericDeviceClassName(0xA1), QStringLiteral("Alarm Sensor"));
    QCOMPARE(Controller::genericDeviceClassName(0x05), QStringLiteral("Unknown 5"));
}

QTEST_GUILESS_MAIN(TstController)
#include "tst_controller.moc"
