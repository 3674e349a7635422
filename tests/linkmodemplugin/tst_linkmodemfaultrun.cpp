// Seeded random fault runs of the Insteon stack through the back end's binding: from a seed, a
// session (start-up read, values to several devices, a linking, a delete, a scene) is played
// against the modem model while every refusal form of the modem's guide, silence, doubled
// echoes, half frames, chatty devices, a hung modem, unplug and replug and another modem are
// injected at random steps. After each run the stack's invariants are checked. A few seeds run
// here; ZANDOR_FAULT_SEEDS=N runs N seeds, ZANDOR_FAULT_SEED=S replays one.

#include "backendhost.h"
#include "insteoncomponent.h"
#include "insteoncomponentmanager.h"
#include "insteoncontrol.h"
#include "linkmodemtimings.h"
#include "modememulator.h"
#include "modemplug.h"
#include "plmproxy.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace
{
const QString EmptyState = QStringLiteral("AAAAAAAAAQQAAAAAAAAAAA==");
const QList<QByteArray> Members { QByteArray::fromHex("112233"), QByteArray::fromHex("445577"),
    QByteArray::fromHex("a1b2c3") };
const QByteArray Newcomer = QByteArray::fromHex("0a0b0c");
const QByteArray UserModem = QByteArray::fromHex("445566");
const QByteArray OtherModem = QByteArray::fromHex("aabb01");

QString addressText(const QByteArray& address)
{
    return QStringLiteral("%1.%2.%3")
        .arg(uint(uchar(address.at(0))), 2, 16, QLatin1Char('0'))
        .arg(uint(uchar(address.at(1))), 2, 16, QLatin1Char('0'))
        .arg(uint(uchar(address.at(2))), 2, 16, QLatin1Char('0'))
        .toUpper();
}

enum Fault {
    None,
    BareNak,
    EchoNak,
    ShortNak,
    Silence,
    DoubledEcho,
    Chatty,
    HalfFrame,
    Unplug,
    Other,
    Hung,
    BusyRead,
    LostAnswer,
    FaultCount
};

const char* faultName(int fault)
{
    static const char* names[] = { "none", "bare NAK", "echo NAK", "short NAK", "silence", "doubled echo",
        "chatty device", "half frame", "unplug", "other modem", "hung modem", "busy read", "lost answer" };
    return names[fault];
}

struct Run {
    ZandorTest::BackEndHost host;
    ModemEmulator modem;
    std::unique_ptr<ModemPlug> plug;
    InsteonComponentManager manager { 70 };
    InsteonComponent* component = nullptr;
    QStringList trail; // what the run did, for a failing seed

    Run()
    {
        host.lua().setModuleDirectories({ QStringLiteral(ZANDOR_SOURCE_DIR "/src/linkmodem/profiles") });
        host.lua().reset();
        manager.setHost(&host);
        plug.reset(new ModemPlug(modem));
        modem.replyDelayMs = 1;
        for (const QByteArray& address : Members) {
            modem.linkTable << ModemEmulator::record(0xE2, 0x01, address);
            modem.addDevice(address).cat = 0x01;
        }
        modem.addDevice(Newcomer).cat = 0x01;
    }

    InsteonDeviceCollection* collection()
    {
        return static_cast<InsteonDeviceCollection*>(manager.deviceCollection());
    }

    bool build()
    {
        Nortavex::Component description;
        description.setId((quint64(1) << 32) + 2);
        description.setPluginId(70);
        description.setInternalId(plug->portName());
        description.setConfig(EmptyState);
        component = qobject_cast<InsteonComponent*>(collection()->createComponent(description));
        if (!component)
            return false;
        for (int i = 0; i < Members.size(); ++i) {
            Nortavex::Device device;
            device.setId(quint64(100 + 10 * i));
            device.setComponentId(component->id());
            device.setInternalId(addressText(Members.at(i)));
            Nortavex::Device* made = collection()->createDevice(device, component);
            Nortavex::Control control;
            control.setId(quint64(101 + 10 * i));
            control.setDeviceId(device.id());
            control.setInternalId(QStringLiteral("level"));
            collection()->createControl(control, made);
        }
        return true;
    }

    QStringList rows(const QString& text) const
    {
        QStringList found;
        for (const ZandorTest::LogEntry& entry : host.logs()) {
            if (entry.source == QLatin1String("Insteon") && entry.message.contains(text))
                found << entry.message;
        }
        return found;
    }

    int levelSends(const QByteArray& to, uchar level) const
    {
        int n = 0;
        for (const QByteArray& frame : modem.framesWithCode(0x62))
            n += frame.mid(2, 3) == to && uchar(frame.at(6)) == 0x11 && uchar(frame.at(7)) == level ? 1 : 0;
        return n;
    }

    void swapModem(const QByteArray& address)
    {
        plug->unplug();
        modem.modemAddress = address;
        plug->replug();
    }

    // The user's modem on its port, answering, nothing injected.
    bool restore()
    {
        modem.hung = false;
        modem.echoTwice = false;
        modem.nakNext(0);
        modem.refuseNext(0);
        modem.refuseShortNext(0);
        modem.silenceNext(0);
        modem.dropDeviceAnswers(-1);
        if (!plug->isPlugged() || modem.modemAddress != UserModem)
            swapModem(UserModem);
        PLM* plm = component->plm();
        return QTest::qWaitFor(
            [plm]() { return plm->isConnected() && plm->modemFault().isEmpty() && !plm->isOtherModem(); },
            30000);
    }
};

// A value request: confirmed (the control reports it) or failed with exactly one row.
struct Command {
    quint64 controlId;
    QByteArray to;
    int percent;
    QString failedText() const { return QStringLiteral(" to %1 failed: ").arg(percent); }
    uchar level() const { return uchar(qRound(percent * 255.0 / 100.0)); }
};
} // namespace

class TestLinkmodemFaultRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<Nortavex::DMObject::Type>(); }
    void cleanup() { LinkmodemTimings::reset(); }
    void seeds_data();
    void seeds();

private:
    // Empty when the run kept every invariant; else what broke.
    QString play(quint32 seed, QStringList& trail);
};

void TestLinkmodemFaultRun::seeds_data()
{
    QTest::addColumn<quint32>("seed");
    bool ok = false;
    const quint32 one = qEnvironmentVariableIntValue("ZANDOR_FAULT_SEED", &ok);
    if (ok) {
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(one))) << one;
        return;
    }
    // By hand: ZANDOR_FAULT_SEEDS=N seeds from ZANDOR_FAULT_SEED_FIRST (1 unless given), so
    // that several processes can share a long run.
    const int count = qMax(3, qEnvironmentVariableIntValue("ZANDOR_FAULT_SEEDS"));
    const int first = qMax(1, qEnvironmentVariableIntValue("ZANDOR_FAULT_SEED_FIRST"));
    for (int seed = first; seed < first + count; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << quint32(seed);
}

void TestLinkmodemFaultRun::seeds()
{
    QFETCH(quint32, seed);
    QStringList trail;
    const QString broken = play(seed, trail);
    if (!broken.isEmpty()) {
        qWarning().noquote() << "failing seed" << seed << "(replay with ZANDOR_FAULT_SEED=" << seed
                             << "):" << broken << "\n  steps:" << trail.join(QStringLiteral("\n  "));
        QFAIL(qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(broken)));
    }
}

