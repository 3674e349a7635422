#include "zirfixture.h"

#include "pluginlibrary.h"
#include "shared/ccfvalue.h"
#include "shared/devicecollection.h"
#include "shared/devicemanagerruntime.h"
#include "shared/devicemanagerstorage.h"
#include "shared/engineservice.h"
#include "shared/metatypes.h"
#include "testhost.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandordevice.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Nortavex;
using namespace ZirFixture;

namespace
{

typedef QList<QPair<QString, QString>> Ports;

// Both halves with the plug-in and a device-manager runtime holding one ZIR component.
struct Rig {
    ZandorTest::TestHost host;
    QTemporaryDir dir;
    EngineHub hub;
    QScopedPointer<DeviceManagerRuntime> runtime;
    quint64 componentId = 0;

    bool setUp() { return host.loadPlugin(pluginPath()) && attach(); }
    // A runtime holding the component, then the back end's device attached to it.
    bool attach()
    {
        runtime.reset(new DeviceManagerRuntime(hub, dir.path(), host.backEnd()));
        if (!runtime->load())
            return false;
        Component description;
        description.setName(QStringLiteral("Infrared"));
        description.setPluginId(ZirDeviceId);
        Component* stored = runtime->addComponent(description, QString());
        if (!stored)
            return false;
        componentId = stored->id();
        runtime->attachDevice(device().data());
        return true;
    }
    ~Rig()
    {
        if (runtime)
            runtime->shutdown();
    }

    QSharedPointer<IZandorDevice> device() { return host.backEnd()->device(ZirDeviceId); }
    IZandorComponentManager* manager() { return device()->componentManager(); }
    Component* stored() { return runtime->storage()->component(componentId); }
    QList<Device*> devices() { return stored() ? stored()->findDevices(QString()) : QList<Device*>(); }
    Device* device(const QString& serial)
    {
        return stored() ? stored()->findDeviceByInternalId(serial) : nullptr;
    }
    quint64 controlId(const QString& serial, const QString& internalId)
    {
        Device* d = device(serial);
        for (Control* control : d ? d->controls() : QList<Control*>()) {
            if (control->internalId() == internalId)
                return control->id();
        }
        return 0;
    }
};

Ports portsOf(Device* device)
{
    Ports out;
    for (Control* control : device ? device->controls() : QList<Control*>()) {
        out.append({ control->internalId(), control->name() });
        if (control->dtype() != Control::CCF)
            out.append({ QStringLiteral("dtype"), QString::number(control->dtype()) });
    }
    return out;
}

QString ccfValue(const QString& odd, const QString& even, int repeats)
{
    CCFValue value;
    value.setOddCCF(odd);
    value.setEvenCCF(even);
    value.setRepeats(repeats);
    return value.serialize();
}

// Loads the plug-in while a ZIR-1 that answers the revision question is attached, answers it
// and waits for the arrival, so that the host loads the components with the revision known.
bool loadWithRevision(Rig& rig, LoopbackHidBackend* backend, const ZIRHidDeviceInfo& info, int revision)
{
    if (!rig.host.loadPlugin(pluginPath()))
        return false;
    QSignalSpy events(rig.host.backEnd(), &ZandorTest::BackEndHost::eventTriggered);
    if (!QTest::qWaitFor(
            [&] { return backend->peer(info.path) && !backend->peer(info.path)->reports().isEmpty(); }))
        return false;
    backend->peer(info.path)->takeReports();
    if (!backend->peer(info.path)->sendReport(inputReport(bytes({ 0x30, revision }))))
        return false;
    return QTest::qWaitFor([&] { return events.count() > 0; }) && rig.attach();
}

} // namespace

Q_DECLARE_METATYPE(Ports)

class TestZIRComponentManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void layouts_data();
    void layouts();
    void oneCreateDevicesForBothKinds();
    void arrivalAfterLoadAndPresence();
    void missingTransceiverToldOncePerChange();
    void portRequests_data();
    void portRequests();
    void disabledDeviceSendsNothing();
    void valueWithoutPortIsATest();

private:
    QSharedPointer<LoopbackHidBackend> m_backend;
};

void TestZIRComponentManager::initTestCase()
{
    registerMetaTypes();
    DeviceManagerRuntime::defaults().valueSaveDelayMs = 10;
}

void TestZIRComponentManager::init()
{
    m_backend = installBackend();
}

