// The Z-Wave plug-in loaded by the real engine: a controller component on the chip simulator's
// pseudo-terminal binds node 5 to its device and controls, turns requests into commands,
// raises door-lock events that run event nodes, and offers the Lua library "meshlink".

#include "chipsimulator.h"
#include "enginefixture.h"
#include "simnode.h"

#include "script/ilua.h"
#include "script/luaapi.h"
#include "shared/corecommunications.h"
#include "shared/devicemanagerruntime.h"
#include "shared/locallink.h"
#include "shared/pluginmanager.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandordevice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/resource.h>

using namespace EngineFixture;

namespace
{
constexpr quint64 PluginId = 702;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Node 5: a binary switch with a version 5 temperature sensor, a door lock of maker 0x0129,
// Configuration and Alarm. Every interview and start-up request is answered.
SimNode* lockNode()
{
    auto* node = new SimNode(5, { 0x25, 0x31, 0x62, 0x70, 0x71, 0x72, 0x86 });
    const QList<QPair<const char*, const char*>> script {
        { "7204", "7205012900030004" },
        { "8611", "86120304050102" },
        { "861325", "86142501" },
        { "861331", "86143105" },
        { "861362", "86146201" },
        { "861370", "86147001" },
        { "861371", "86147101" },
        { "861372", "86147201" },
        { "861386", "86148601" },
        { "2502", "250300" },
        { "3101", "310201" },
        { "310301", "31060101" },
        { "31040100", "3105012200d7" },
        { "6202", "6203ff00000000" },
    };
    for (const auto& line : script)
        node->answer(hex(line.first), { hex(line.second) });
    return node;
}

struct ZwaveEngine {
    QTemporaryDir plugins;
    std::unique_ptr<Fixture> f { new Fixture };
    bool ok = false;

    ZwaveEngine()
    {
        if (!QFile::copy(QStringLiteral(ZANDOR_PLUGIN_DIR "/libmeshlink.so"),
                plugins.filePath(QStringLiteral("libmeshlink.so"))))
            return;
        f->settings->setEnabledDevices({ PluginId });
        f->engine->pluginManager()->setPluginDirectory(plugins.path());
        ok = f->engine->start();
    }

    DeviceManagerRuntime* runtime() { return f->engine->deviceManager(); }

    // The value the device manager holds for a control.
    QString value(quint64 id) const
    {
        const ComponentList components = f->engine->deviceManager()->snapshot();
        for (const ComponentPtr& component : components)
            for (Device* device : component->findDevices(QString()))
                if (Control* c = device->findControl(id))
                    return c->value();
        return QStringLiteral("<none>");
    }

    QString lua(const QString& code)
    {
        auto holder = f->engine->getLua(QStringLiteral("test"));
        if (!holder)
            return QStringLiteral("no lua");
        lua_State* L = holder->state();
        const int top = lua_gettop(L);
        QString error;
        if (!holder->load(code.toUtf8(), QStringLiteral("test"), error))
            return QStringLiteral("load error: ") + error;
        if (!holder->pcall(0, LUA_MULTRET, QStringLiteral("test"), error)) {
            lua_settop(L, top);
            return QStringLiteral("error: ") + error;
        }
        QStringList out;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (lua_isnil(L, i))
                out << QStringLiteral("nil");
            else if (lua_isboolean(L, i))
                out << (lua_toboolean(L, i) ? QStringLiteral("true") : QStringLiteral("false"));
            else
                out << QString::fromUtf8(lua_tostring(L, i));
        }
        lua_settop(L, top);
        return out.join(QLatin1Char('|'));
    }
};

// A component as the new-controller and new-device forms describe it.
Component describe(const QString& port)
{
    Component component;
    component.setName(QStringLiteral("Z-Wave"));
    component.setPluginId(PluginId);
    component.setEnabled(true);
    QJsonObject config;
    config.insert(QStringLiteral("serial"), port);
    component.setConfig(QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Indented)));
    const struct {
        const char* device;
        const char* control;
        Control::DType kind;
    } controls[] = {
        { "5-0", "5-0-49-1", Control::LABEL },
        { "5-0", "5-0-37", Control::TOGGLE },
        { "5-0", "5-0-98", Control::TOGGLE },
        { "0-0", "0-0-0-1", Control::BUTTON },
    };
    QHash<QString, Device*> devices;
    for (const auto& c : controls) {
        const QString deviceId = QString::fromLatin1(c.device);
        if (!devices.contains(deviceId)) {
            auto* device = new Device(&component);
            device->setName(deviceId);
            device->setInternalId(deviceId);
            devices.insert(deviceId, device);
        }
        auto* control = new Control(devices.value(deviceId));
        control->setName(QString::fromLatin1(c.control));
        control->setInternalId(QString::fromLatin1(c.control));
        control->setDtype(c.kind);
    }
    return component;
}

