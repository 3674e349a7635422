// Seeded random fault runs of the Z-Wave stack: from a seed, the chip simulator and its nodes
// play a session (initialisation, interview, commands to a plain and a secure node, inclusion,
// learn mode with S0) while faults are injected at random steps: the stick pulled and put back
// (the same network or another one), NAK, CAN, bad checksums and silence from the chip, stale and
// unanswered nonces, and late callbacks. The controller is the one of the plug-in's component, on
// a port name that stays while the stick behind it changes, with devices and controls on every
// node, so that the run also shows whether they follow the node objects of each initialisation.
// After each run the invariants are checked. A few seeds run by default; ZANDOR_FAULT_SEEDS=N runs
// seeds 1..N (ZANDOR_FAULT_SEED_FIRST moves the start).

#include "backendhost.h"
#include "chipsimulator.h"
#include "meshlinkcomponent.h"
#include "meshlinkcomponentmanager.h"
#include "meshlinkcontrol.h"
#include "meshlinkdevice.h"
#include "simnode.h"

#include "meshlink/controller.h"
#include "meshlink/stacktimings.h"
#include "meshlink/transaction/commandtransaction.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace Meshlink;

namespace
{

// How long a plain node's command may take at most, whatever another node does: its own tries
// (time-out, one chip transmission and the pause each) and a margin for a loaded machine.
constexpr int PlainCommandBoundMs = 3 * (300 + 300 + 100) + 3000;
constexpr quint64 PluginId = 702;
// Beside the plain node 2 and the secure node 3: a door lock that reports what happens at the door,
// and a node with every other kind of value a control shows. Out of the range the inclusions take.
constexpr quint8 LockNode = 40;
constexpr quint8 SensorNode = 41;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// The controls of the component, by internal id, and the report of their node that changes each
// one's value after a reconnect, with the text the control then shows. A meter takes no reports
// but the answers to its reads: its control shows the answer read after the reconnect.
struct ControlCase {
    const char* control;
    const char* report;
    const char* text;
};
const ControlCase controlCases[] = {
    { "2-0-32", "200317", "23" },
    { "3-0-32", "20032a", "42" },
    { "40-0-98", "62030000000000", "0" },
    { "41-0-32", "200305", "5" },
    { "41-0-37", "2503ff", "1" },
    { "41-0-38", "260332", "50" },
    { "41-0-48", "3003ff0c", "Motion = 255\n" },
    { "41-0-49-1", "3105012200d7", "21.5" },
    { "41-0-50-0", "", "20" },
    { "41-0-64", "400303", "3" },
    { "41-0-66", "420301", "Heating" },
    { "41-0-67-1", "4303012200d7", "21.5" },
    { "41-0-68", "440302", "2" },
    { "41-0-69", "450301", "Running / Running Low" },
    { "41-0-128", "800350", "80%" },
};

// Version answers of a node: every class it lists at version 1 but those named.
void answerVersions(SimNode* node, const QHash<quint8, quint8>& versions)
{
    for (quint16 cls : node->classes()) {
        const quint8 c = quint8(cls);
        node->answer(hex("8613") + char(c), { hex("8614") + char(c) + char(versions.value(c, 1)) });
    }
}

SimNode* lockNode()
{
    auto* node = new SimNode(LockNode, { 0x62, 0x71, 0x72, 0x86 });
    answerVersions(node, {});
    node->answer(hex("7204"), { hex("7205012900030004") });
    node->answer(hex("6202"), { hex("6203ff00000000") });
    return node;
}

SimNode* sensorNode()
{
    auto* node = new SimNode(
        SensorNode, { 0x20, 0x25, 0x26, 0x30, 0x31, 0x32, 0x40, 0x42, 0x43, 0x44, 0x45, 0x80, 0x86 });
    answerVersions(node, { { 0x30, 2 } });
    const QList<QPair<const char*, const char*>> script {
        { "2002", "200300" },
        { "2502", "250300" },
        { "2602", "260300" },
        { "3001", "30040010" },
        { "300200", "3003000c" },
        { "30020c", "3003000c" },
        { "3104", "3105012200c8" },
        { "3201", "3202012200c8" },
        { "4002", "400301" },
        { "4004", "400506" },
        { "4304", "430502" },
        { "4404", "440506" },
        { "4202", "420300" },
        { "4302", "4303010100" },
        { "4402", "440301" },
        { "4502", "450300" },
        { "8002", "800364" },
    };
    for (const auto& line : script)
        node->answer(hex(line.first), { hex(line.second) });
    return node;
}

struct Sent {
    quint8 node = 0;
    int outcomes = 0;
    qint64 queuedAt = 0;
    qint64 endedAt = 0;
    bool crossedLoss = false; // a loss or a chip fault fell into its time
};

class Session
{
public:
    explicit Session(quint32 seed)
        : m_rng(seed)
    {
        StackTimings& t = StackTimings::current();
        t = StackTimings();
        t.connectDelay = 20;
        t.miscTimeout = 200;
        t.miscRetryDelay = 20;
        t.sendDataTimeout = 300;
        t.nodeInfoTimeout = 300;
        t.nodeInfoRetryDelay = 20;
        t.commandTimeout = 300;
        // A secure node's own reads wait like the others, shortened alike: at six seconds a try,
        // one interview of a node that cannot read us (it kept an old network's key) outlasts the
        // settling of a run.
        t.secureCommandTimeout = 600;
        t.secureShortTimeout = 300;
        t.secureInclusionWindow = 1500;
        t.nonceRequestTimeout = 400;
        t.modeLimit = 1500;
        t.modeStopLimit = 300;
        t.reopenDelay = 100;
        t.reopenMaxDelay = 800;
        m_clock.start();
        m_port = m_portFolder.filePath(QStringLiteral("zstick"));
        m_collection.reset(new MeshlinkDeviceCollection(&m_host, nullptr, PluginId));
        m_collection->loadComponents({ describe() });
        m_component = qobject_cast<MeshlinkComponent*>(m_collection->findComponent(1));
        m_controller = m_component ? m_component->controller() : nullptr;
        if (!m_controller)
            return;
        QObject::connect(m_controller, &Controller::learnModeFinished, [this]() { ++m_learnEnded; });
        QObject::connect(
            m_controller, &Controller::networkStep, [this](bool, Controller::NetworkStep step, quint8) {
                if (step >= Controller::StepDone)
                    ++m_addRemoveEnded;
            });
        QObject::connect(m_collection.get(), &Nortavex::DeviceCollection::hardwareValueChanged,
            [this](quint64 control, const QString& value, const QString&) {
                m_values << qMakePair(control, value);
            });
    }