QString TestLinkmodemFaultRun::play(quint32 seed, QStringList& trail)
{
    LinkmodemTimings& timings = LinkmodemTimings::current();
    timings.minderRetryMs = 20;
    timings.minderTries = 3;
    timings.minderMaxRetryMs = 2000;
    timings.deviceReplyMs = 300;
    timings.stateDebounceMs = 10;
    timings.pacingMs = 1;
    timings.modemReplyMs = 500;
    timings.modemCommandMs = 500;
    timings.infoRetryMs = 200;
    timings.reopenMaxMs = 2000;
    timings.modemBusyPauseMs = 30;
    timings.walkEndConfirmMs = 30;
    QRandomGenerator random(seed);
    Run run;
    if (!run.build())
        return QStringLiteral("no component");
    QSignalSpy deleted(&run.manager, &IZandorComponentManager::deleteDevice);
    QSignalSpy values(&run.manager, &IZandorComponentManager::hardwareValueChanged);
    QSignalSpy states(run.component, &InsteonComponent::transmitPlmMessage);
    PLM* plm = run.component->plm();
    // Faults at start-up too: a busy table read, doubled echoes, a chatty device.
    const int busyFirst = random.bounded(2) ? int(random.bounded(1, 30)) : 0;
    run.modem.busyGetFirst(busyFirst);
    run.modem.echoTwice = random.bounded(3) == 0;
    trail
        << QStringLiteral("start (busy first %1, doubled echoes %2)").arg(busyFirst).arg(run.modem.echoTwice);
    // A front end that is there from the start sees every state the back end pushes.
    PLMProxy early(run.component->id());
    QObject::connect(run.component, &InsteonComponent::transmitPlmMessage, &early,
        [&early](quint64, QByteArray message) { early.receivePlmMessage(message); });
    run.component->start();
    const auto up = [plm]() {
        int n = 0;
        for (const InsteonDevicePtr& device : plm->devices())
            n += device->isInitialized() ? 1 : 0;
        return n;
    };
    if (!QTest::qWaitFor([&up]() { return up() == Members.size(); }, 60000))
        return QStringLiteral("the devices did not come up: %1 of %2").arg(up()).arg(plm->devices().size());
    run.modem.echoTwice = false;

    QList<Command> commands;
    QMap<int, int> sentAtFailure; // command index -> its sends when its failure was told
    const int steps = int(random.bounded(6, 12));
    const int linkingAt = int(random.bounded(steps));
    const int sceneAt = int(random.bounded(steps));
    int percent = int(random.bounded(1, 10));
    for (int step = 0; step < steps; ++step) {
        const int fault = int(random.bounded(int(FaultCount)));
        const int member = int(random.bounded(Members.size()));
        const Command command { quint64(101 + 10 * member), Members.at(member), percent };
        percent += int(random.bounded(1, 8));
        if (percent > 100)
            percent = 1 + percent % 7;
        trail << QStringLiteral("step %1: %2, %3 to %4")
                     .arg(step)
                     .arg(faultName(fault), addressText(command.to))
                     .arg(command.percent);
        QTimer chatter;
        QObject::connect(&chatter, &QTimer::timeout, [&run]() {
            run.modem.sendStandard(Members.at(1), 0xCF, 0x11, 0x00, QByteArray::fromHex("000001"));
        });
        switch (fault) {
        case BareNak:
            run.modem.nakNext(int(random.bounded(1, 4)));
            break;
        case EchoNak:
            run.modem.refuseNext(int(random.bounded(1, 4)));
            break;
        case ShortNak:
            run.modem.refuseShortNext(int(random.bounded(1, 4)));
            break;
        case Silence:
            run.modem.silenceNext(1);
            break;
        case DoubledEcho:
            run.modem.echoTwice = true;
            break;
        case Chatty:
            chatter.start(int(random.bounded(50, 400)));
            break;
        case HalfFrame: {
            // A message cut short (standard or extended), a lone start byte, or noise: whatever
            // comes next is glued to it.
            static const char* const remnants[] = { "0250112233", "0251aabbcc445566", "02", "aa5502ff07" };
            run.modem.write(QByteArray::fromHex(remnants[random.bounded(4)]));
            break;
        }
        case Unplug:
            run.plug->unplug();
            break;
        case Other:
            run.swapModem(OtherModem);
            if (!QTest::qWaitFor([plm]() { return plm->isOtherModem(); }, 20000))
                return QStringLiteral("step %1: the other modem was not recognised").arg(step);
            break;
        case Hung:
            run.modem.hung = true;
            break;
        case BusyRead:
            run.modem.busyGetNextAt(int(random.bounded(3)), int(random.bounded(1, 30)));
            plm->initialize(1);
            break;
        case LostAnswer:
            run.modem.dropDeviceAnswers(0);
            break;
        default:
            break;
        }
        const int before = values.count();
        run.collection()->onChangeControlValueRequest(
            command.controlId, QString::number(command.percent), QStringLiteral("user"));
        const int index = commands.size();
        commands << command;
        const auto confirmed = [&values, command, before]() {
            for (int i = before; i < values.count(); ++i) {
                if (values.at(i).at(0).toULongLong() == command.controlId
                    && values.at(i).at(1).toString() == QString::number(command.percent))
                    return true;
            }
            return false;
        };
        const auto failed = [&run, command]() { return !run.rows(command.failedText()).isEmpty(); };
        if (fault == Unplug && random.bounded(2)) {
            // Plugged back while the command waits: it is confirmed or fails, once.
            run.plug->replug();
        }
        if (!QTest::qWaitFor([&]() { return confirmed() || failed(); }, 30000))
            return QStringLiteral("step %1: the value %2 for %3 was neither confirmed nor failed")
                .arg(step)
                .arg(command.percent)
                .arg(addressText(command.to));
        if (failed())
            sentAtFailure.insert(index, run.levelSends(command.to, command.level()));
        chatter.stop();
        if (!run.restore())
            return QStringLiteral("step %1: the user's modem did not come back: %2")
                .arg(step)
                .arg(plm->modemFault());

        if (step == linkingAt) {
            trail << QStringLiteral("step %1: linking %2, then its delete")
                         .arg(step)
                         .arg(addressText(Newcomer));
            // A start that a half frame before it spoiled fails with a row; the user tries again.
            bool started = false;
            for (int attempt = 0; attempt < 3 && !started; ++attempt) {
                bool answered = false;
                plm->startAllLink(1, 1, [&started, &answered](bool ok) {
                    started = ok;
                    answered = true;
                });
                if (!QTest::qWaitFor([&answered]() { return answered; }, 10000))
                    return QStringLiteral("the start of linking never answered");
                if (!started && !run.restore())
                    return QStringLiteral("the user's modem did not come back after a failed linking start");
            }
            if (!started)
                return QStringLiteral("linking did not start in three tries");
            run.modem.pressSetButton(Newcomer);
            const InsteonAddress added(uchar(Newcomer.at(0)), uchar(Newcomer.at(1)), uchar(Newcomer.at(2)));
            if (!QTest::qWaitFor([plm, added]() { return plm->device(added) != nullptr; }, 20000))
                return QStringLiteral("the linked device was not added");
            // A delete the modem's fault cost fails with a row and keeps the device; the user
            // tries again.
            bool removed = false;
            for (int attempt = 0; attempt < 3 && !removed; ++attempt) {
                bool answered = false;
                plm->deleteIMAllLinkRecord(added, 1, true, [&removed, &answered](bool ok) {
                    removed = ok;
                    answered = true;
                });
                if (!QTest::qWaitFor([&answered]() { return answered; }, 30000))
                    return QStringLiteral("the delete never answered");
                if (!removed && !run.restore())
                    return QStringLiteral("the user's modem did not come back after a failed delete");
            }
            if (!removed)
                return QStringLiteral("the delete failed in three tries");
            if (!QTest::qWaitFor([plm, added]() { return !plm->device(added); }, 30000))
                return QStringLiteral("the deleted device stayed");
        }
        if (step == sceneAt) {
            trail << QStringLiteral("step %1: scene of group 1").arg(step);
            QList<bool> answers;
            plm->allLink(0x11, 1, [&answers](bool ok) { answers << ok; });
            if (!QTest::qWaitFor([&answers]() { return !answers.isEmpty(); }, 30000))
                return QStringLiteral("the scene never answered");
            if (QTest::qWaitFor([&answers]() { return answers.size() > 1; }, 200))
                return QStringLiteral("the scene answered %1 times").arg(answers.size());
        }
    }
    if (!run.restore())
        return QStringLiteral("the user's modem did not come back at the end");

    // Nothing of the user's removed: the only delete the run asked for was of the newcomer.
    for (const QList<QVariant>& call : deleted) {
        const quint64 id = call.at(0).toULongLong();
        if (id >= 100 && id < 100 + 10 * quint64(Members.size()))
            return QStringLiteral("device %1 of the user was deleted").arg(id);
    }
    for (const QByteArray& address : Members) {
        if (!plm->device(InsteonAddress(uchar(address.at(0)), uchar(address.at(1)), uchar(address.at(2)))))
            return QStringLiteral("device %1 left the controller").arg(addressText(address));
    }
    // One row per failed command, and none of them sent after its failure was told.
    for (int i = 0; i < commands.size(); ++i) {
        const int told = run.rows(commands.at(i).failedText()).size();
        if (told > 1)
            return QStringLiteral("the value %1 failed with %2 rows").arg(commands.at(i).percent).arg(told);
        if (sentAtFailure.contains(i)
            && run.levelSends(commands.at(i).to, commands.at(i).level()) > sentAtFailure.value(i))
            return QStringLiteral("the failed value %1 was sent after its failure")
                .arg(commands.at(i).percent);
    }
    // At most one row per change: no row repeats the one before it.
    QString previous;
    for (const ZandorTest::LogEntry& entry : run.host.logs()) {
        if (entry.source != QLatin1String("Insteon") || entry.message.contains(QLatin1String(" failed: ")))
            continue;
        if (entry.message == previous)
            return QStringLiteral("a row repeated: %1").arg(entry.message);
        previous = entry.message;
    }
    // Every front end shows the modem's real state: the one there from the start, and one that
    // logs in now and asks for it.
    PLMProxy late(run.component->id());
    QObject::connect(run.component, &InsteonComponent::transmitPlmMessage, &late,
        [&late](quint64, QByteArray message) { late.receivePlmMessage(message); });
    QObject::connect(&late, &PLMProxy::transmit, plm,
        [plm](quint64, QByteArray message) { plm->receivePlmMessage(message); });
    late.requestState();
    const InsteonAddress user(uchar(UserModem.at(0)), uchar(UserModem.at(1)), uchar(UserModem.at(2)));
    for (PLMProxy* proxy : { &early, &late }) {
        if (!QTest::qWaitFor(
                [proxy, user]() {
                    return proxy->isConnected() && proxy->fault().isEmpty() && !proxy->isOtherModem()
                        && proxy->address() == user;
                },
                10000))
            return QStringLiteral("a front end shows \"%1\" for the modem %2")
                .arg(proxy->fault(), proxy->address().toString());
    }
    if (!plm->modemFault().isEmpty() || plm->isOtherModem())
        return QStringLiteral("the modem still shows a fault: %1").arg(plm->modemFault());
    run.component->stop();
    return QString();
}

QTEST_MAIN(TestLinkmodemFaultRun)
#include "tst_linkmodemfaultrun.moc"