quint64 controlId(Component* component, const QString& internalId)
{
    for (Device* device : component->findDevices(QString()))
        for (Control* control : device->controls())
            if (control->internalId() == internalId)
                return control->id();
    return 0;
}

// CPU time of the whole process (every thread), in ms.
qint64 processCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// A front end logged in to the engine in process, with the log rows it was sent.
struct FrontEnd {
    LocalLink link;
    CoreCommunications core;
    QSignalSpy rows { &core, &CoreCommunications::logSent };
    FrontEnd(EngineHub& hub, ClientId id)
        : link(hub, id)
    {
        link.attach(&core);
    }
    int count(const QString& text) const
    {
        int n = 0;
        for (const QList<QVariant>& row : rows)
            n += row.at(2).toString().contains(text) ? 1 : 0;
        return n;
    }
};

bool sent(SimNode* node, const QByteArray& command)
{
    for (const auto& received : node->received())
        if (received.first == command)
            return true;
    return false;
}
} // namespace

class TstMeshlinkBackend : public QObject
{
    Q_OBJECT
private slots:
    void controllerComponentEndToEnd();
    void controllerOnAMissingPort();
    void controllerPulledOutAndBack();
    void lockEventsAfterReinitialisation_data();
    void lockEventsAfterReinitialisation();
};

