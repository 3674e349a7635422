/*
 * Runs the device manager's back end and two front ends in one process and checks that requests,
 * hardware reports and stored data agree on both sides. Most tests build a fresh Fixture, act
 * through a front end's commands, the runtime's own commands, the plug-in's live collection or its
 * manager signals, and then look at three places: the front ends' sync signals, the live
 * collection and the runtime's storage. Delivery goes through the event loop, so tests wait for
 * one signal before they check state or the absence of others. Setup has a fixed order: plug-in,
 * runtime, stored component, attached device, front ends.
 */
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include "shared/devicecollection.h"
#include "shared/devicemanager.h"
#include "shared/devicemanagercommands.h"
#include "shared/devicemanagercommunications.h"
#include "shared/devicemanagermirror.h"
#include "shared/devicemanagerprotocol.h"
#include "shared/devicemanagerruntime.h"
#include "shared/dmserializer.h"
#include "shared/locallink.h"
#include "shared/metatypes.h"
#include "shared/pluginmanager.h"
#include "testhost.h"
#include "zandor/izandorcomponentmanager.h"

using namespace Nortavex;

namespace
{

// Written into the stored component and also used to look up the loaded device on the host, so it
// has to equal the id under which the test plug-in is registered. With a different value
// backEndDevice() would find no device of that plug-in.
constexpr quint64 TestPluginId = 9001;

// One front end's "dm." objects joined to the engine hub as a connection would join them.
struct FrontEnd {
    // The link is declared before commands and sync, so it is constructed first and destroyed
    // last. Both objects it is joined to are gone before it, and each instance needs its own
    // client id on the shared hub.
    FrontEnd(EngineHub& hub, ClientId id)
        : link(hub, id)
    {
        // Requests and broadcasts take separate ways: commands is attached to the link, while sync
        // only listens to what comes in. A test can therefore spy on sync alone to see what this
        // client was told.
        link.attach(&commands);
        QObject::connect(&link, &LocalLink::incoming, &sync, &DeviceManagerCommunications::incoming);
    }
    LocalLink link;
    DeviceManagerCommands commands;
    DeviceManagerCommunications sync;
};

// The test plug-in loaded in both halves, a runtime holding one component of it
// ("Lamp" in "Living" with the controls "Power" and "Level") and two front ends.
struct Fixture {
    // Declaration order matters here, because members are destroyed in reverse. The front ends go
    // before the runtime, and the runtime goes before the hub, the directory and the host that it
    // was constructed with.
    ZandorTest::TestHost host;
    QTemporaryDir dir;
    EngineHub hub;
    QScopedPointer<DeviceManagerRuntime> runtime;
    QScopedPointer<FrontEnd> fe1, fe2;
    // Filled by setUp() from what the runtime returned. They stay 0 if setUp() fails early, which
    // is why tests stop on a false result before using them.
    quint64 componentId = 0, lampId = 0, powerId = 0, levelId = 0, livingId = 0;

    // Returns false at the first step that fails. Success also means that attaching the device has
    // put the stored component into the plug-in's live collection, since the last line looks up
    // levelId there.
    bool setUp()
    {
        if (!host.loadPlugin(ZandorTest::PluginLibrary::testPluginPath()))
            return false;
        runtime.reset(new DeviceManagerRuntime(hub, dir.path(), host.backEnd()));
        if (!runtime->load())
            return false;
        // The location has to exist before the lamp is described, because the lamp refers to it by
        // id. The later path "Living///Lamp///Level" depends on this link.
        livingId = runtime->addLocation(QStringLiteral("Living"));
        Component description;
        description.setName(QStringLiteral("Test component"));
        description.setPluginId(TestPluginId);
        // The device and its controls are created with a parent and are not deleted here. The
        // description itself is a local that ends with setUp(), so nothing below keeps a pointer
        // into it.
        auto lamp = new Device(&description);
        lamp->setName(QStringLiteral("Lamp"));
        lamp->setLocationId(livingId);
        auto power = new Control(lamp);
        power->setName(QStringLiteral("Power"));
        power->setDtype(Control::TOGGLE);
        power->setValue(QStringLiteral("0"));
        auto level = new Control(lamp);
        level->setName(QStringLiteral("Level"));
        level->setDtype(Control::RANGE);
        // Ids are read from the returned stored component, not from the description. "Power" was
        // created before "Level", so the stored lamp has "Power" at index 0 and "Level" at index
        // 1; swapping the two creations would swap powerId and levelId.
        Component* stored = runtime->addComponent(description, QString());
        if (!stored)
            return false;
        componentId = stored->id();
        Device* storedLamp = stored->findDevices(QString()).value(0);
        lampId = storedLamp->id();
        powerId = storedLamp->controls().value(0)->id();
        levelId = storedLamp->controls().value(1)->id();
        // Attached only after the component is stored, so the collection has to be filled from
        // data already in the store. The front ends are created last and tests add their spies
        // later still, which keeps setup traffic out of the counts.
        runtime->attachDevice(backEndDevice().data());
        fe1.reset(new FrontEnd(hub, 1));
        fe2.reset(new FrontEnd(hub, 2));
        return collection() && collection()->findControl(levelId);
    }