    ~Session()
    {
        if (m_collection)
            m_collection->stop();
        m_collection.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_sim.reset();
        StackTimings::current() = StackTimings();
    }

    QString run()
    {
        if (!m_controller)
            return QStringLiteral("the collection made no Z-Wave component");
        plugIn(0xC0DE0001);
        const int steps = 6 + int(m_rng.bounded(6));
        for (int i = 0; i < steps; ++i) {
            step(int(m_rng.bounded(9)));
            QTest::qWait(int(m_rng.bounded(150)));
        }
        return settleAndCheck();
    }

private:
    void note(const QString& text) { m_log << QStringLiteral("%1 %2").arg(m_clock.elapsed()).arg(text); }

    // The component as the device manager holds it: devices for every node, a control for every
    // value kind, ids in the order of the table.
    Nortavex::ComponentPtr describe() const
    {
        Nortavex::ComponentPtr component(new Nortavex::Component);
        component->setId(1);
        component->setName(QStringLiteral("Z-Wave"));
        component->setPluginId(PluginId);
        component->setConfig(QStringLiteral("{\"serial\": \"%1\"}").arg(m_port));
        QHash<QString, Nortavex::Device*> devices;
        quint64 next = 10;
        for (const ControlCase& c : controlCases) {
            const QString id = QString::fromLatin1(c.control);
            const QString deviceId = id.section(QLatin1Char('-'), 0, 1);
            if (!devices.contains(deviceId)) {
                auto* device = new Nortavex::Device(component.data());
                device->setId(next++);
                device->setComponentId(1);
                device->setInternalId(deviceId);
                devices.insert(deviceId, device);
            }
            auto* control = new Nortavex::Control(devices.value(deviceId));
            control->setId(next++);
            control->setDeviceId(devices.value(deviceId)->id());
            control->setInternalId(id);
        }
        return component;
    }