void TstMeshlinkBackend::controllerComponentEndToEnd()
{
    ChipSimulator sim;
    SimNode* node = lockNode();
    sim.addNode(node);
    ZwaveEngine e;
    QVERIFY(e.ok);
    QVERIFY(e.f->engine->pluginManager()->device(PluginId, true));

    // An event node for the lock's keypad report and one for nothing else.
    auto file = makeFile();
    auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
    addEvent(macro, 11, QStringLiteral("Keypad Unlock 5 3"), qint64(PluginId));
    addCommand(macro, 12);
    QVERIFY(e.f->engine->tree().addFile(file));

    Component* stored = e.runtime()->addComponent(describe(sim.portName()), QString());
    QVERIFY(stored);
    const quint64 sensor = controlId(stored, QStringLiteral("5-0-49-1"));
    const quint64 power = controlId(stored, QStringLiteral("5-0-37"));
    const quint64 lock = controlId(stored, QStringLiteral("5-0-98"));
    const quint64 allOn = controlId(stored, QStringLiteral("0-0-0-1"));
    QVERIFY(sensor && power && lock && allOn);

    // The port opens, the node is interviewed and its handlers read their values.
    QTRY_VERIFY_WITH_TIMEOUT(sent(node, hex("310301")), 20000);
    QTRY_COMPARE(e.value(power), QStringLiteral("0"));
    QTRY_COMPARE(e.value(lock), QStringLiteral("1"));

    // Reports the node sends by itself.
    node->sendPlain(hex("3105012200d7"));
    QTRY_COMPARE(e.value(sensor), QStringLiteral("21.5"));
    node->sendPlain(hex("3105012200e1"));
    QTRY_COMPARE(e.value(sensor), QStringLiteral("22.5"));

    // Requests.
    e.runtime()->changeControlValue(power, QStringLiteral("1"), QStringLiteral("test"));
    QTRY_VERIFY(sent(node, hex("2501ff")));
    QTRY_COMPARE(e.value(power), QStringLiteral("1"));
    e.runtime()->changeControlValue(allOn, QStringLiteral("1"), QStringLiteral("test"));
    QTRY_VERIFY(sim.commandsTo(0xFF).contains(hex("2704")));
    // A lock request that is not a number sends nothing; the switch request after it shows
    // that the queue has moved on.
    const int before = node->received().size();
    e.runtime()->changeControlValue(lock, QStringLiteral("abc"), QStringLiteral("test"));
    e.runtime()->changeControlValue(power, QStringLiteral("0"), QStringLiteral("test"));
    QTRY_VERIFY(sent(node, hex("250100")));
    for (int i = before; i < node->received().size(); ++i)
        QVERIFY(!node->received().at(i).first.startsWith(hex("6201")));
    QCOMPARE(e.value(lock), QStringLiteral("1"));

    // A keypad unlock raises the event on device 702, which runs the event node.
    QSignalSpy executed(e.f->engine.get(), &Engine::nodeExecuted);
    QSignalSpy raised(e.f->engine.get(), &Engine::eventSent);
    node->sendPlain(hex("71051303"));
    QTRY_VERIFY(!executed.isEmpty());
    QCOMPARE(executed.at(0).at(1).toULongLong(), quint64(12));
    QTRY_VERIFY(!raised.isEmpty());
    QCOMPARE(raised.at(0).at(0).toInt(), int(PluginId));
    QCOMPARE(raised.at(0).at(1).toString(), QStringLiteral("Keypad Unlock 5 3"));

    // The Lua library.
    node->clearScript();
    node->answer(hex("31040100"), { hex("3105012200d7") });
    const int polled = node->received().size();
    QCOMPARE(e.lua(QStringLiteral("return meshlink.poll(%1)").arg(sensor)), QStringLiteral("true"));
    QTRY_VERIFY(node->received().size() > polled && sent(node, hex("31040100")));
    QCOMPARE(e.lua(QStringLiteral("return meshlink.setConfiguration(%1, 3, 255, 1, false)").arg(power)),
        QStringLiteral("true"));
    QTRY_VERIFY(sent(node, hex("70040301ff")));
    QCOMPARE(
        e.lua(QStringLiteral("return meshlink.poll('abc')")), QStringLiteral("nil|Could not find control."));
    QCOMPARE(e.lua(QStringLiteral("return meshlink.poll(%1)").arg(allOn)),
        QStringLiteral("nil|Could not get meshlink node."));

    // The library goes when the state closes: a binder called after the plug-in's sees it gone.
    QString afterClose = QStringLiteral("not called");
    const int probe = e.f->engine->registerForLuaEvents(
        [&afterClose](lua_State* L, bool open) {
            if (open)
                return;
            lua_getglobal(L, "meshlink");
            afterClose = QString::fromLatin1(luaL_typename(L, -1));
            lua_pop(L, 1);
        },
        50);
    e.f->engine->lua().close();
    QCOMPARE(afterClose, QStringLiteral("nil"));
    e.f->engine->unregisterForLuaEvents(probe);

    // The store: owner only, the key by reference.
    const QString store = e.f->dataDir() + QStringLiteral("/meshlink-%1.txt").arg(sim.homeId);
    QTRY_VERIFY(QFile::exists(store));
    QFile raw(store);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QCOMPARE(raw.permissions()
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                | QFileDevice::WriteOther),
        QFileDevice::Permissions());
    const QVariantMap records = QJsonDocument::fromJson(raw.readAll()).toVariant().toMap();
    QVERIFY(records.contains(QStringLiteral("nodeData-5")));
    for (const QVariant& record : records) {
        const QVariant key = record.toMap().value(QStringLiteral("networkKey"));
        QVERIFY(!key.isValid() || key.toString().startsWith(QStringLiteral("secret:")));
    }
}

// A controller component whose port does not exist, in the real engine: one error row in the
// engine's log with the operating system's reason, and the component's devices in error.
void TstMeshlinkBackend::controllerOnAMissingPort()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString port = dir.filePath(QStringLiteral("no-stick-here"));
    ZwaveEngine e;
    QVERIFY(e.ok);
    QSignalSpy logged(e.f->engine.get(), &Engine::logSent);
    Component* stored = e.runtime()->addComponent(describe(port), QString());
    QVERIFY(stored);
    QSerialPort probe(port);
    QVERIFY(!probe.open(QIODevice::ReadWrite));
    const QString reason = QStringLiteral("MeshlinkComponent::start / port %1 cannot be opened (%2)")
                               .arg(port, probe.errorString());
    auto rows = [&logged]() {
        QStringList found;
        for (const QList<QVariant>& args : logged)
            if (args.at(1).toString() == QLatin1String("Z-Wave"))
                found << QString::number(args.at(0).toInt()) + QLatin1Char(' ') + args.at(2).toString();
        return found;
    };
    QTRY_COMPARE(rows(), QStringList { QStringLiteral("%1 %2").arg(int(IZandor6::Error)).arg(reason) });
    auto statuses = [&e]() {
        QStringList found;
        for (const ComponentPtr& component : e.runtime()->snapshot())
            if (component->pluginId() == PluginId)
                for (Device* device : component->findDevices(QString()))
                    found << device->internalId() + QLatin1Char('=') + QString::number(int(device->status()));
        found.sort();
        return found;
    };
    QTRY_COMPARE(statuses(), (QStringList { QStringLiteral("0-0=2"), QStringLiteral("5-0=2") }));
}