    QSharedPointer<IZandorDevice> backEndDevice() { return host.backEnd()->device(TestPluginId); }
    IZandorComponentManager* manager() { return backEndDevice()->componentManager(); }
    // Gives null when the device has no component manager. setUp() tests for that, so the tests
    // can dereference the result without checking again.
    DeviceCollection* collection() { return manager() ? manager()->deviceCollection() : nullptr; }
    // A snapshot of the whole store as bytes. Comparing two of them shows that nothing in the
    // store changed, without naming single fields.
    QByteArray storeJson() { return QJsonDocument(runtime->storage()->toJson()).toJson(); }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() first, and a
// slot ending in _data supplies the rows for the slot of the same name. Tests share no fixture, so
// they don't depend on each other's stored data.
class TestDeviceManagerRuntime : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void valueRequestReachesCollectionAndEveryFrontEnd();
    void hardwareReportsReachEveryFrontEnd();
    void backEndCommandsRouteLikeFrontEnds();
    void loadAnswersOnlyTheAsker();
    void pathLookups_data();
    void pathLookups();
    void managerSignalsChangeStoreAndLiveObjects();
    void addDeviceCopyAddsControlsToExistingDevice();
    void updatesKeepBackEndFields();
    void malformedRequestsRefused_data();
    void malformedRequestsRefused();
    void storePersistsAndReloads();
    void unreadableStoreKeptAside();
    void frontEndCollectionsFollowTheBackEnd();
    void lookupWithoutAnswerFails();
    void frontEndManagerRequestsReachTheBackEnd();
};

void TestDeviceManagerRuntime::initTestCase()
{
    // The spies record pointers, lists and enums as QVariant, and tests read them back with
    // value<T>(). That needs the types known to the meta-type system before the first signal is
    // spied on.
    registerMetaTypes();
    // This default is shared by the whole process, so it must be set before the first runtime is
    // created. A 10 ms delay lets storePersistsAndReloads() see a value on disk well inside the
    // waiting time of QTRY_VERIFY.
    DeviceManagerRuntime::defaults().valueSaveDelayMs = 10;
}

// Follows one request from a front end through the plug-in's collection to the store, both front
// ends, the runtime's local signals and the event list.
void TestDeviceManagerRuntime::valueRequestReachesCollectionAndEveryFrontEnd()
{
    Fixture f;
    QVERIFY(f.setUp());
    QSignalSpy toCollection(f.collection(), &DeviceCollection::hardwareValueChanged);
    QSignalSpy spy1(&f.fe1->sync, &IDeviceManagerSyncSignals::controlValueChanged);
    QSignalSpy spy2(&f.fe2->sync, &IDeviceManagerSyncSignals::controlValueChanged);
    QSignalSpy local(f.runtime->syncSignals(), &IDeviceManagerSyncSignals::controlValueChanged);

    QVERIFY(f.fe1->commands.changeControlValue(f.levelId, QStringLiteral("42"), QStringLiteral("tester"))
                ->execute());

    QTRY_COMPARE(spy2.count(), 1);
    QTRY_COMPARE(spy1.count(), 1);
    // The arguments are control id, new value and sender. The sender "tester" has to come through
    // unchanged, also to the front end that made the request.
    const QList<QVariant> expected { f.levelId, QStringLiteral("42"), QStringLiteral("tester") };
    QCOMPARE(spy1.first(), expected);
    QCOMPARE(spy2.first(), expected);
    QCOMPARE(local.count(), 1);
    // It went through the plug-in's own collection (a plain control echoes the request).
    QCOMPARE(toCollection.count(), 1);
    QCOMPARE(f.collection()->findControl(f.levelId)->value(), QStringLiteral("42"));
    QString stored;
    QVERIFY(f.runtime->storage()->getControlValue(f.levelId, stored));
    QCOMPARE(stored, QStringLiteral("42"));

    // And event nodes can react: device 19, the control's path, [value, sender].
    QTRY_COMPARE(f.host.backEnd()->events().size(), 1);
    // The path is built from the names of location, device and control, joined by "///". The
    // payload holds the same value and sender that the front ends received.
    const Event event = f.host.backEnd()->events().first();
    QCOMPARE(event.device(), qint64(DeviceManagerRuntime::EventDeviceId));
    QCOMPARE(event.eventString(), QStringLiteral("Living///Lamp///Level"));
    QCOMPARE(event.payloads(), (QStringList { "42", "tester" }));
}

void TestDeviceManagerRuntime::hardwareReportsReachEveryFrontEnd()
{
    Fixture f;
    QVERIFY(f.setUp());
    QSignalSpy values1(&f.fe1->sync, &IDeviceManagerSyncSignals::controlValueChanged);
    QSignalSpy values2(&f.fe2->sync, &IDeviceManagerSyncSignals::controlValueChanged);
    QSignalSpy status1(&f.fe1->sync, &IDeviceManagerSyncSignals::deviceStatusChanged);
    QSignalSpy status2(&f.fe2->sync, &IDeviceManagerSyncSignals::deviceStatusChanged);

    // The change starts at the live object this time, with no request and no sender given. The
    // broadcast therefore carries the sender "Hardware", as checked below.
    f.collection()->findControl(f.powerId)->setHardwareValue(QStringLiteral("1"));
    f.collection()->findDevice(f.lampId)->setHardwareStatus(Device::ERROR);

    QTRY_COMPARE(values1.count(), 1);
    QTRY_COMPARE(values2.count(), 1);
    QCOMPARE(
        values2.first(), (QList<QVariant> { f.powerId, QStringLiteral("1"), QStringLiteral("Hardware") }));
    QTRY_COMPARE(status1.count(), 1);
    QTRY_COMPARE(status2.count(), 1);
    QCOMPARE(status1.first().at(0).toULongLong(), f.lampId);
    QCOMPARE(status1.first().at(1).value<Device::Status>(), Device::ERROR);
    // Starts with a value other than the expected one, so a lookup that returned true without
    // writing its result would be caught.
    Device::Status status = Device::OK;
    QVERIFY(f.runtime->storage()->getDeviceStatusOfControl(f.powerId, status));
    QCOMPARE(status, Device::ERROR);
}

// Requests made through the runtime's own commands take the queued route too, and a request for a
// detached plug-in must not hold up those that follow it.
void TestDeviceManagerRuntime::backEndCommandsRouteLikeFrontEnds()
{
    Fixture f;
    QVERIFY(f.setUp());
    QSignalSpy spy(&f.fe1->sync, &IDeviceManagerSyncSignals::controlValueChanged);
    {
        // Started and dropped at once, as actions do.
        f.runtime->commands()
            ->changeControlValue(f.powerId, QStringLiteral("100"), QStringLiteral("Action"))
            ->start();
    }
    // Queued: nothing happens inside the call.
    QCOMPARE(f.collection()->findControl(f.powerId)->value(), QStringLiteral("0"));
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("100"));

