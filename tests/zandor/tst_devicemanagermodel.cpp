/*
 * Runs one front end's device-manager model against a live back end and checks the outcome both
 * there and in a second front end's model, which learns of changes through the back end. Both
 * clients and both models are built once in initTestCase() and shared, so whatever a test leaves
 * in the store is still there for the next one. Adapters, filters and the chooser are made inside
 * the tests that need them. Changes travel asynchronously: a spy is set up before the action it
 * listens for, and results are awaited by polling or wait().
 */
#include "frontendfixture.h"

#include "commonui/devicemanagermodel.h"
#include "commonui/devicemanagermodeladapter.h"
#include "commonui/devicemanagerproxyfilter.h"
#include "commonui/locationpickerdialog.h"
#include "shared/devicecollection.h"
#include "shared/engine.h"
#include "shared/pluginmanager.h"
#include "zandor/izandorcomponentmanager.h"

#include <QAbstractItemModelTester>
#include <QListWidget>
#include <QSignalSpy>
#include <QtTest>

#include <limits>
#include <memory>

using namespace Nortavex;

// The front end's device-manager model, its tree adapter, the sorting filter and the location
// chooser, against a real back end with the test plug-in; a second front end watches what the
// back end reports.
class tst_DeviceManagerModel : public QObject
{
    Q_OBJECT

    FrontEndFixture m_fixture;
    std::unique_ptr<FrontEndFixture::Client> m_client;
    std::unique_ptr<FrontEndFixture::Client> m_observer;
    // The models work on the notifications and commands of their clients. Being declared after
    // them, they are also destroyed before them, since members go in reverse order.
    std::unique_ptr<DeviceManagerModel> m_model;
    std::unique_ptr<DeviceManagerModel> m_observed;

    // The plug-in publishes a component; its id once the back end reported it to this front end.
    bool publish(const QString& name, quint64* id)
    {
        QSharedPointer<IZandorDevice> device
            = m_fixture.backend().engine()->pluginManager()->device(FrontEndFixture::testDeviceId, true);
        if (!device)
            return false;
        // The spy has to exist before the component is published, or the report could pass unheard
        // and the loop below would wait for nothing.
        QSignalSpy added(
            &m_client->core->deviceManagerNotifications(), &IDeviceManagerSyncSignals::componentAdded);
        bool published = false;
        // The method is called by name on the plug-in object. A direct connection runs it in this
        // thread, so the return value is filled in when the call comes back; if no such method
        // exists, published stays false.
        QMetaObject::invokeMethod(device.data(), "publishComponent", Qt::DirectConnection,
            Q_RETURN_ARG(bool, published), Q_ARG(QString, name));
        if (!published)
            return false;
        *id = 0;
        // Goes through the reports in order and waits up to five seconds whenever it has used up
        // those recorded, so at(seen) is always filled. Reports with another name are passed over:
        // if the wanted component comes second, seen 0 is skipped and seen 1 sets the id. A
        // timeout ends the loop with the id still 0, which means failure.
        for (int seen = 0; !*id && (seen < added.count() || added.wait(5000)); ++seen) {
            const ComponentPtr component = added.at(seen).first().value<ComponentPtr>();
            if (component && component->name() == name)
                *id = component->id();
        }
        return *id != 0;
    }

