// Seeded random fault runs of the Z-Wave stack: from a seed, the chip simulator and its nodes
// play a session (initialisation, interview, commands to a plain and a secure node, inclusion,
// learn mode with S0) while faults are injected at random steps: the stick pulled and put back
// (the same network or another one), NAK, CAN, bad checksums and silence from the chip, stale and
// unanswered nonces, and late callbacks. After each run the invariants are checked. A few seeds
// run by default; ZANDOR_FAULT_SEEDS=N runs seeds 1..N (ZANDOR_FAULT_SEED_FIRST moves the start).

#include "chipsimulator.h"
#include "memorystorage.h"
#include "meshlink/controller.h"
#include "meshlink/filesecretstore.h"
#include "meshlink/stacktimings.h"
#include "meshlink/transaction/commandtransaction.h"
#include "simnode.h"

#include <QElapsedTimer>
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
        t.secureInclusionWindow = 1500;
        t.nonceRequestTimeout = 400;
        t.modeLimit = 1500;
        t.modeStopLimit = 300;
        m_clock.start();
        m_controller.reset(new Controller(&m_storage));
        m_controller->encryption().setSecretStore(QSharedPointer<FileSecretStore>::create(m_secrets.path()));
        QObject::connect(m_controller.get(), &Controller::learnModeFinished, [this]() { ++m_learnEnded; });
        QObject::connect(
            m_controller.get(), &Controller::networkStep, [this](bool, Controller::NetworkStep step, quint8) {
                if (step >= Controller::StepDone)
                    ++m_addRemoveEnded;
            });
    }

    ~Session()
    {
        m_controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_sim.reset();
        StackTimings::current() = StackTimings();
    }

    QString run()
    {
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

    void plugIn(quint32 homeId)
    {
        m_sim.reset(new ChipSimulator);
        m_sim->homeId = homeId;
        m_sim->shortStatusReports = m_rng.bounded(2) == 1;
        m_sim->addNode(new SimNode(2, { 0x20, 0x86 }));
        m_secure = new SimNode(3, { 0x20, 0x86, 0x98 });
        m_sim->addNode(m_secure);
        note(QStringLiteral("plug in %1").arg(homeId, 0, 16));
        for (int attempt = 0; attempt < 3; ++attempt) {
            QSignalSpy initialized(m_controller.get(), &Controller::initialized);
            m_controller->openSerialPort(m_sim->portName());
            if (initialized.wait(5000) && initialized.last().at(0).toBool())
                break;
        }
        m_secure->setNetworkKey(m_controller->encryption().networkKey());
    }

    void pull()
    {
        note(QStringLiteral("pull"));
        for (Sent* s : m_open)
            s->crossedLoss = true;
        QSignalSpy lost(m_controller.get(), &Controller::transportLost);
        m_reuses += m_secure->nonceReuses();
        m_sim.reset();
        m_secure = nullptr;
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
        if (faults.isEmpty())
            return QString();
        return faults.join(QStringLiteral("; ")) + QStringLiteral("\n  steps: ")
            + m_log.join(QStringLiteral(", "));
    }

    QRandomGenerator m_rng;
    QElapsedTimer m_clock;
    MemoryStorage m_storage;
    QTemporaryDir m_secrets;
    std::unique_ptr<Controller> m_controller;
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