    // A control whose plug-in is not attached is dropped; later requests still flow.
    f.runtime->detachDevice(TestPluginId);
    f.runtime->commands()
        ->changeControlValue(f.powerId, QStringLiteral("5"), QStringLiteral("Action"))
        ->start();
    // The location request serves as a marker. It is started after the value request, so once
    // locationsChanged arrives the value "5" has already been dealt with, and a spy count still at
    // 1 shows that it was not broadcast.
    QSignalSpy locations(&f.fe1->sync, &IDeviceManagerSyncSignals::locationsChanged);
    f.runtime->commands()->addLocation(QStringLiteral("Hall"))->start();
    QTRY_COMPARE(locations.count(), 1);
    QCOMPARE(spy.count(), 1);
    // Still "100" from the first request: the "5" sent after detachDevice() did not reach the live
    // control.
    QCOMPARE(f.collection()->findControl(f.powerId)->value(), QStringLiteral("100"));
}

void TestDeviceManagerRuntime::loadAnswersOnlyTheAsker()
{
    Fixture f;
    QVERIFY(f.setUp());
    QSignalSpy loaded1(&f.fe1->sync, &IDeviceManagerSyncSignals::loaded);
    QSignalSpy loaded2(&f.fe2->sync, &IDeviceManagerSyncSignals::loaded);
    QVERIFY(f.fe1->commands.load()->execute());
    QTRY_COMPARE(loaded1.count(), 1);
    // Checked only after the asker has its answer. Before that, a count of 0 would say nothing.
    QCOMPARE(loaded2.count(), 0);
    const auto components = loaded1.first().at(0).value<ComponentList>();
    const auto locations = loaded1.first().at(1).value<QList<LocationPtr>>();
    QCOMPARE(components.size(), 1);
    QCOMPARE(components.first()->id(), f.componentId);
    const auto devices = components.first()->findDevices(QString());
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.first()->controls().size(), 2);
    // The order of the controls survives the trip to the front end: index 1 is "Level", as it was
    // in setUp().
    QCOMPARE(devices.first()->controls().at(1)->id(), f.levelId);
    QCOMPARE(locations.size(), 1);
    QCOMPARE(locations.first()->name(), QStringLiteral("Living"));

    // The back end's own load answers on its local signals.
    QSignalSpy local(f.runtime->syncSignals(), &IDeviceManagerSyncSignals::loaded);
    f.runtime->commands()->load()->execute();
    QTRY_COMPARE(local.count(), 1);
}