void TestZIRComponentManager::layouts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Ports>("ports");
    const Ports early { { "port_2", "Front" }, { "port_1", "Back" }, { "port_3", "Both" } };
    QTest::newRow("ZIR-1 revision 0") << 1 << 0 << "ZIR-1 / LAY" << early;
    QTest::newRow("ZIR-1 revision 1") << 1 << 1 << "ZIR-1 / LAY" << early;
    QTest::newRow("ZIR-1 revision 2")
        << 1 << 2 << "ZIR-1 / LAY"
        << Ports { { "port_2", "Front" }, { "port_1", "Back 1" }, { "port_4", "Back 2" },
               { "port_7", "All Ports" }, { "port_5", "Back 1 and Back 2" } };
    QTest::newRow("ZIR-4") << 4 << 0 << "ZIR-4 / LAY"
                           << Ports { { "port_1", "Port 1" }, { "port_2", "Port 2" }, { "port_4", "Port 3" },
                                  { "port_8", "Port 4" } };
}

void TestZIRComponentManager::layouts()
{
    QFETCH(int, kind);
    QFETCH(int, revision);
    QFETCH(QString, name);
    QFETCH(Ports, ports);
    Rig rig;
    if (kind == 4) {
        m_backend->plug(LoopbackHidBackend::zir4(QStringLiteral("LAY")));
        QVERIFY(rig.setUp());
    } else if (revision == 0) {
        // Early releases are not asked; their revision reads 0.
        m_backend->plug(LoopbackHidBackend::zir1(QStringLiteral("LAY"), 0x000F));
        QVERIFY(rig.setUp());
    } else {
        const ZIRHidDeviceInfo info = LoopbackHidBackend::zir1(QStringLiteral("LAY"), 0x0010);
        m_backend->plug(info);
        QVERIFY(loadWithRevision(rig, m_backend.data(), info, revision));
    }
    QTRY_COMPARE(rig.devices().size(), 1);
    Device* device = rig.device(QStringLiteral("LAY"));
    QVERIFY(device);
    QCOMPARE(device->name(), name);
    QCOMPARE(device->devTemplate(), QStringLiteral("CCF-TRANSMITTER"));
    QVERIFY(device->enabled());
    QCOMPARE(portsOf(device), ports);
    QTRY_COMPARE(int(rig.device(QStringLiteral("LAY"))->status()), int(Device::OK));
    QCOMPARE(int(rig.manager()->flags(device)), 24);
}

void TestZIRComponentManager::oneCreateDevicesForBothKinds()
{
    const ZIRHidDeviceInfo one = LoopbackHidBackend::zir1(QStringLiteral("BOTH1"), 0x0010);
    m_backend->plug(one);
    m_backend->plug(LoopbackHidBackend::zir4(QStringLiteral("BOTH4")));
    Rig rig;
    QVERIFY(rig.host.loadPlugin(pluginPath()));
    // Both transceivers are known (the revision question answered) before the host loads.
    QSignalSpy events(rig.host.backEnd(), &ZandorTest::BackEndHost::eventTriggered);
    QTRY_VERIFY(m_backend->peer(one.path) && !m_backend->peer(one.path)->reports().isEmpty());
    QVERIFY(m_backend->peer(one.path)->sendReport(inputReport(bytes({ 0x30, 2 }))));
    QTRY_COMPARE(events.count(), 1);
    QSharedPointer<IZandorDevice> device = rig.host.backEnd()->device(ZirDeviceId);
    QVERIFY(device);
    QSignalSpy createDevices(device->componentManager(), &IZandorComponentManager::createDevices);
    QVERIFY(rig.attach());
    QTRY_COMPARE(rig.devices().size(), 2);
    QCOMPARE(createDevices.count(), 1);
    const ComponentPtr carrier = createDevices.at(0).at(0).value<ComponentPtr>();
    QCOMPARE(carrier->findDevices(QString()).size(), 2);
    QCOMPARE(rig.device(QStringLiteral("BOTH1"))->controls().size(), 5);
    QCOMPARE(rig.device(QStringLiteral("BOTH4"))->controls().size(), 4);

    // Loading again finds both devices by internal id and creates nothing.
    rig.runtime->detachDevice(ZirDeviceId);
    rig.runtime->attachDevice(device.data());
    QCoreApplication::processEvents();
    QCOMPARE(createDevices.count(), 1);
    QCOMPARE(rig.devices().size(), 2);
}

