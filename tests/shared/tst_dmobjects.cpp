/*
 * Tests the live tree of components, devices and controls and the collection that builds, runs and
 * watches it. Descriptions made by makeTree go into loadComponents, which creates its own objects
 * through the overridable factory methods. From then on, value and status reports travel up from
 * an object to the collection's signals, while value requests travel down from the collection to a
 * control. Signal spies are attached after loading, so they count only what the tested call
 * causes. Running state depends on the enabled flags and on whether the collection itself has been
 * started.
 */
#include "shared/component.h"
#include "shared/control.h"
#include "shared/device.h"
#include "shared/devicecollection.h"

#include <QSignalSpy>
#include <QTest>

using namespace Nortavex;

namespace
{

// A description tree as the host hands it to loadComponents: component -> devices -> controls.
ComponentPtr makeTree(quint64 componentId, int devices, int controlsPerDevice, bool enabled = true)
{
    // Ids encode the position in the tree: device = component * 100 + index, control = component *
    // 10000 + device index * 100 + control index. In component 1, the second device is 101 and its
    // third control is 10102. The ids stay distinct as long as there are no more than 100 devices
    // and 100 controls per parent.
    ComponentPtr component(new Component);
    component->setId(componentId);
    component->setName(QStringLiteral("Component %1").arg(componentId));
    component->setPluginId(42);
    component->setEnabled(enabled);
    for (int d = 0; d < devices; ++d) {
        auto device = new Device(component.data());
        device->setId(componentId * 100 + d);
        // Internal ids start again at dev0 in each component, so they are not unique across a
        // collection.
        device->setInternalId(QStringLiteral("dev%1").arg(d));
        device->setComponentId(componentId);
        for (int c = 0; c < controlsPerDevice; ++c) {
            auto control = new Control(device);
            control->setId(componentId * 10000 + d * 100 + c);
            control->setDeviceId(device->id());
            control->setValue(QStringLiteral("v%1").arg(c));
        }
    }
    // The returned pointer owns the component, and the component owns its devices and controls
    // through their parent links.
    return component;
}

// A plug-in kind of collection that counts its factory calls.
class CountingCollection : public DeviceCollection
{
public:
    using DeviceCollection::DeviceCollection;
    // Counts the call and leaves the construction to the base class, so the resulting model is the
    // same as in a plain DeviceCollection. The other two factories work the same way.
    Component* createComponent(const Component& description) override
    {
        ++componentCalls;
        return DeviceCollection::createComponent(description);
    }
    Device* createDevice(const Device& description, Component* parent) override
    {
        ++deviceCalls;
        return DeviceCollection::createDevice(description, parent);
    }
    Control* createControl(const Control& description, Device* parent) override
    {
        ++controlCalls;
        return DeviceCollection::createControl(description, parent);
    }
    int componentCalls = 0, deviceCalls = 0, controlCalls = 0;
};

} // namespace

class tst_DMObjects : public QObject
{
    Q_OBJECT
private slots:
    // Runs before the first test. The two enum types have to be registered so that signal spies
    // can record them as arguments and the tests can read them back.
    void initTestCase()
    {
        qRegisterMetaType<Nortavex::DMObject::Type>();
        qRegisterMetaType<Nortavex::Device::Status>();
    }