void TestDeviceManagerRuntime::pathLookups_data()
{
    QTest::addColumn<bool>("backEnd");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("matches");
    // Runs the same three paths against both implementations of the command interface, which gives
    // six rows. A well-formed path with no match counts as success with an empty list, whereas
    // "Living///Lamp" has two parts instead of three and counts as failure.
    for (bool backEnd : { false, true }) {
        const char* side = backEnd ? "back end" : "front end";
        QTest::addRow("%s: both controls", side) << backEnd << "Living///Lamp///*" << true << 2;
        QTest::addRow("%s: no match", side) << backEnd << "Nowhere///*///*" << true << 0;
        QTest::addRow("%s: not a path", side) << backEnd << "Living///Lamp" << false << 0;
    }
}

void TestDeviceManagerRuntime::pathLookups()
{
    QFETCH(bool, backEnd);
    QFETCH(QString, path);
    QFETCH(bool, success);
    QFETCH(int, matches);
    Fixture f;
    QVERIFY(f.setUp());
    // Both sides are used through the same interface, so the checks below hold for either without
    // a special case.
    IDeviceManagerCommands* commands = backEnd ? f.runtime->commands() : &f.fe1->commands;
    int calls = 0;
    QList<quint64> ids;
    // Starts as the opposite of the expected result, so the comparison passes only if the callback
    // has really written it.
    bool ok = !success;
    {
        // The command goes out of scope before the answer arrives, so the callback has to outlive
        // it. The callback writes to locals by reference, which works because the test waits for
        // the call before it leaves.
        auto command = commands->controlIdsByPath(path, QStringLiteral("FrontEnd"));
        command->setControlCB([&](QList<quint64> result, bool good, bool) {
            ++calls;
            ids = result;
            ok = good;
        });
        QVERIFY(command->execute());
        QVERIFY(!command->execute()); // a request runs once
    }
    QCOMPARE(calls, 0); // never inside execute()
    QTRY_COMPARE(calls, 1);
    QCOMPARE(ok, success);
    QCOMPARE(ids.size(), matches);
    // Matches come back in the order of the device's controls, not just as a set of ids.
    if (matches == 2)
        QCOMPARE(ids, (QList<quint64> { f.powerId, f.levelId }));
    // An answered lookup must be removed from the list of waiting ones. In the back end rows the
    // front end made no request, so the count is 0 there anyway.
    QCOMPARE(f.fe1->commands.pendingLookups(), 0);
}

// The plug-in's manager asks for changes by emitting signals. Each change is checked in the second
// front end, in the store and in the live collection.
void TestDeviceManagerRuntime::managerSignalsChangeStoreAndLiveObjects()
{
    Fixture f;
    QVERIFY(f.setUp());
    QSignalSpy added(&f.fe2->sync, &IDeviceManagerSyncSignals::componentAdded);
    QSignalSpy deviceDeleted(&f.fe2->sync, &IDeviceManagerSyncSignals::deviceDeleted);
    QSignalSpy controlUpdated(&f.fe2->sync, &IDeviceManagerSyncSignals::controlUpdated);

    ComponentPtr description(new Component);
    description->setName(QStringLiteral("Found by the plug-in"));
    auto device = new Device(description.data());
    device->setName(QStringLiteral("Sensor"));
    new Control(device);
    emit f.manager()->createComponent(description);

    QTRY_COMPARE(added.count(), 1);
    const auto component = added.first().at(0).value<ComponentPtr>();
    // The ids of new objects continue above those already given out, so an id from setUp() is not
    // used again.
    QVERIFY(component->id() > f.levelId);
    QCOMPARE(component->pluginId(), TestPluginId); // an unset plug-in id is the asking device's
    const quint64 sensorId = component->findDevices(QString()).value(0)->id();
    QVERIFY(f.collection()->findComponent(component->id()));
    QVERIFY(f.collection()->findDevice(sensorId));
    QVERIFY(f.runtime->storage()->device(sensorId));

    emit f.manager()->deleteDevice(sensorId);
    QTRY_COMPARE(deviceDeleted.count(), 1);
    QCOMPARE(deviceDeleted.first().at(0).toULongLong(), sensorId);
    QVERIFY(!f.runtime->storage()->device(sensorId));
    // The store is checked directly after the broadcast, but the live object is waited for, since
    // it may be removed a little later than the stored one.
    QTRY_VERIFY(!f.collection()->findDevice(sensorId));

    // The object is named by its type together with its id. The new configuration has to be the
    // same in the broadcast, the live control and the store.
    emit f.manager()->updateConfig(
        DMObject::CONTROL, f.levelId, QStringLiteral("{\"max\":9}"), QStringLiteral("plug-in"));
    QTRY_COMPARE(controlUpdated.count(), 1);
    QCOMPARE(controlUpdated.first().at(0).value<ControlPtr>()->config(), QStringLiteral("{\"max\":9}"));
    QCOMPARE(f.collection()->findControl(f.levelId)->config(), QStringLiteral("{\"max\":9}"));
    QCOMPARE(f.runtime->storage()->control(f.levelId)->config(), QStringLiteral("{\"max\":9}"));
}