    // A new stick behind the port name: the component finds it by itself, as it would a real one.
    void plugIn(quint32 homeId)
    {
        m_sim.reset(new ChipSimulator);
        m_sim->homeId = homeId;
        m_sim->shortStatusReports = m_rng.bounded(2) == 1;
        m_sim->addNode(new SimNode(2, { 0x20, 0x86 }));
        m_secure = new SimNode(3, { 0x20, 0x86, 0x98 });
        // Its switch is listed among the classes it takes only under S0.
        m_secure->answer(hex("861325"), { hex("86142501") });
        m_secure->answer(hex("2502"), { hex("250300") });
        m_sim->addNode(m_secure);
        m_sim->addNode(lockNode());
        m_sim->addNode(sensorNode());
        note(QStringLiteral("plug in %1").arg(homeId, 0, 16));
        QSignalSpy initialized(m_controller, &Controller::initialized);
        m_valuesAtPlugIn = m_values.size();
        QFile::remove(m_port);
        if (!QFile::link(m_sim->portName(), m_port))
            note(QStringLiteral("the port name could not be made"));
        if (!m_started) {
            m_started = true;
            m_collection->start();
        }
        const bool ok = QTest::qWaitFor(
            [&initialized]() {
                for (const QList<QVariant>& args : initialized)
                    if (args.at(0).toBool())
                        return true;
                return false;
            },
            15000);
        if (!ok)
            note(QStringLiteral("not initialised"));
        m_secure->setNetworkKey(m_controller->encryption().networkKey());
    }

    void pull()
    {
        note(QStringLiteral("pull"));
        for (Sent* s : m_open)
            s->crossedLoss = true;
        QSignalSpy lost(m_controller, &Controller::transportLost);
        m_reuses += m_secure->nonceReuses();
        m_sim.reset();
        m_secure = nullptr;
        QFile::remove(m_port);
        lost.wait(3000);
    }

    void command(quint8 node, bool secure)
    {
        auto sent = std::make_shared<Sent>();
        sent->node = node;
        sent->queuedAt = m_clock.elapsed();
        m_sent << sent;
        m_open << sent.get();
        CommandTransaction::Options o;
        o.timeout = 300;
        o.tries = 3;
        o.nodeId = node;
        o.data = QByteArray::fromHex("2002");
        o.secure = secure;
        o.replyCommandClass = 0x20;
        o.replyCommand = 0x03;
        o.callback = [this, sent](bool, CommandPtr) {
            ++sent->outcomes;
            sent->endedAt = m_clock.elapsed();
            m_open.removeAll(sent.get());
            return true;
        };
        note(QStringLiteral("command to %1%2").arg(node).arg(secure ? QStringLiteral(" secure") : QString()));
        m_controller->commandQueue().queue(ICommandTransactionPtr(new CommandTransaction(o)));
    }