    // Searches the devices of one component and returns the first control with that name, or null.
    // Names repeat between published components, so the component id is what keeps a test on its
    // own objects.
    Control* control(DeviceManagerModel& model, quint64 componentId, const QString& name)
    {
        for (Device* device : DeviceManagerModel::devicesOf(model.findComponent(componentId))) {
            for (Control* c : DeviceManagerModel::controlsOf(device)) {
                if (c->name() == name)
                    return c;
            }
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        m_client = m_fixture.makeClient();
        m_observer = m_fixture.makeClient();
        QVERIFY(m_fixture.connectClient(*m_client));
        QVERIFY(m_fixture.connectClient(*m_observer));
        m_model = std::make_unique<DeviceManagerModel>(m_client->core->deviceManagerNotifications(),
            m_client->core->deviceManagerCommands(), DeviceManagerModel::ComponentBase);
        m_observed = std::make_unique<DeviceManagerModel>(m_observer->core->deviceManagerNotifications(),
            m_observer->core->deviceManagerCommands(), DeviceManagerModel::ComponentBase);
        // Only the first model has a spy, created before load() so that its signal cannot be
        // missed. The second is polled through isLoaded() below, which works even if it finished
        // during the wait for the first.
        QSignalSpy loaded(m_model.get(), &DeviceManagerModel::loaded);
        m_model->load();
        m_observed->load();
        QVERIFY(loaded.wait(5000));
        QTRY_VERIFY(m_observed->isLoaded());
    }

    void cleanupTestCase()
    {
        // Models go before the clients whose notifications and commands they use, and the clients
        // before the back end they are connected to.
        m_model.reset();
        m_observed.reset();
        m_client.reset();
        m_observer.reset();
        m_fixture.stop();
    }

    // Objects the plug-in publishes appear with their devices and controls; the tree over the
    // model stays consistent while they come and go.
    void mirrorsAdditionsAndDeletions()
    {
        DeviceManagerModelAdapter adapter(true, false, m_model.get());
        DeviceManagerProxyFilter proxy;
        proxy.setSourceModel(&adapter);
        proxy.setDynamicSortFilter(true);
        // The proxy keeps the source order until sort() names a column. From then on the dynamic
        // setting puts rows in place as they arrive or change.
        proxy.sort(0);
        // The testers check the model's rules whenever it signals a change and report a breach as
        // a test failure. They are attached before anything is published, so they see the
        // insertions as well as the removals.
        QAbstractItemModelTester adapterTester(
            &adapter, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

        quint64 id = 0;
        QVERIFY(publish(QStringLiteral("Mirror"), &id));
        QTRY_VERIFY(m_model->findComponent(id));
        const QModelIndex component = adapter.findNodeIndex(id, DMObject::COMPONENT);
        QVERIFY(component.isValid());
        // The adapter hands out the model's own object, not a copy, so the pointers must be equal.
        QCOMPARE(DeviceManagerModelAdapter::object(component), m_model->findComponent(id));
        QCOMPARE(adapter.rowCount(component), 1);
        QCOMPARE(adapter.rowCount(adapter.index(0, 0, component)), 8);

        Control* url = control(*m_model, id, QStringLiteral("url"));
        QVERIFY(url);
        const QModelIndex urlIndex = adapter.findNodeIndex(url->id(), DMObject::CONTROL);
        QCOMPARE(urlIndex.parent().parent(), component);

        // A deletion is reported for the object and, before it, for everything below it.
        QSignalSpy deleted(m_model.get(), &DeviceManagerModel::objectDeleted);
        // Read now, because the control object is gone once the deletion has been applied.
        const quint64 deviceId = url->deviceId();
        // Deleting through the second front end means that the model under test learns of it from
        // the back end rather than from its own call.
        m_observed->deleteControl(url->id());
        QTRY_COMPARE(deleted.count(), 1);
        QCOMPARE(adapter.rowCount(adapter.index(0, 0, component)), 7);
        m_observed->deleteComponent(id);
        QTRY_VERIFY(!m_model->findComponent(id));
        // Ten reports in all: the url control deleted earlier at index 0, the remaining seven
        // controls at 1 to 7, the device at 8 and the component last at 9. Children before parents
        // lets a listener drop them while the parent still exists.
        QCOMPARE(deleted.count(), 1 + 7 + 1 + 1);
        QCOMPARE(deleted.at(8).at(0).toULongLong(), deviceId);
        QCOMPARE(deleted.last().at(0).toULongLong(), id);
        QVERIFY(!adapter.findNodeIndex(id, DMObject::COMPONENT).isValid());
    }

    // A field changed on a model object goes to the back end once and reaches the other front end;
    // the back end's report of it is applied without being sent again.
    void editsTravelOnce_data()
    {
        QTest::addColumn<QString>("field");

        QTest::newRow("component name") << "componentName";
        QTest::newRow("component enabled") << "componentEnabled";
        QTest::newRow("device template") << "devTemplate";
        QTest::newRow("device sort order") << "deviceSortOrder";
        QTest::newRow("control display configuration") << "dconfig";
    }

    void editsTravelOnce()
    {
        QFETCH(QString, field);

        quint64 id = 0;
        // The field name makes the component's name different for each row, so every row edits a
        // component of its own.
        QVERIFY(publish(QStringLiteral("Edits ") + field, &id));
        // Both models must hold the component before going on, as the checks below use what the
        // second model finds without testing for null.
        QTRY_VERIFY(m_model->findComponent(id) && m_observed->findComponent(id));
        Component* component = m_model->findComponent(id);
        Device* device = DeviceManagerModel::devicesOf(component).first();
        Control* edit = control(*m_model, id, QStringLiteral("edit"));
        IDeviceManagerSyncSignals& sync = m_observer->core->deviceManagerNotifications();
        // These spies listen at the second front end, so they count what the back end sent out and
        // not what the first model did locally.
        QSignalSpy componentUpdates(&sync, &IDeviceManagerSyncSignals::componentUpdated);
        QSignalSpy deviceUpdates(&sync, &IDeviceManagerSyncSignals::deviceUpdated);
        QSignalSpy controlUpdates(&sync, &IDeviceManagerSyncSignals::controlUpdated);
        QSignalSpy changed(m_model.get(), &DeviceManagerModel::dataChanged);

        QSignalSpy* updates = nullptr;
        // The check looks the object up again on each try. It captures local variables by
        // reference and so must not outlive this function.
        std::function<bool()> arrived;
        if (field == QLatin1String("componentName")) {
            component->setName(QStringLiteral("Renamed"));
            updates = &componentUpdates;
            arrived = [&] { return m_observed->findComponent(id)->name() == QLatin1String("Renamed"); };
        } else if (field == QLatin1String("componentEnabled")) {
            component->setEnabled(false);
            updates = &componentUpdates;
            arrived = [&] { return !m_observed->findComponent(id)->enabled(); };
        } else if (field == QLatin1String("devTemplate")) {
            device->setDevTemplate(QStringLiteral("CCF-TRANSMITTER"));
            updates = &deviceUpdates;
            arrived = [&] {
                return m_observed->findDevice(device->id())->devTemplate()
                    == QLatin1String("CCF-TRANSMITTER");
            };
        } else if (field == QLatin1String("deviceSortOrder")) {
            device->setSortOrder(9);
            updates = &deviceUpdates;
            arrived = [&] { return m_observed->findDevice(device->id())->sortOrder() == 9; };
        } else {
            edit->setDconfig(QStringLiteral("{\"voiceCommand\":\"hi\"}"));
            updates = &controlUpdates;
            arrived = [&] { return m_observed->findControl(edit->id())->dconfig() == edit->dconfig(); };
        }
        // No event loop has run since the edit, so this signal comes from the setter itself and
        // not from the back end's answer.
        QVERIFY(changed.count() >= 1);
        QTRY_VERIFY(arrived());
        // One more round trip, so that an echo would have had time to come back.
        QSignalSpy loaded(m_model.get(), &DeviceManagerModel::loaded);
        m_model->load();
        QVERIFY(loaded.wait(5000));
        // If the first model sent the reported value back as an edit of its own, the second front
        // end would have heard a second update and the count would be 2.
        QCOMPARE(updates->count(), 1);
        QVERIFY(m_model->findComponent(id));
    }

    // A new object is announced only when it was expected under that parent.
    void expectedNodesAreAnnounced()
    {
        // This is the model's own signal, which is narrower than the notification publish()
        // listens to: the component below enters the model without it.
        QSignalSpy components(m_model.get(), &DeviceManagerModel::componentAdded);
        quint64 unexpected = 0;
        QVERIFY(publish(QStringLiteral("Unexpected"), &unexpected));
        QTRY_VERIFY(m_model->findComponent(unexpected));
        QCOMPARE(components.count(), 0);

        // The expectation must be in place before the component arrives. A component has no parent
        // object, so the type is NONE and the id is the largest value instead of an existing
        // object's id.
        m_model->expectNewNode(std::numeric_limits<quint64>::max(), DMObject::NONE);
        ComponentPtr description(new Component);
        description->setName(QStringLiteral("Expected"));
        description->setPluginId(FrontEndFixture::testDeviceId);
        m_model->addComponent(description);
        QTRY_COMPARE(components.count(), 1);
        // The description carried no id. The one used here was given on the way through the back
        // end and comes with the signal.
        Component* added = m_model->findComponent(components.first().first().toULongLong());
        QVERIFY(added);
        QCOMPARE(added->name(), QStringLiteral("Expected"));
    }

    // A path is the location, the device and the control joined by three slashes. The device has
    // no location yet, so the first part is empty and the path begins with the separator; the
    // component's name does not appear. An unknown id gives false.
    void controlPath()
    {
        quint64 id = 0;
        QVERIFY(publish(QStringLiteral("Paths"), &id));
        QTRY_VERIFY(m_model->findComponent(id));
        Control* range = control(*m_model, id, QStringLiteral("range"));
        QString path;
        QVERIFY(m_model->getControlPath(range->id(), path));
        QCOMPARE(path, QStringLiteral("///Test device///range"));
        QVERIFY(!m_model->getControlPath(std::numeric_limits<quint64>::max(), path));
    }

    // The filter keeps controls of the allowed kinds and, on request, only devices holding one.
    void filterByKind_data()
    {
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<bool>("noEmptyDevices");
        QTest::addColumn<int>("devicesShown");
        QTest::addColumn<int>("controlsShown");

        // An empty list of kinds means no restriction, so all eight controls show. Kind 6 matches
        // one of them, and its device stays because it still holds a visible control.
        QTest::newRow("everything") << QList<int>() << true << 1 << 8;
        QTest::newRow("ccf only") << QList<int>({ 6 }) << true << 1 << 1;
        // None of the controls has kind 42. The device then has no visible child, and the flag
        // alone decides whether it is hidden, giving 0 devices, or stays as an empty row, giving
        // 1.
        QTest::newRow("unknown kind hides the device") << QList<int>({ 42 }) << true << 0 << 0;
        QTest::newRow("unknown kind keeps empty device") << QList<int>({ 42 }) << false << 1 << 0;
    }

    void filterByKind()
    {
        QFETCH(QList<int>, kinds);
        QFETCH(bool, noEmptyDevices);
        QFETCH(int, devicesShown);
        QFETCH(int, controlsShown);

        quint64 id = 0;
        QVERIFY(publish(QStringLiteral("Filter"), &id));
        QTRY_VERIFY(m_model->findComponent(id));
        DeviceManagerModelAdapter adapter(false, false, m_model.get());
        DeviceManagerProxyFilter proxy;
        proxy.setSourceModel(&adapter);
        proxy.setNoEmptyDevices(noEmptyDevices);
        proxy.setAllowableControlDTypes(kinds);
        // Mapped after the filter is set, since a filter change can make earlier proxy indexes
        // stale. The component stays visible even when its device is filtered out.
        const QModelIndex component = proxy.mapFromSource(adapter.findNodeIndex(id, DMObject::COMPONENT));
        QVERIFY(component.isValid());
        QCOMPARE(proxy.rowCount(component), devicesShown);
        // With no device shown, index(0, 0, component) would be invalid, and the row count of an
        // invalid index is that of the top level.
        if (devicesShown)
            QCOMPARE(proxy.rowCount(proxy.index(0, 0, component)), controlsShown);
        // Not editable: names stay.
        QVERIFY(!(adapter.flags(adapter.findNodeIndex(id, DMObject::COMPONENT)) & Qt::ItemIsEditable));
    }

    // Sorting follows the sort order, then the name.
    void sortsBySortOrder()
    {
        quint64 id = 0;
        QVERIFY(publish(QStringLiteral("Sorted"), &id));
        QTRY_VERIFY(m_model->findComponent(id));
        DeviceManagerModelAdapter adapter(true, false, m_model.get());
        DeviceManagerProxyFilter proxy;
        proxy.setSourceModel(&adapter);
        proxy.setDynamicSortFilter(true);
        proxy.sort(0);
        // By name alone url would come last of the eight. With -1 it sorts ahead of the others,
        // which share one sort order and keep their name order: button moves to row 1 and toggle
        // to row 7.
        control(*m_model, id, QStringLiteral("url"))->setSortOrder(-1);
        const QModelIndex component = proxy.mapFromSource(adapter.findNodeIndex(id, DMObject::COMPONENT));
        const QModelIndex device = proxy.index(0, 0, component);
        QTRY_COMPARE(proxy.index(0, 0, device).data().toString(), QStringLiteral("url"));
        QCOMPARE(proxy.index(1, 0, device).data().toString(), QStringLiteral("button"));
        QCOMPARE(proxy.index(7, 0, device).data().toString(), QStringLiteral("toggle"));
    }

    // A model by location groups devices under their location, "no location" first, and follows
    // devices that move and locations that come.
    void treeByLocation()
    {
        DeviceManagerModel byPlace(m_client->core->deviceManagerNotifications(),
            m_client->core->deviceManagerCommands(), DeviceManagerModel::LocationBase);
        DeviceManagerModelAdapter adapter(false, false, &byPlace);
        DeviceManagerProxyFilter proxy;
        proxy.setSourceModel(&adapter);
        proxy.setDynamicSortFilter(true);
        QAbstractItemModelTester adapterTester(
            &adapter, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy loaded(&byPlace, &DeviceManagerModel::loaded);
        byPlace.load();
        QVERIFY(loaded.wait(5000));

        quint64 id = 0;
        QVERIFY(publish(QStringLiteral("Placed"), &id));
        QTRY_VERIFY(byPlace.findComponent(id));
        Device* device = DeviceManagerModel::devicesOf(byPlace.findComponent(id)).first();
        // Devices without a location hang under a node of type LOCATION with id 0 in the first
        // row. There is no component level in this tree, so the device's parent is that node.
        const QModelIndex unplaced = adapter.index(0, 0);
        QCOMPARE(DeviceManagerModelAdapter::object(unplaced)->type(), DMObject::LOCATION);
        QCOMPARE(DeviceManagerModelAdapter::object(unplaced)->id(), quint64(0));
        QModelIndex at = adapter.findNodeIndex(device->id(), DMObject::DEVICE);
        QCOMPARE(at.parent(), unplaced);
        QCOMPARE(adapter.rowCount(at), 8);

        QSignalSpy locations(&byPlace, &DeviceManagerModel::locationsChanged);
        m_client->core->deviceManagerCommands().addLocation(QStringLiteral("Attic"))->execute();
        QVERIFY(locations.wait(5000));
        // Since 0 stands for no location, it can also mean that Attic was not found.
        quint64 attic = 0;
        for (const LocationPtr& location : byPlace.locations()) {
            if (location->name() == QLatin1String("Attic"))
                attic = location->id();
        }
        QVERIFY(attic);
        const QModelIndex atticIndex = adapter.findNodeIndex(attic, DMObject::LOCATION);
        QVERIFY(atticIndex.isValid());
        QCOMPARE(atticIndex.data().toString(), QStringLiteral("Attic"));
        QVERIFY(!(adapter.flags(atticIndex) & Qt::ItemIsEditable));

        m_observed->findDevice(device->id())->setLocationId(attic);
        // The index is looked up on each try because the move makes the earlier one useless.
        QTRY_COMPARE(adapter.findNodeIndex(device->id(), DMObject::DEVICE).parent().data().toString(),
            QStringLiteral("Attic"));
        // The same pointer is expected: the report changes the existing device object instead of
        // replacing it.
        QCOMPARE(byPlace.devicesAt(attic), QList<Device*>({ device }));
    }

    // The location chooser follows the back end's locations and answers the chosen id.
    void locationPicker()
    {
        // Created before Kitchen is added, so the new row has to reach it through the
        // notifications.
        LocationPickerDialog picker(
            m_client->core->deviceManagerNotifications(), m_client->core->deviceManagerCommands());
        QSignalSpy changed(
            &m_client->core->deviceManagerNotifications(), &IDeviceManagerSyncSignals::locationsChanged);
        m_client->core->deviceManagerCommands().addLocation(QStringLiteral("Kitchen"))->execute();
        QTRY_VERIFY(!picker.locations().isEmpty());
        const LocationPtr kitchen = picker.locations().last();
        QCOMPARE(picker.locationName(kitchen->id()), QStringLiteral("Kitchen"));
        // An unknown id gives an empty name, and before a choice is made the chosen id is 0.
        QCOMPARE(picker.locationName(std::numeric_limits<quint64>::max()), QString());
        QCOMPARE(picker.locationId(), quint64(0));
        picker.setLocationId(kitchen->id());
        QCOMPARE(picker.list()->currentItem()->text(), QStringLiteral("Kitchen"));
        picker.show();
        picker.accept();
        QCOMPARE(picker.result(), int(QDialog::Accepted));
        QCOMPARE(picker.locationId(), kitchen->id());
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class, for the program to link.
QTEST_MAIN(tst_DeviceManagerModel)
#include "tst_devicemanagermodel.moc"