// Adding a device whose id is already stored extends that device instead of creating a second one.
void TestDeviceManagerRuntime::addDeviceCopyAddsControlsToExistingDevice()
{
    Fixture f;
    QVERIFY(f.setUp());
    QSignalSpy added(&f.fe1->sync, &IDeviceManagerSyncSignals::controlAdded);
    {
        // The copy keeps the lamp's id, and that is what ties the request to the existing device.
        // Only the two controls added here are new.
        Device copy(*f.runtime->storage()->device(f.lampId));
        for (const char* name : { "Up", "Down" }) {
            auto control = new Control(&copy);
            control->setName(QString::fromLatin1(name));
        }
        f.fe2->commands.addDevice(copy)->start();
    } // the caller destroys its copy right away
    // Two signals for two new controls, in the order they were added, so index 1 is "Down". The
    // lamp goes from 2 to 4 controls: the ones it already had are neither doubled nor announced
    // again.
    QTRY_COMPARE(added.count(), 2);
    QCOMPARE(added.at(1).at(0).value<ControlPtr>()->name(), QStringLiteral("Down"));
    QCOMPARE(f.runtime->storage()->device(f.lampId)->controls().size(), 4);
    QCOMPARE(f.collection()->findDevice(f.lampId)->controls().size(), 4);
    QList<quint64> ids;
    // The new control can be found by path at once, so path lookups take in controls that were
    // added later.
    QVERIFY(f.runtime->storage()->getControlIdsByPath(QStringLiteral("Living///Lamp///Down"), ids));
    QCOMPARE(ids.size(), 1);
}

// An update from a front end may change descriptive fields, but the back end keeps its own value,
// status and parent, and refuses a location that doesn't exist.
void TestDeviceManagerRuntime::updatesKeepBackEndFields()
{
    Fixture f;
    QVERIFY(f.setUp());
    QSignalSpy deviceUpdated(&f.fe1->sync, &IDeviceManagerSyncSignals::deviceUpdated);
    QSignalSpy controlUpdated(&f.fe1->sync, &IDeviceManagerSyncSignals::controlUpdated);

    // Name and internal id should be taken over. The value "999" and the device id 12345 should be
    // ignored, leaving "0" and lampId in the store.
    Control control(*f.runtime->storage()->control(f.powerId));
    control.setName(QStringLiteral("Switch"));
    control.setInternalId(QStringLiteral("out-3"));
    control.setValue(QStringLiteral("999"));
    control.setDeviceId(12345);
    f.fe1->commands.updateControl(control, QStringLiteral("UI"))->start();
    // The new name should be taken over. The status should stay UNKNOWN although OK is sent, and
    // the unknown location 987654 should leave livingId in place.
    Device device(*f.runtime->storage()->device(f.lampId));
    device.setName(QStringLiteral("Ceiling"));
    device.setStatus(Device::OK);
    device.setLocationId(987654); // no such location
    f.fe1->commands.updateDevice(device, QStringLiteral("UI"))->start();

    // The control update was started first, so it has arrived by the time the device update is
    // seen and needs no wait of its own.
    QTRY_COMPARE(deviceUpdated.count(), 1);
    QCOMPARE(controlUpdated.count(), 1);
    const Control* storedControl = f.runtime->storage()->control(f.powerId);
    QCOMPARE(storedControl->name(), QStringLiteral("Switch"));
    QCOMPARE(storedControl->internalId(), QStringLiteral("out-3"));
    QCOMPARE(storedControl->value(), QStringLiteral("0"));
    QCOMPARE(storedControl->deviceId(), f.lampId);
    QCOMPARE(f.collection()->findControl(f.powerId)->internalId(), QStringLiteral("out-3"));
    const Device* storedDevice = f.runtime->storage()->device(f.lampId);
    QCOMPARE(storedDevice->name(), QStringLiteral("Ceiling"));
    QCOMPARE(storedDevice->status(), Device::UNKNOWN);
    QCOMPARE(storedDevice->locationId(), f.livingId);
    QCOMPARE(f.collection()->findDevice(f.lampId)->name(), QStringLiteral("Ceiling"));
    // The path follows both renames, from "Living///Lamp///Power" to "Living///Ceiling///Switch".
    QCOMPARE(f.runtime->storage()->controlPath(f.powerId), QStringLiteral("Living///Ceiling///Switch"));

    // A plug-in editor's configuration change reaches the store, the live object and every front end.
    QSignalSpy componentUpdated(&f.fe2->sync, &IDeviceManagerSyncSignals::componentUpdated);
    f.fe1->commands
        .updateConfig(DMObject::COMPONENT, f.componentId, QStringLiteral("port=3"), QStringLiteral("UI"))
        ->start();
    QTRY_COMPARE(componentUpdated.count(), 1);
    QCOMPARE(componentUpdated.first().at(0).value<ComponentPtr>()->config(), QStringLiteral("port=3"));
    QCOMPARE(componentUpdated.first().at(1).toString(), QStringLiteral("UI"));
    QCOMPARE(f.collection()->findComponent(f.componentId)->config(), QStringLiteral("port=3"));
    QCOMPARE(f.runtime->storage()->component(f.componentId)->config(), QStringLiteral("port=3"));
}