    void step(int kind)
    {
        switch (kind) {
        case 0:
        case 1:
            command(2, false);
            break;
        case 2:
            command(3, true);
            break;
        case 3: {
            const ChipSimulator::Fault faults[] = { ChipSimulator::Drop, ChipSimulator::Nak,
                ChipSimulator::Can, ChipSimulator::CorruptAnswer, ChipSimulator::Silent };
            const auto fault = faults[m_rng.bounded(5)];
            note(QStringLiteral("chip fault %1").arg(int(fault)));
            for (Sent* s : m_open)
                s->crossedLoss = true;
            m_sim->injectFault(0x13, fault, 1 + int(m_rng.bounded(3)));
            break;
        }
        case 4:
            m_secure->repeatsNonce = m_rng.bounded(2) == 1;
            m_secure->answersNonceGet = m_rng.bounded(3) != 0;
            note(QStringLiteral("nonces: repeats %1 answers %2")
                     .arg(m_secure->repeatsNonce)
                     .arg(m_secure->answersNonceGet));
            break;
        case 5: {
            const bool otherNetwork = m_rng.bounded(3) == 0;
            pull();
            QTest::qWait(int(m_rng.bounded(300)));
            if (otherNetwork)
                m_homeIdNow = 0xC0DE0100 + m_rng.bounded(200);
            plugIn(m_homeIdNow);
            break;
        }
        case 6:
            learn();
            break;
        case 7:
            include();
            break;
        case 8: {
            // Callbacks nobody waits for: a transmission result and an inclusion status.
            note(QStringLiteral("late callbacks"));
            m_sim->sendFrame(QByteArray::fromHex("0013") + char(m_rng.bounded(256)) + char(0));
            m_sim->sendFrame(QByteArray::fromHex("004a0106"));
            break;
        }
        default:
            break;
        }
    }