// The stick is pulled out while the back end runs and put back under the same name (the chip's
// pseudo-terminal goes with its path, and a new one appears there): the loss is told at once, with
// the reason, to the log and to front ends that log in later; the devices are in error, a request
// fails with the reason, nothing spins meanwhile, and the controller comes back by itself.
void TstMeshlinkBackend::controllerPulledOutAndBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString port = dir.filePath(QStringLiteral("zstick"));
    std::unique_ptr<ChipSimulator> sim(new ChipSimulator);
    sim->addNode(lockNode());
    QVERIFY(QFile::link(sim->portName(), port));
    ZwaveEngine e;
    QVERIFY(e.ok);
    QSignalSpy logged(e.f->engine.get(), &Engine::logSent);
    Component* stored = e.runtime()->addComponent(describe(port), QString());
    QVERIFY(stored);
    const quint64 power = controlId(stored, QStringLiteral("5-0-37"));
    QVERIFY(power);
    auto rows = [&logged](const QString& text) {
        QStringList found;
        for (const QList<QVariant>& args : logged)
            if (args.at(1).toString() == QLatin1String("Z-Wave") && args.at(2).toString().contains(text))
                found << QString::number(args.at(0).toInt()) + QLatin1Char(' ') + args.at(2).toString();
        return found;
    };
    auto statuses = [&e]() {
        QStringList found;
        for (const ComponentPtr& component : e.runtime()->snapshot())
            if (component->pluginId() == PluginId)
                for (Device* device : component->findDevices(QString()))
                    found << device->internalId() + QLatin1Char('=') + QString::number(int(device->status()));
        found.sort();
        return found;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sent(sim->node(5), hex("310301")), 20000);
    QTRY_COMPARE(e.value(power), QStringLiteral("0"));
    QTRY_COMPARE(statuses(), (QStringList { QStringLiteral("0-0=1"), QStringLiteral("5-0=1") }));

    // Pulled out.
    sim.reset();
    QVERIFY(QFile::remove(port));
    const QString lost = QStringLiteral("MeshlinkComponent::onTransportLost / port %1 lost").arg(port);
    QTRY_COMPARE_WITH_TIMEOUT(rows(lost).size(), 1, 2000);
    QVERIFY(rows(lost).first().startsWith(QStringLiteral("%1 ").arg(int(IZandor6::Error))));
    QVERIFY2(rows(lost).first().contains(QLatin1String(" (")), qPrintable(rows(lost).first()));
    QTRY_COMPARE(statuses(), (QStringList { QStringLiteral("0-0=2"), QStringLiteral("5-0=2") }));
    {
        // A front end that logs in now reads why.
        FrontEnd late(*e.f->hub, 1);
        QTRY_VERIFY(late.count(QStringLiteral("port %1 ").arg(port)) >= 1);
    }
    // A request fails at once, with the reason, and the value stays.
    e.runtime()->changeControlValue(power, QStringLiteral("1"), QStringLiteral("test"));
    const QString refused = QStringLiteral(" not sent: port %1 ").arg(port);
    QTRY_COMPARE(rows(refused).size(), 1);
    QVERIFY(rows(refused).first().startsWith(QStringLiteral("%1 ").arg(int(IZandor6::Error))));
    QCOMPARE(e.value(power), QStringLiteral("0"));

    // Nothing spins while it is away: far below a twentieth of a core over five seconds.
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuBefore = processCpuMs();
    QVERIFY(QTest::qWaitFor([&wall]() { return wall.elapsed() >= 5000; }, 60000));
    const qint64 cpu = processCpuMs() - cpuBefore;
    const qint64 elapsed = wall.elapsed();
    qDebug().noquote() << QStringLiteral("unplugged: %1 ms of CPU in %2 ms").arg(cpu).arg(elapsed);
    QVERIFY2(cpu * 20 < elapsed, qPrintable(QStringLiteral("%1 ms of CPU in %2 ms").arg(cpu).arg(elapsed)));

    // Put back: the controller is initialised again and requests reach the node.
    sim.reset(new ChipSimulator);
    sim->addNode(lockNode());
    QElapsedTimer back;
    back.start();
    QVERIFY(QFile::link(sim->portName(), port));
    QTRY_VERIFY_WITH_TIMEOUT(
        !rows(QStringLiteral("answers again")).isEmpty(), qMax<qint64>(10000 - back.elapsed(), 1));
    // The node's device is OK again once the controller has read its node again.
    QTRY_COMPARE_WITH_TIMEOUT(statuses(), (QStringList { QStringLiteral("0-0=1"), QStringLiteral("5-0=1") }),
        qMax<qint64>(10000 - back.elapsed(), 1));
    e.runtime()->changeControlValue(power, QStringLiteral("1"), QStringLiteral("test"));
    QTRY_VERIFY_WITH_TIMEOUT(sent(sim->node(5), hex("2501ff")), qMax<qint64>(10000 - back.elapsed(), 1));
    QCOMPARE(rows(lost).size(), 1);
    // Recovered: a front end that logs in now is told of no fault.
    FrontEnd later(*e.f->hub, 2);
    QVERIFY(!QTest::qWaitFor([&]() { return later.count(QStringLiteral("port %1 ").arg(port)) > 0; }, 300));
}