void TestDeviceManagerRuntime::malformedRequestsRefused_data()
{
    namespace P = DeviceManagerProtocol;
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("bytes");
    // A well-formed value request that some rows spoil. Cutting 3 bytes ends it inside the last
    // argument, and adding one byte leaves data over after the last argument has been read.
    const QByteArray good = packArgs(quint64(1), QStringLiteral("v"), QStringLiteral("s"));
    QTest::newRow("truncated value request") << P::ChangeControlValue << good.left(good.size() - 3);
    QTest::newRow("bytes left over") << P::ChangeControlValue << good + QByteArray("x");
    // The length 6 is given because the data starts with a zero byte. Without it QByteArray would
    // stop there and the row would test empty input instead.
    QTest::newRow("garbage component") << P::AddComponent << QByteArray("\x00\xff\xff\xff\xff\x01", 6);
    QTest::newRow("null component") << P::AddComponent << packArgs(ComponentPtr(), QStringLiteral("s"));
    QTest::newRow("huge child count") << P::AddDevice
                                      << QByteArray::fromHex("02"
                                                             "0000000000000001"
                                                             "ffffffff");
    QTest::newRow("empty delete") << P::DeleteDevice << QByteArray();
    QTest::newRow("load with arguments") << P::Load << packArgs(quint64(1));
    QTest::newRow("lookup without token") << P::ControlIdsByPath << packArgs(QStringLiteral("a///b///c"));
    // The arguments have the right types and number here. The object type is what gets the request
    // refused, so decoding without an error is not enough to accept it.
    QTest::newRow("config of a location")
        << P::UpdateConfig
        << packArgs(qint32(DMObject::LOCATION), quint64(1), QStringLiteral("c"), QStringLiteral("s"));
    // The bytes are those of a good request, so only the operation name can cause the refusal.
    QTest::newRow("unknown operation") << QStringLiteral("dropTables") << good;
}

void TestDeviceManagerRuntime::malformedRequestsRefused()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, bytes);
    Fixture f;
    QVERIFY(f.setUp());
    // Taken after setUp(), so the comparison covers the component and location that a wrongly
    // accepted request could have altered.
    const QByteArray before = f.storeJson();
    // Listens on the link rather than on sync, so a message is counted even if sync would not turn
    // it into a signal.
    QSignalSpy anything(&f.fe1->link, &LocalLink::incoming);

    // Handed straight to the hub in the name of client 1, because the commands object packs its
    // own arguments and could not produce these bytes.
    f.hub.deliver(1, DeviceManagerProtocol::Topic, bytes, f.fe1->commands.requesterId(), operation);
    QCOMPARE(f.storeJson(), before);

    // The next good request is served, and nothing else reached the front end before it.
    f.fe1->commands.changeControlValue(f.powerId, QStringLiteral("1"), QStringLiteral("after"))->start();
    QTRY_COMPARE(anything.count(), 1);
    QCOMPARE(anything.first().at(3).toString(), DeviceManagerProtocol::ControlValueChanged);
}

void TestDeviceManagerRuntime::storePersistsAndReloads()
{
    Fixture f;
    QVERIFY(f.setUp());
    QSignalSpy spy(&f.fe1->sync, &IDeviceManagerSyncSignals::controlValueChanged);
    // A value change alone, with no object added or removed, has to be enough to get the store
    // written.
    f.collection()->findControl(f.levelId)->setHardwareValue(QStringLiteral("33"));
    QTRY_COMPARE(spy.count(), 1);
    // Values reach the disk shortly after they change, without a structural change.
    QTRY_VERIFY(QFile(f.runtime->storeFile()).open(QIODevice::ReadOnly)
        && QFile(f.runtime->storeFile()).size() > 0 && [&] {
               // Opened again on each poll, so the check sees what is on disk at that moment. The
               // quotes in the search text make it match the whole string "33" and not digits
               // inside a longer number.
               QFile file(f.runtime->storeFile());
               file.open(QIODevice::ReadOnly);
               return file.readAll().contains("\"33\"");
           }());
    // The snapshot is taken once the value is on disk, so memory and file should hold the same
    // data when the second runtime loads it.
    const QByteArray expected = f.storeJson();
    const quint64 next = f.runtime->storage()->nextId();

    EngineHub otherHub;
    // A second runtime on the same directory, with its own hub and no back end. Everything it
    // knows must therefore come from the file.
    DeviceManagerRuntime reloaded(otherHub, f.dir.path(), nullptr);
    QVERIFY(reloaded.load());
    QCOMPARE(QJsonDocument(reloaded.storage()->toJson()).toJson(), expected);
    // Ids go on where they stopped.
    QCOMPARE(reloaded.addLocation(QStringLiteral("Hall")), next);
}