    void copyConstructorsCopyFieldsNotChildren()
    {
        // The source has two devices, so the empty child list checked below shows that copying
        // leaves children behind.
        ComponentPtr tree = makeTree(7, 2, 1);
        tree->setInternalId(QStringLiteral("int"));
        tree->setConfig(QStringLiteral("{\"a\":1}"));
        tree->setEnabled(false);
        Component copy(*tree);
        QCOMPARE(copy.id(), quint64(7));
        QCOMPARE(copy.name(), tree->name());
        QCOMPARE(copy.internalId(), QStringLiteral("int"));
        QCOMPARE(copy.config(), tree->config());
        QCOMPARE(copy.pluginId(), quint64(42));
        QCOMPARE(copy.enabled(), false);
        QVERIFY(copy.children().isEmpty());

        Device device;
        device.setId(5);
        device.setSortOrder(3);
        device.setDevTemplate(QStringLiteral("THERMOSTAT"));
        device.setLocationId(9);
        device.setStatus(Device::ERROR);
        device.setEnabled(false);
        // Gives the source a child that the copy must not take over.
        new Control(&device);
        // The parent comes from the second argument and not from the source, which has none here.
        Device deviceCopy(device, tree.data());
        QCOMPARE(deviceCopy.sortOrder(), 3);
        QCOMPARE(deviceCopy.devTemplate(), QStringLiteral("THERMOSTAT"));
        QCOMPARE(deviceCopy.locationId(), quint64(9));
        QCOMPARE(deviceCopy.status(), Device::ERROR);
        QCOMPARE(deviceCopy.enabled(), false);
        QCOMPARE(deviceCopy.component(), tree.data());
        QVERIFY(deviceCopy.controls().isEmpty());

        Control control;
        control.setDtype(Control::RANGE);
        control.setDconfig(QStringLiteral("{}"));
        control.setValue(QStringLiteral("12"));
        control.setSortOrder(4);
        // Declared after deviceCopy, so it is destroyed first and detaches itself from its parent
        // before that parent goes away.
        Control controlCopy(control, &deviceCopy);
        QCOMPARE(controlCopy.dtype(), int(Control::RANGE));
        QCOMPARE(controlCopy.dconfig(), QStringLiteral("{}"));
        QCOMPARE(controlCopy.value(), QStringLiteral("12"));
        QCOMPARE(controlCopy.sortOrder(), 4);
        QCOMPARE(controlCopy.device(), &deviceCopy);
        deviceCopy.setParent(nullptr); // the tree's owner must not delete a stack object
    }