void TstMeshlinkBackend::lockEventsAfterReinitialisation_data()
{
    QTest::addColumn<quint32>("homeIdAfter");
    QTest::newRow("put back as it was") << quint32(0xC0DE0001);
    QTest::newRow("put back in another network") << quint32(0xC0DE0077);
}

// After the stick comes back, every kind of lock report still raises its event: the node objects
// of the new initialisation are the ones listened to, not those of the first.
void TstMeshlinkBackend::lockEventsAfterReinitialisation()
{
    QFETCH(quint32, homeIdAfter);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString port = dir.filePath(QStringLiteral("zstick"));
    std::unique_ptr<ChipSimulator> sim(new ChipSimulator);
    sim->addNode(lockNode());
    QVERIFY(QFile::link(sim->portName(), port));
    ZwaveEngine e;
    QVERIFY(e.ok);
    QSignalSpy raised(e.f->engine.get(), &Engine::eventSent);
    Component* stored = e.runtime()->addComponent(describe(port), QString());
    QVERIFY(stored);
    const quint64 lock = controlId(stored, QStringLiteral("5-0-98"));
    auto events = [&raised]() {
        QStringList texts;
        for (const QList<QVariant>& args : raised)
            if (args.at(0).toInt() == int(PluginId))
                texts << args.at(1).toString();
        return texts;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sent(sim->node(5), hex("310301")), 20000);
    QTRY_COMPARE(e.value(lock), QStringLiteral("1"));
    sim->node(5)->sendPlain(hex("71051303"));
    QTRY_COMPARE(events(), QStringList { QStringLiteral("Keypad Unlock 5 3") });

    sim.reset();
    QVERIFY(QFile::remove(port));
    QTRY_COMPARE_WITH_TIMEOUT(
        stored->findDevices(QStringLiteral("5-0")).value(0)->status(), Device::ERROR, 5000);
    sim.reset(new ChipSimulator);
    sim->homeId = homeIdAfter;
    SimNode* node = lockNode();
    sim->addNode(node);
    QVERIFY(QFile::link(sim->portName(), port));
    // The device is bound to the new node object, and so is its control.
    QTRY_COMPARE_WITH_TIMEOUT(
        stored->findDevices(QStringLiteral("5-0")).value(0)->status(), Device::OK, 20000);
    e.runtime()->changeControlValue(lock, QStringLiteral("0"), QStringLiteral("test"));
    QTRY_VERIFY(sent(node, hex("620100")));

    const struct {
        const char* report;
        const char* event;
    } reports[] = {
        { "71051303", "Keypad Unlock 5 3" },
        { "71051202", "Keypad Lock 5 2" },
        { "71051500", "Manual Lock 5" },
        { "71051600", "Manual Unlock 5" },
        { "71051800", "RF Operate Lock 5" },
        { "71051900", "RF Operate Unlock 5" },
        { "71051b00", "Auto Lock Operate Locked 5" },
        { "71050900", "Deadbolt Jammed 5" },
        { "71052104", "User Deleted 5 4" },
        { "71057000", "Master Code Changed 5" },
        { "71057007", "User code added 5" },
        { "7105a102", "Tamper Alarm 5 2" },
        { "7105a700", "Low Battery Alarm 5" },
    };
    QStringList expected { QStringLiteral("Keypad Unlock 5 3") };
    for (const auto& r : reports) {
        node->sendPlain(hex(r.report));
        expected << QString::fromLatin1(r.event);
        QTRY_COMPARE(events(), expected);
    }
}

QTEST_GUILESS_MAIN(TstMeshlinkBackend)
#include "tst_backend.moc"