// A store that can't be parsed must not be lost when the runtime later writes a new one.
void TestDeviceManagerRuntime::unreadableStoreKeptAside()
{
    QTemporaryDir dir;
    const QString store = QDir(dir.path()).filePath(DeviceManagerRuntime::StoreFileName);
    QFile file(store);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{ \"format\": \"zandor.devicemanager\", broken");
    // Closed before the runtime starts, so that the buffered text is on disk when load() reads it.
    file.close();

    EngineHub hub;
    DeviceManagerRuntime runtime(hub, dir.path(), nullptr);
    // load() reports the failure, yet the runtime stays usable: it starts empty and still accepts
    // a location, for which it returns an id other than 0.
    QVERIFY(!runtime.load());
    QVERIFY(runtime.storage()->components().isEmpty());
    QVERIFY(runtime.addLocation(QStringLiteral("Hall")));
    QFile aside(store + QStringLiteral(".unreadable"));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QVERIFY(aside.readAll().contains("broken"));
    // Reads the file at the original path with a separate storage object. No event loop runs after
    // addLocation(), so a structural change is written within that call and doesn't wait for the
    // delay used for values.
    DeviceManagerStorage again;
    QVERIFY(again.load(store));
    QCOMPARE(again.locations().size(), 1);
}

void TestDeviceManagerRuntime::frontEndCollectionsFollowTheBackEnd()
{
    Fixture f;
    QVERIFY(f.setUp());
    DeviceCollection* frontEnd
        = f.host.frontEnd()->device(TestPluginId)->componentManager()->deviceCollection();
    // Both halves of the plug-in run in this process. If they shared one collection, the checks
    // below would pass without any mirroring.
    QVERIFY(frontEnd != f.collection());
    DeviceManagerMirror mirror(f.fe1->sync, f.fe1->commands);
    // The collection is filled later, through the event loop, so the first lookup has to wait.
    mirror.attach(TestPluginId, frontEnd);
    QTRY_VERIFY(frontEnd->findControl(f.levelId));
    QCOMPARE(frontEnd->findDevice(f.lampId)->name(), QStringLiteral("Lamp"));

    // Values arrive silently: the front end never reports them back as hardware.
    Control* level = frontEnd->findControl(f.levelId);
    QSignalSpy changed(level, &Control::valueChanged);
    QSignalSpy reported(frontEnd, &DeviceCollection::hardwareValueChanged);
    f.collection()->findControl(f.levelId)->setHardwareValue(QStringLiteral("5"));
    QTRY_COMPARE(level->value(), QStringLiteral("5"));
    // One change for one report, so the value is applied once. If the mirror set it as a hardware
    // value, reported would count it as well, and it could travel back to the back end.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(reported.count(), 0);

    f.collection()->findDevice(f.lampId)->setHardwareStatus(Device::OK);
    QTRY_COMPARE(frontEnd->findDevice(f.lampId)->status(), Device::OK);

    // A component created by the back end's plug-in has to appear in the mirrored collection
    // without a new load. It comes after the first one, hence index 1 below.
    ComponentPtr description(new Component);
    auto device = new Device(description.data());
    device->setName(QStringLiteral("Door"));
    new Control(device);
    emit f.manager()->createComponent(description);
    QTRY_COMPARE(frontEnd->components().size(), 2);
    const quint64 doorId = frontEnd->components().at(1)->findDevices(QString()).value(0)->id();
    QVERIFY(frontEnd->findDevice(doorId));

    emit f.manager()->deleteDevice(doorId);
    QTRY_VERIFY(!frontEnd->findDevice(doorId));
    // The delete comes from the other front end, while the mirror listens to the first. It
    // therefore has to arrive as a broadcast from the back end.
    f.fe2->commands.deleteComponent(f.componentId)->start();
    QTRY_COMPARE(frontEnd->components().size(), 1);
    QTRY_VERIFY(!f.collection()->findComponent(f.componentId));
}