void TestZIRComponentManager::arrivalAfterLoadAndPresence()
{
    Rig rig;
    QVERIFY(rig.setUp());
    QCoreApplication::processEvents();
    QVERIFY(rig.devices().isEmpty());
    QSignalSpy status(rig.manager(), &IZandorComponentManager::hardwareStatusChanged);

    const ZIRHidDeviceInfo info = LoopbackHidBackend::zir1(QStringLiteral("COME"));
    m_backend->plug(info);
    QTRY_COMPARE(rig.devices().size(), 1);
    QTRY_COMPARE(int(rig.device(QStringLiteral("COME"))->status()), int(Device::OK));
    const quint64 id = rig.device(QStringLiteral("COME"))->id();
    QCOMPARE(status.count(), 1);
    status.clear();

    // A running device whose transceiver went is in error while it is away.
    m_backend->unplug(info.path);
    QTRY_COMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toULongLong(), id);
    QCOMPARE(status.at(0).at(1).value<Device::Status>(), Device::ERROR);
    QTRY_COMPARE(int(rig.device(QStringLiteral("COME"))->status()), int(Device::ERROR));

    m_backend->plug(info);
    QTRY_COMPARE(status.count(), 2);
    QCOMPARE(status.at(1).at(1).value<Device::Status>(), Device::OK);
    QTRY_COMPARE(int(rig.device(QStringLiteral("COME"))->status()), int(Device::OK));
    // The device came back; none was added.
    QCOMPARE(rig.devices().size(), 1);
}

void TestZIRComponentManager::missingTransceiverToldOncePerChange()
{
    // A component with no transceiver, and later a transceiver that goes away: one log row per
    // change says so, however many discovery rounds pass, and the device is in error meanwhile.
    Rig rig;
    QVERIFY(rig.setUp());
    auto rows = [&rig] {
        QList<ZandorTest::LogEntry> out;
        for (const ZandorTest::LogEntry& entry : rig.host.backEnd()->logs())
            if (entry.source == QLatin1String("Nortavex ZIR-1 / ZIR-4 Plugin"))
                out << entry;
        return out;
    };
    QTRY_COMPARE(rows().size(), 1);
    QCOMPARE(int(rows().at(0).level), int(IZandor6::Error));
    QCOMPARE(rows().at(0).message,
        QStringLiteral("ZIR1ComponentManager::checkComponents / no ZIR transceiver found for Infrared."));
    const int rounds = m_backend->enumerateCount();
    QTRY_VERIFY(m_backend->enumerateCount() > rounds + 3);
    QCOMPARE(rows().size(), 1);

    const ZIRHidDeviceInfo info = LoopbackHidBackend::zir1(QStringLiteral("GONE"));
    m_backend->plug(info);
    QTRY_COMPARE(int(rig.device(QStringLiteral("GONE")) ? rig.device(QStringLiteral("GONE"))->status() : -1),
        int(Device::OK));
    QTRY_COMPARE(rows().size(), 2);
    QCOMPARE(int(rows().at(1).level), int(IZandor6::Message));

    m_backend->unplug(info.path);
    QTRY_COMPARE(int(rig.device(QStringLiteral("GONE"))->status()), int(Device::ERROR));
    QTRY_COMPARE(rows().size(), 3);
    QCOMPARE(int(rows().at(2).level), int(IZandor6::Error));
    QCOMPARE(rows().at(2).message,
        QStringLiteral("ZIR1ComponentManager::checkComponents / no ZIR transceiver found for Infrared."));
    const int later = m_backend->enumerateCount();
    QTRY_VERIFY(m_backend->enumerateCount() > later + 3);
    QCOMPARE(rows().size(), 3);
    QCOMPARE(int(rig.device(QStringLiteral("GONE"))->status()), int(Device::ERROR));

    m_backend->plug(info);
    QTRY_COMPARE(int(rig.device(QStringLiteral("GONE"))->status()), int(Device::OK));
    QTRY_COMPARE(rows().size(), 4);
    QCOMPARE(int(rows().at(3).level), int(IZandor6::Message));
}

void TestZIRComponentManager::portRequests_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("bitmask");
    QTest::newRow("ZIR-1 all ports") << 1 << "port_7" << 7;
    QTest::newRow("ZIR-1 back 1 and back 2") << 1 << "port_5" << 5;
    QTest::newRow("ZIR-1 front") << 1 << "port_2" << 2;
    QTest::newRow("ZIR-4 port 4") << 4 << "port_8" << 8;
    QTest::newRow("ZIR-4 port 1") << 4 << "port_1" << 1;
}