    void learn()
    {
        if (m_controller->mode() != Controller::Idle)
            return;
        if (!m_controller->startLearnMode())
            return;
        ++m_learnStarted;
        const int course = int(m_rng.bounded(5));
        note(QStringLiteral("learn mode, course %1").arg(course));
        if (!QTest::qWaitFor([this]() { return m_controller->mode() == Controller::LearnReady; }, 2000))
            return; // refused or lost: its outcome is owed all the same
        switch (course) {
        case 0:
        case 1: {
            const quint32 home = 0xFACE0000 + m_rng.bounded(100);
            m_homeIdNow = home;
            auto* primary = new SimNode(1, { 0x20, 0x98 });
            primary->basic = 0x02;
            primary->generic = 0x02;
            m_sim->learnInto(home, quint8(10 + m_rng.bounded(20)), 0x00);
            m_sim->addNode(primary);
            if (course == 0)
                primary->runPrimaryInclusion(QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"));
            if (m_rng.bounded(3) == 0) {
                QTest::qWait(int(m_rng.bounded(400)));
                pull();
                plugIn(home);
            }
            break;
        }
        case 2:
            m_controller->stopLearnMode();
            break;
        case 3:
            break; // nobody comes: its limit ends it
        case 4:
            m_sim->sendFrame(QByteArray::fromHex("0050010100")); // started, then the stick goes
            pull();
            plugIn(m_homeIdNow);
            break;
        }
    }

    void include()
    {
        if (m_controller->mode() != Controller::Idle || !m_controller->isRealPrimary())
            return;
        const bool add = m_rng.bounded(3) != 0;
        if (add) {
            if (!m_controller->addNode(false, false))
                return;
        } else
            m_controller->removeNode(false, false);
        ++m_addRemoveStarted;
        const int course = int(m_rng.bounded(4));
        note(QStringLiteral("%1, course %2")
                 .arg(add ? QStringLiteral("inclusion") : QStringLiteral("exclusion"))
                 .arg(course));
        if (!QTest::qWaitFor([this]() { return m_sim->inAddMode() || m_sim->inRemoveMode(); }, 2000))
            return;
        switch (course) {
        case 0:
            if (add)
                m_sim->includeNode(new SimNode(quint8(4 + m_rng.bounded(20)), { 0x20 }));
            else if (m_sim->node(2))
                m_sim->excludeNode(2);
            break;
        case 1:
            m_controller->stopAddNode();
            break;
        case 2:
            break; // its limit
        case 3:
            pull();
            plugIn(m_homeIdNow);
            break;
        }
    }

    // After a reconnect every device and control is bound to the node object of this
    // initialisation, and a report of each kind reaches its control, a lock report the host.
    void checkBindings(QStringList& faults)
    {
        const bool interviewed = QTest::qWaitFor(
            [this]() {
                for (quint8 id : { quint8(2), quint8(3), LockNode, SensorNode }) {
                    const NodePtr node = m_controller->node(id, 0);
                    if (!node || !node->isInitialized())
                        return false;
                }
                // The first reads of the handlers are answered too: a report must not meet a
                // read of the same value on its way.
                return m_controller->commandQueue().pending() == 0
                    && m_controller->commandQueue().running() == 0;
            },
            20000);
        if (!interviewed) {
            QStringList open;
            for (quint8 id : { quint8(2), quint8(3), LockNode, SensorNode }) {
                const NodePtr node = m_controller->node(id, 0);
                if (!node || !node->isInitialized())
                    open << QString::number(id) + (node ? QString() : QStringLiteral(" (no node)"));
            }
            faults << QStringLiteral("node %1 not interviewed after the reconnect")
                          .arg(open.join(QStringLiteral(", ")));
            return;
        }
        for (MeshlinkDevice* device : m_component->findChildren<MeshlinkDevice*>()) {
            const NodePtr node = m_controller->node(quint8(device->nodeId()), quint8(device->endPointId()));
            if (!node || device->boundNode() != node)
                faults << QStringLiteral("device %1 is not bound to the node of this session")
                              .arg(device->internalId());
        }
        for (const ControlCase& c : controlCases) {
            auto* control = qobject_cast<MeshlinkControl*>(findControl(c.control));
            if (!control) {
                faults << QStringLiteral("control %1 missing").arg(QLatin1String(c.control));
                continue;
            }
            const NodePtr node = m_controller->node(quint8(control->nodeId()), quint8(control->endPointId()));
            const auto handler
                = node ? node->handler(quint16(control->commandClass())) : ICommandClassHandlerPtr();
            if (!node || control->boundNode() != node || !handler || control->boundHandler() != handler) {
                faults << QStringLiteral("control %1 is not bound to the node of this session")
                              .arg(QLatin1String(c.control));
                continue;
            }
            const int from = *c.report ? m_values.size() : m_valuesAtPlugIn;
            const QString text = QString::fromLatin1(c.text);
            SimNode* sender = m_sim->node(quint8(control->nodeId()));
            if (*c.report && sender == m_secure)
                sender->sendSecure(hex(c.report));
            else if (*c.report)
                sender->sendPlain(hex(c.report));
            const quint64 id = control->id();
            if (!QTest::qWaitFor(
                    [this, from, id, &text]() {
                        for (int i = from; i < m_values.size(); ++i)
                            if (m_values.at(i).first == id && m_values.at(i).second == text)
                                return true;
                        return false;
                    },
                    5000))
                faults << QStringLiteral("the report %1 did not reach control %2 after the reconnect")
                              .arg(QLatin1String(c.report), QLatin1String(c.control));
        }
        const int eventsBefore = m_host.events().size();
        m_sim->node(LockNode)->sendPlain(hex("71051303"));
        const QString unlock = QStringLiteral("Keypad Unlock %1 3").arg(LockNode);
        if (!QTest::qWaitFor(
                [this, eventsBefore, &unlock]() {
                    const auto events = m_host.events();
                    for (int i = eventsBefore; i < events.size(); ++i)
                        if (events.at(i).eventString() == unlock)
                            return true;
                    return false;
                },
                5000))
            faults << QStringLiteral("the keypad unlock raised no event after the reconnect");
    }

    Nortavex::Control* findControl(const char* internalId) const
    {
        for (Nortavex::Device* device : m_component->findDevices(QString()))
            for (Nortavex::Control* control : device->controls())
                if (control->internalId() == QLatin1String(internalId))
                    return control;
        return nullptr;
    }

    QString settleAndCheck()
    {
        // Everything started ends by its own bounds.
        QTest::qWaitFor(
            [this]() {
                bool open = m_learnEnded < m_learnStarted || m_addRemoveEnded < m_addRemoveStarted;
                for (const auto& s : qAsConst(m_sent))
                    open = open || s->outcomes == 0;
                return !open;
            },
            30000);
        QTest::qWait(300); // room for a second outcome that must not come
        if (m_secure)
            m_reuses += m_secure->nonceReuses();
        QStringList faults;
        // A node's commands run one after the other: each is timed from when its node was free.
        QHash<quint8, qint64> nodeFree;
        for (const auto& s : qAsConst(m_sent)) {
            const qint64 start = qMax(s->queuedAt, nodeFree.value(s->node, 0));
            if (s->outcomes == 1)
                nodeFree.insert(s->node, qMax(nodeFree.value(s->node, 0), s->endedAt));
            if (s->outcomes != 1)
                faults << QStringLiteral("a command to node %1 queued at %2 ms ended %3 times")
                              .arg(s->node)
                              .arg(s->queuedAt)
                              .arg(s->outcomes);
            else if (s->node == 2 && !s->crossedLoss && s->endedAt - start > PlainCommandBoundMs)
                faults << QStringLiteral(
                    "a command to node 2 queued at %1 ms took %2 ms once its node was free")
                              .arg(s->queuedAt)
                              .arg(s->endedAt - start);
        }
        if (m_learnEnded != m_learnStarted)
            faults << QStringLiteral("%1 learn modes started, %2 outcomes")
                          .arg(m_learnStarted)
                          .arg(m_learnEnded);
        if (m_addRemoveEnded != m_addRemoveStarted)
            faults << QStringLiteral("%1 inclusions or exclusions started, %2 outcomes")
                          .arg(m_addRemoveStarted)
                          .arg(m_addRemoveEnded);
        if (m_reuses != 0)
            faults << QStringLiteral("%1 frames under a receiver nonce used before").arg(m_reuses);
        // Controls and events follow the nodes: pulled and put back once more, in the network
        // the chip is in now.
        pull();
        plugIn(m_homeIdNow);
        checkBindings(faults);
        if (faults.isEmpty())
            return QString();
        return faults.join(QStringLiteral("; ")) + QStringLiteral("\n  steps: ")
            + m_log.join(QStringLiteral(", "));
    }

    QRandomGenerator m_rng;
    QElapsedTimer m_clock;
    QTemporaryDir m_portFolder;
    QString m_port;
    ZandorTest::BackEndHost m_host;
    std::unique_ptr<MeshlinkDeviceCollection> m_collection;
    MeshlinkComponent* m_component = nullptr;
    Controller* m_controller = nullptr;
    bool m_started = false;
    QList<QPair<quint64, QString>> m_values;
    int m_valuesAtPlugIn = 0;
    std::unique_ptr<ChipSimulator> m_sim;
    SimNode* m_secure = nullptr;
    quint32 m_homeIdNow = 0xC0DE0001;
    QList<std::shared_ptr<Sent>> m_sent;
    QList<Sent*> m_open;
    int m_learnStarted = 0;
    int m_learnEnded = 0;
    int m_addRemoveStarted = 0;
    int m_addRemoveEnded = 0;
    int m_reuses = 0;
    QStringList m_log;
};

} // namespace

class TstFaultRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void seeds_data();
    void seeds();
};

void TstFaultRun::seeds_data()
{
    QTest::addColumn<quint32>("seed");
    const int count = qEnvironmentVariableIntValue("ZANDOR_FAULT_SEEDS");
    const quint32 first = qEnvironmentVariableIsSet("ZANDOR_FAULT_SEED_FIRST")
        ? quint32(qEnvironmentVariableIntValue("ZANDOR_FAULT_SEED_FIRST"))
        : 1;
    const QList<quint32> fixed { 1, 7, 42 };
    const int rows = count > 0 ? count : fixed.size();
    for (int i = 0; i < rows; ++i) {
        const quint32 seed = count > 0 ? first + quint32(i) : fixed.at(i);
        QTest::addRow("seed %u", seed) << seed;
    }
}

void TstFaultRun::seeds()
{
    QFETCH(quint32, seed);
    Session session(seed);
    const QString fault = session.run();
    QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(fault)));
}

QTEST_GUILESS_MAIN(TstFaultRun)
#include "tst_faultrun.moc"