void TestDeviceManagerRuntime::lookupWithoutAnswerFails()
{
    int calls = 0;
    bool success = true;
    // Shared by both cases below, so calls goes on counting: 1 after the first lookup and 2 after
    // the second. A lookup that called back twice would break the later comparison.
    auto callback = [&](QList<quint64>, bool ok, bool) {
        ++calls;
        success = ok;
    };
    {
        // Not connected: nothing is sent, the lookup fails later, never inside execute().
        DeviceManagerCommands alone;
        QVERIFY(!alone.changeControlValue(1, QStringLiteral("1"), QStringLiteral("s"))->execute());
        auto lookup = alone.controlIdsByPath(QStringLiteral("*///*///*"), QStringLiteral("FrontEnd"));
        lookup->setControlCB(callback);
        QVERIFY(!lookup->execute());
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
        QVERIFY(!success);
    }
    {
        // Sent, but the answer never comes: the lookup fails after the time-out and is not kept.
        const int saved = DeviceManagerCommands::defaults().answerTimeoutMs;
        DeviceManagerCommands::defaults().answerTimeoutMs = 20;
        DeviceManagerCommands silent;
        QObject sink;
        // A listener that does nothing makes the commands object count as connected, so execute()
        // returns true. Nobody answers, which leaves the time-out as the only way for the lookup
        // to end.
        QObject::connect(&silent, &DeviceManagerCommands::outgoing, &sink, [] {});
        auto lookup = silent.controlIdsByPath(QStringLiteral("*///*///*"), QStringLiteral("FrontEnd"));
        lookup->setControlCB(callback);
        // Set back to true because the first case left it false. The check below would otherwise
        // pass on the old result.
        success = true;
        QVERIFY(lookup->execute());
        QCOMPARE(silent.pendingLookups(), 1);
        QTRY_COMPARE(calls, 2);
        QVERIFY(!success);
        QCOMPARE(silent.pendingLookups(), 0);
        DeviceManagerCommands::defaults().answerTimeoutMs = saved;
    }
}

void TestDeviceManagerRuntime::frontEndManagerRequestsReachTheBackEnd()
{
    Fixture f;
    QVERIFY(f.setUp());
    // A front end's plug-in manager with its own half of the test plug-in.
    QTemporaryDir plugins;
    // The library is copied into a directory of its own, so loadPlugins() finds only this plug-in
    // there.
    QVERIFY(
        QFile::copy(ZandorTest::PluginLibrary::testPluginPath(), plugins.filePath("libzandortestplugin.so")));
    PluginManager manager(
        nullptr, f.host.frontEnd(), QDir(), QStringLiteral("testhost"), QStringLiteral("tester"), false);
    manager.setPluginDirectory(plugins.path());
    manager.loadPlugins(true);
    QVERIFY(manager.enableDevice(TestPluginId, true));
    IZandorComponentManager* frontEndManager = manager.device(TestPluginId, true)->componentManager();
    QVERIFY(frontEndManager);

    // Joins the plug-in manager's signals to the first front end's commands. The spies sit on the
    // second front end, so what they see has gone through the back end.
    DeviceManager bridge(f.fe1->commands, f.fe1->sync, manager);
    QSignalSpy added(&f.fe2->sync, &IDeviceManagerSyncSignals::componentAdded);
    QSignalSpy updated(&f.fe2->sync, &IDeviceManagerSyncSignals::controlUpdated);
    QSignalSpy deleted(&f.fe2->sync, &IDeviceManagerSyncSignals::controlDeleted);

    // Not started: nothing is forwarded.
    emit frontEndManager->deleteControl(f.powerId);
    // The same control is deleted again after this call. The delete emitted before it must have
    // had no effect, and only the later one may be announced.
    bridge.start();
    ComponentPtr description(new Component);
    description->setName(QStringLiteral("From an editor"));
    emit frontEndManager->createComponent(description);
    emit frontEndManager->updateConfig(
        DMObject::CONTROL, f.levelId, QStringLiteral("cfg"), QStringLiteral("editor"));
    emit frontEndManager->deleteControl(f.powerId);

    // The delete was emitted last, so waiting for it means that the create and the update before
    // it have arrived, and their counts can be compared directly.
    QTRY_COMPARE(deleted.count(), 1);
    QCOMPARE(added.count(), 1);
    // The editor's description had no plug-in id set. It is filled in on the way with that of the
    // device whose manager asked.
    QCOMPARE(added.first().at(0).value<ComponentPtr>()->pluginId(), TestPluginId);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(f.runtime->storage()->control(f.levelId)->config(), QStringLiteral("cfg"));
    QVERIFY(!f.runtime->storage()->control(f.powerId));
    // Two components: the one from setUp() and the one from the editor.
    QCOMPARE(f.runtime->storage()->components().size(), 2);

    bridge.stop();
    emit frontEndManager->deleteControl(f.levelId);
    f.fe1->commands.addLocation(QStringLiteral("marker"))->start();
    // The new location is a marker again. When it arrives, a delete forwarded after stop() would
    // already have been carried out, so finding levelId in the store shows that it was not sent.
    QSignalSpy locations(&f.fe2->sync, &IDeviceManagerSyncSignals::locationsChanged);
    QTRY_COMPARE(locations.count(), 1);
    QVERIFY(f.runtime->storage()->control(f.levelId));
    manager.unloadPlugins();
}

// Creates a QCoreApplication, which supplies the event loop that the waiting macros need, without
// requiring a display. The generated file is included after it because the Q_OBJECT class is
// declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDeviceManagerRuntime)
#include "tst_devicemanagerruntime.moc"