    // Each row pairs a property with a value that differs from that of a fresh Device, since
    // otherwise the first write would be silent. The signal is passed as text, which Qt matches by
    // spelling, so the argument type carries its full namespace.
    void changeSignalsOnlyOnChange_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("device name") << QByteArray("name") << QVariant(QStringLiteral("x"))
                                     << QByteArray(SIGNAL(nameChanged(quint64, Nortavex::DMObject::Type)));
        QTest::newRow("device internalId")
            << QByteArray("internalId") << QVariant(QStringLiteral("x"))
            << QByteArray(SIGNAL(internalIdChanged(quint64, Nortavex::DMObject::Type)));
        QTest::newRow("device config")
            << QByteArray("config") << QVariant(QStringLiteral("x"))
            << QByteArray(SIGNAL(configChanged(quint64, Nortavex::DMObject::Type)));
        QTest::newRow("device enabled")
            << QByteArray("enabled") << QVariant(false)
            << QByteArray(SIGNAL(enabledChanged(quint64, Nortavex::DMObject::Type)));
        QTest::newRow("device sortOrder")
            << QByteArray("sortOrder") << QVariant(5)
            << QByteArray(SIGNAL(sortOrderChanged(quint64, Nortavex::DMObject::Type)));
        QTest::newRow("device devTemplate")
            << QByteArray("devTemplate") << QVariant(QStringLiteral("TV"))
            << QByteArray(SIGNAL(devTemplateChanged(quint64, Nortavex::DMObject::Type)));
        QTest::newRow("device locationId")
            << QByteArray("locationId") << QVariant(quint64(3))
            << QByteArray(SIGNAL(locationIdChanged(quint64, Nortavex::DMObject::Type)));
        QTest::newRow("device componentId")
            << QByteArray("componentId") << QVariant(quint64(3))
            << QByteArray(SIGNAL(componentIdChanged(quint64, Nortavex::DMObject::Type)));
        // fromValue keeps the enum type inside the QVariant, which the property needs when it is
        // written.
        QTest::newRow("device status")
            << QByteArray("status") << QVariant::fromValue(Device::OK)
            << QByteArray(SIGNAL(statusChanged(quint64, Nortavex::DMObject::Type)));
    }

    void changeSignalsOnlyOnChange()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, signal);
        Device device;
        device.setId(77);
        QSignalSpy spy(&device, signal.constData());
        // A misspelled signal leaves the spy invalid; without this check the failure would look
        // like a missing emission.
        QVERIFY(spy.isValid());
        // setProperty returns true only for a declared property, so a wrong property name fails
        // here instead of silently creating a dynamic property.
        QVERIFY(device.setProperty(property.constData(), value));
        QCOMPARE(spy.count(), 1);
        // The signal carries the object's id and its type, so a single receiver can serve several
        // objects and kinds.
        QCOMPARE(spy.at(0).at(0).toULongLong(), quint64(77));
        QCOMPARE(spy.at(0).at(1).value<DMObject::Type>(), DMObject::DEVICE);
        QVERIFY(device.setProperty(property.constData(), value));
        QCOMPARE(spy.count(), 1); // same value again: silent
    }

    // setValue stores without any signal. setHardwareValue emits valueChanged only when the value
    // differs, but hardwareValueChanged on every call, so after two reports of "2" the counts are
    // 1 and 2.
    void setValueIsSilentHardwareValuePublishes()
    {
        Control control;
        control.setId(3);
        QSignalSpy changed(&control, &Control::valueChanged);
        QSignalSpy hardware(&control, &Control::hardwareValueChanged);
        control.setValue(QStringLiteral("1"));
        QCOMPARE(control.value(), QStringLiteral("1"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(hardware.count(), 0);

        control.setHardwareValue(QStringLiteral("2"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(hardware.count(), 1);
        // With no origin given, the third argument is "Hardware".
        QCOMPARE(
            hardware.at(0), (QVariantList { quint64(3), QStringLiteral("2"), QStringLiteral("Hardware") }));

        // A repeated report (a second button press) is still published, but the value did not change.
        control.setHardwareValue(QStringLiteral("2"), QStringLiteral("me"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(hardware.count(), 2);
        QCOMPARE(hardware.at(1).at(2).toString(), QStringLiteral("me"));

        // A script writing the property is published like hardware.
        QVERIFY(control.setProperty("value", QStringLiteral("9")));
        QCOMPARE(hardware.count(), 3);
        QCOMPARE(control.value(), QStringLiteral("9"));
    }

    // In the base class a request is answered at once: the value is stored and reported as if
    // hardware had confirmed it, with the requester's name passed on as the origin.
    void requestValueChangeEchoes()
    {
        Control control;
        control.setId(11);
        QSignalSpy hardware(&control, &Control::hardwareValueChanged);
        control.requestValueChange(QStringLiteral("on"), QStringLiteral("editor"));
        QCOMPARE(control.value(), QStringLiteral("on"));
        QCOMPARE(hardware.count(), 1);
        QCOMPARE(hardware.at(0).at(2).toString(), QStringLiteral("editor"));
    }

    void invalidStatusRefused()
    {
        Device device;
        QSignalSpy spy(&device, &Device::statusChanged);
        // The cast forces a number into the enum that the setter must reject; the status stays at
        // its initial UNKNOWN and no signal is sent.
        device.setStatus(Device::Status(7));
        QCOMPARE(device.status(), Device::UNKNOWN);
        QCOMPARE(spy.count(), 0);
    }

    void assignEmitsForChangedFields()
    {
        Device live;
        live.setId(5);
        live.setName(QStringLiteral("old"));
        // The update begins as a copy of the live device, so after the two setters only name and
        // sort order differ. assign has to signal these two and stay silent about the unchanged
        // template.
        Device update(live);
        update.setName(QStringLiteral("new"));
        update.setSortOrder(8);
        QSignalSpy names(&live, &Device::nameChanged);
        QSignalSpy orders(&live, &Device::sortOrderChanged);
        QSignalSpy templates(&live, &Device::devTemplateChanged);
        live.assign(update);
        QCOMPARE(live.name(), QStringLiteral("new"));
        QCOMPARE(live.sortOrder(), 8);
        QCOMPARE(names.count(), 1);
        QCOMPARE(orders.count(), 1);
        QCOMPARE(templates.count(), 0);
    }

    // Covers the lookups inside one component. The devices carry ids 100 to 102 and internal ids
    // dev0 to dev2; a text that matches nothing gives an empty list, and an unknown id gives null.
    void componentLookups()
    {
        ComponentPtr tree = makeTree(1, 3, 0);
        QCOMPARE(tree->findDevices(QString()).size(), 3); // empty text: all devices
        QCOMPARE(tree->findDevices(QStringLiteral("dev1")).size(), 1);
        QVERIFY(tree->findDevices(QStringLiteral("none")).isEmpty());
        QCOMPARE(tree->findDeviceByInternalId(QStringLiteral("dev2"))->id(), quint64(102));
        QCOMPARE(tree->findDevice(101)->internalId(), QStringLiteral("dev1"));
        QVERIFY(!tree->findDevice(999));
    }

    void loadComponentsBuildsThroughFactories()
    {
        // Uses the same plug-in id that makeTree puts on its components.
        CountingCollection collection(42);
        collection.loadComponents({ makeTree(1, 2, 3), makeTree(2, 1, 1) });
        // Every object must come from a factory call: 2 components, 2 + 1 = 3 devices and 2 * 3 +
        // 1 * 1 = 7 controls. A subclass relies on this to supply its own types.
        QCOMPARE(collection.componentCalls, 2);
        QCOMPARE(collection.deviceCalls, 3);
        QCOMPARE(collection.controlCalls, 7);
        QCOMPARE(collection.components().size(), 2);
        QCOMPARE(collection.components().at(0)->id(), quint64(1)); // collection order
        QVERIFY(collection.findControl(10102));
        QCOMPARE(collection.findControl(10102)->value(), QStringLiteral("v2"));
        // Parent links must lead to the objects of the collection and not back to those of the
        // description tree.
        QCOMPARE(collection.findControl(10102)->device(), collection.findDevice(101));
        QCOMPARE(collection.findDevice(101)->component(), collection.findComponent(1));
        QCOMPARE(collection.findDevices(QString()).size(), 3);
        // Both components have a dev0, and the search covers the whole collection.
        QCOMPARE(collection.findDevices(QStringLiteral("dev0")).size(), 2);

        // Loading the same component again does not double the model.
        collection.loadComponents({ makeTree(1, 2, 3) });
        QCOMPARE(collection.components().size(), 2);
    }

    void postCreateRelaysHardwareValuesOnce()
    {
        DeviceCollection collection(42);
        collection.loadComponents({ makeTree(1, 1, 1) });
        // 10000 is the first control of the first device in component 1.
        Control* control = collection.findControl(10000);
        QVERIFY(control);
        collection.postCreate(control); // a second registration must not double the relay
        QSignalSpy relay(&collection, &DeviceCollection::hardwareValueChanged);
        control->setHardwareValue(QStringLiteral("5"), QStringLiteral("s"));
        // Two connections would give a count of 2 here. The relay passes id, value and origin on
        // unchanged.
        QCOMPARE(relay.count(), 1);
        QCOMPARE(relay.at(0), (QVariantList { quint64(10000), QStringLiteral("5"), QStringLiteral("s") }));
    }

    // Follows one status report. It changes the device's own status with a single statusChanged
    // and reaches the collection once, without passing through the device's hardwareStatusChanged
    // signal.
    void hardwareStatusGoesStraightToCollection()
    {
        DeviceCollection collection(42);
        collection.loadComponents({ makeTree(1, 1, 0) });
        Device* device = collection.findDevice(100);
        QSignalSpy collectionStatus(&collection, &DeviceCollection::hardwareStatusChanged);
        QSignalSpy ownSignal(device, &Device::hardwareStatusChanged);
        QSignalSpy statusChanged(device, &Device::statusChanged);
        device->setHardwareStatus(Device::OK);
        QCOMPARE(device->status(), Device::OK);
        QCOMPARE(statusChanged.count(), 1);
        QCOMPARE(collectionStatus.count(), 1);
        QCOMPARE(collectionStatus.at(0).at(0).toULongLong(), quint64(100));
        QCOMPARE(collectionStatus.at(0).at(1).value<Device::Status>(), Device::OK);
        QCOMPARE(ownSignal.count(), 0); // the device's own signal is the plug-in's to emit

        // The device's own signal is not relayed by the base collection.
        emit device->hardwareStatusChanged(100, Device::ERROR);
        QCOMPARE(collectionStatus.count(), 1);
    }

    void valueRequestReachesControl()
    {
        DeviceCollection collection(42);
        collection.loadComponents({ makeTree(1, 1, 1) });
        QSignalSpy relay(&collection, &DeviceCollection::hardwareValueChanged);
        // The collection finds the control by id, the control stores and echoes the value, and the
        // echo comes back up through the relay, so one request gives one report.
        collection.onChangeControlValueRequest(10000, QStringLiteral("on"), QStringLiteral("ui"));
        QCOMPARE(collection.findControl(10000)->value(), QStringLiteral("on"));
        QCOMPARE(relay.count(), 1);
        collection.onChangeControlValueRequest(
            999, QStringLiteral("on"), QStringLiteral("ui")); // unknown: ignored
        QCOMPARE(relay.count(), 1);
    }

    // A device runs only while the collection is running and both the device and its component are
    // enabled. Device 101 is held back by its own flag, and device 200 by that of component 2.
    void startStopFollowEnabled()
    {
        DeviceCollection collection(42);
        ComponentPtr enabled = makeTree(1, 2, 0);
        // Set on the description before loading, because the collection builds its own objects
        // from it and would not see a later change.
        enabled->findDevice(101)->setEnabled(false);
        collection.loadComponents({ enabled, makeTree(2, 1, 0, false) });
        collection.start();
        QVERIFY(collection.isRunning());
        QVERIFY(collection.findComponent(1)->isRunning());
        QVERIFY(collection.findDevice(100)->isRunning());
        QVERIFY(!collection.findDevice(101)->isRunning());
        QVERIFY(!collection.findComponent(2)->isRunning());
        QVERIFY(!collection.findDevice(200)->isRunning());

        // Added while running: started at once.
        collection.onComponentAdded(makeTree(3, 1, 0));
        QVERIFY(collection.findComponent(3)->isRunning());
        QVERIFY(collection.findDevice(300)->isRunning());

        // Enabling through an update starts, disabling stops.
        ComponentPtr update(new Component(*collection.findComponent(2)));
        update->setEnabled(true);
        collection.onComponentUpdated(update, QStringLiteral("test"));
        QVERIFY(collection.findComponent(2)->isRunning());
        QVERIFY(collection.findDevice(200)->isRunning());
        DevicePtr deviceUpdate(new Device(*collection.findDevice(200)));
        deviceUpdate->setEnabled(false);
        // Only the device is switched off by this update, which shows that a device can be stopped
        // while its component and the collection keep running.
        collection.onDeviceUpdated(deviceUpdate, QStringLiteral("test"));
        QVERIFY(!collection.findDevice(200)->isRunning());

        // Must reach the objects started by start() as well as component 3, which was added later.
        collection.stop();
        QVERIFY(!collection.isRunning());
        QVERIFY(!collection.findComponent(1)->isRunning());
        QVERIFY(!collection.findDevice(100)->isRunning());
        QVERIFY(!collection.findComponent(3)->isRunning());
    }

    void destroyedObjectsAreForgotten()
    {
        DeviceCollection collection(42);
        collection.loadComponents({ makeTree(1, 1, 1) });
        // Deletes the object directly, without telling the collection. Control 10000 goes with it
        // as a child, and both ids must stop resolving, or the lookups would return dangling
        // pointers.
        delete collection.findDevice(100);
        QVERIFY(!collection.findDevice(100));
        QVERIFY(!collection.findControl(10000));
        // The component is deleted after its device is already gone, and must then leave the list
        // by the same automatic route.
        delete collection.findComponent(1);
        QVERIFY(collection.components().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_DMObjects)
#include "tst_dmobjects.moc"