void TestZIRComponentManager::portRequests()
{
    QFETCH(int, kind);
    QFETCH(QString, port);
    QFETCH(int, bitmask);
    const QString serial = QStringLiteral("PORT");
    const ZIRHidDeviceInfo info
        = kind == 4 ? LoopbackHidBackend::zir4(serial) : LoopbackHidBackend::zir1(serial, 0x0010);
    m_backend->plug(info);
    Rig rig;
    if (kind == 1)
        QVERIFY(loadWithRevision(rig, m_backend.data(), info, 2));
    else
        QVERIFY(rig.setUp());
    QTRY_VERIFY(rig.controlId(serial, port) != 0);
    const quint64 control = rig.controlId(serial, port);
    LoopbackHidPeer* peer = m_backend->peer(info.path);
    QVERIFY(peer);

    // The toggle starts false: odd form first, even second, odd again.
    const QString value = ccfValue(QStringLiteral("0000 0001"), QStringLiteral("0000 0002"), 2);
    for (int i = 0; i < 3; ++i)
        rig.runtime->changeControlValue(control, value, QStringLiteral("tester"));
    QCOMPARE(takeTransmission(peer), sendReport(2, bitmask, 1));
    QCOMPARE(takeTransmission(peer), sendReport(2, bitmask, 2));
    QCOMPARE(takeTransmission(peer), sendReport(2, bitmask, 1));
}

void TestZIRComponentManager::disabledDeviceSendsNothing()
{
    const ZIRHidDeviceInfo info = LoopbackHidBackend::zir4(QStringLiteral("OFF"));
    m_backend->plug(info);
    Rig rig;
    QVERIFY(rig.setUp());
    QTRY_VERIFY(rig.controlId(QStringLiteral("OFF"), QStringLiteral("port_2")) != 0);
    const quint64 control = rig.controlId(QStringLiteral("OFF"), QStringLiteral("port_2"));
    Device description(*rig.device(QStringLiteral("OFF")));
    description.setEnabled(false);
    QVERIFY(rig.runtime->updateDevice(description, QString()));
    const QString value = ccfValue(QStringLiteral("0000 0001"), QStringLiteral("0000 0002"), 1);
    rig.runtime->changeControlValue(control, value, QString());
    // Unreadable values and unknown controls end quietly too.
    rig.runtime->changeControlValue(control, QStringLiteral("not a code"), QString());
    rig.runtime->changeControlValue(999999, value, QString());

    description.setEnabled(true);
    QVERIFY(rig.runtime->updateDevice(description, QString()));
    rig.runtime->changeControlValue(control, value, QString());
    // Only the request after enabling went out; the dropped one did not advance the toggle.
    QVERIFY(m_backend->peer(info.path)->waitForReports(1));
    QCOMPARE(m_backend->peer(info.path)->takeReports(), QList<QByteArray> { sendReport(1, 2, 1) });
}

void TestZIRComponentManager::valueWithoutPortIsATest()
{
    const ZIRHidDeviceInfo info = LoopbackHidBackend::zir4(QStringLiteral("TST"));
    m_backend->plug(info);
    Rig rig;
    QVERIFY(rig.setUp());
    QTRY_COMPARE(rig.devices().size(), 1);
    Control description;
    description.setName(QStringLiteral("Scratch"));
    description.setInternalId(QStringLiteral("scratch"));
    description.setDtype(Control::CCF);
    description.setDeviceId(rig.device(QStringLiteral("TST"))->id());
    Control* added = rig.runtime->addControl(description, QString());
    QVERIFY(added);
    const quint64 id = added->id();
    QSignalSpy values(rig.manager(), &IZandorComponentManager::hardwareValueChanged);
    const QString value = ccfValue(QStringLiteral("0000 0001"), QString(), 0);
    QTest::ignoreMessage(QtDebugMsg, "Not a proper port number, assuming device manager test.");
    rig.runtime->changeControlValue(id, value, QStringLiteral("tester"));
    QCOMPARE(values.count(), 1);
    QCOMPARE(values.at(0), (QList<QVariant> { id, value, QStringLiteral("ZIR TESTING") }));
    QTRY_COMPARE(rig.runtime->storage()->control(id)->value(), value);
    QVERIFY(m_backend->peer(info.path)->reports().isEmpty());
}

QTEST_MAIN(TestZIRComponentManager)
#include "tst_zircomponentmanager.moc"
