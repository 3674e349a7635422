// The front end's host object keeps every initialised plug-in half's own collection filled from a
// real back end, so the plug-ins' editors find the objects the device manager window hands them.

#include "devicemanagerui.h"
#include "frontendfixture.h"

#include "commonui/devicemanagermodel.h"

#include "shared/devicecollection.h"
#include "shared/devicemanagerruntime.h"
#include "shared/engine.h"
#include "shared/pluginmanager.h"
#include "zandor/izandorcomponentmanager.h"

#include <QLabel>
#include <QtTest>

using namespace Nortavex;

class TestFrontEndCollections : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void collectionsFollowTheBackEnd_data();
    void collectionsFollowTheBackEnd();
    void windowShowsThePluginEditor();
    void disabledDeviceIsLeftAndRefilledWhenEnabledAgain();

private:
    // A front end whose test plug-in half is started before it connects ("early") or once the
    // back end already holds components ("late", as when a user enables a plug-in later).
    FrontEndFixture::Client& client(const QString& name);
    static DeviceCollection* collectionOf(FrontEndFixture::Client& client);
    static int countOf(DeviceCollection* collection, quint64 componentId);
    quint64 publish(const QString& name);
    PluginManager& backEndPlugins() { return *m_fixture.backend().engine()->pluginManager(); }
    DeviceCollection* backEndCollection()
    {
        QSharedPointer<IZandorDevice> device = backEndPlugins().device(FrontEndFixture::testDeviceId, true);
        return device && device->componentManager() ? device->componentManager()->deviceCollection()
                                                    : nullptr;
    }

    FrontEndFixture m_fixture;
    std::unique_ptr<FrontEndFixture::Client> m_early;
    std::unique_ptr<FrontEndFixture::Client> m_late;
    quint64 m_first = 0;
};

void TestFrontEndCollections::initTestCase()
{
    QVERIFY(m_fixture.start());
    m_early = m_fixture.makeClient();
    m_late = m_fixture.makeClient();
    for (FrontEndFixture::Client* each : { m_early.get(), m_late.get() }) {
        each->core->pluginManager().setPluginDirectory(QStringLiteral(ZANDOR_TEST_PLUGIN_DIR));
        each->core->pluginManager().loadPlugins(true);
    }
    m_early->core->pluginManager().loadDevice(FrontEndFixture::testDeviceId, true);
    QVERIFY(m_fixture.connectClient(*m_early));
    QVERIFY(m_fixture.connectClient(*m_late));
    m_first = publish(QStringLiteral("Lab"));
    QVERIFY(m_first);
    m_late->core->pluginManager().loadDevice(FrontEndFixture::testDeviceId, true);
    QVERIFY(collectionOf(*m_late));
}

void TestFrontEndCollections::cleanupTestCase()
{
    for (FrontEndFixture::Client* each : { m_early.get(), m_late.get() }) {
        if (each)
            each->core->pluginManager().unloadPlugins();
    }
    m_early.reset();
    m_late.reset();
    m_fixture.stop();
}

FrontEndFixture::Client& TestFrontEndCollections::client(const QString& name)
{
    return name == QLatin1String("early") ? *m_early : *m_late;
}

DeviceCollection* TestFrontEndCollections::collectionOf(FrontEndFixture::Client& client)
{
    QSharedPointer<IZandorDevice> device
        = client.core->pluginManager().device(FrontEndFixture::testDeviceId, true);
    IZandorComponentManager* manager = device ? device->componentManager() : nullptr;
    return manager ? manager->deviceCollection() : nullptr;
}

int TestFrontEndCollections::countOf(DeviceCollection* collection, quint64 componentId)
{
    int count = 0;
    const auto components = collection ? collection->components() : QList<Component*>();
    for (Component* component : components)
        count += component->id() == componentId ? 1 : 0;
    return count;
}

// The back-end half publishes a component the way the plug-in does; returns its id.
quint64 TestFrontEndCollections::publish(const QString& name)
{
    QSharedPointer<IZandorDevice> device = backEndPlugins().device(FrontEndFixture::testDeviceId, true);
    DeviceCollection* collection = backEndCollection();
    if (!collection)
        return 0;
    const int before = collection->components().size();
    bool published = false;
    if (!QMetaObject::invokeMethod(device.data(), "publishComponent", Qt::DirectConnection,
            Q_RETURN_ARG(bool, published), Q_ARG(QString, name))
        || !published)
        return 0;
    if (!QTest::qWaitFor([&] { return collection->components().size() > before; }, 5000))
        return 0;
    return collection->components().last()->id();
}

void TestFrontEndCollections::collectionsFollowTheBackEnd_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("started before connecting") << QStringLiteral("early");
    QTest::newRow("started after the component existed") << QStringLiteral("late");
}

void TestFrontEndCollections::collectionsFollowTheBackEnd()
{
    QFETCH(QString, name);
    DeviceCollection* collection = collectionOf(client(name));
    QVERIFY(collection);
    QTRY_COMPARE(countOf(collection, m_first), 1);
    Component* mirrored = collection->findComponent(m_first);
    QCOMPARE(mirrored->name(), QStringLiteral("Lab"));
    const auto devices = mirrored->findDevices(QString());
    QCOMPARE(devices.size(), 1);
    QVERIFY(!devices.first()->controls().isEmpty());

    // Later additions arrive one by one, and every object exactly once.
    const quint64 second = publish(QStringLiteral("Attic"));
    QVERIFY(second);
    QTRY_COMPARE(countOf(collection, second), 1);
    const auto components = collection->components();
    for (Component* component : components)
        QCOMPARE(countOf(collection, component->id()), 1);
    QCOMPARE(components.size(), backEndCollection()->components().size());
}

void TestFrontEndCollections::windowShowsThePluginEditor()
{
    for (FrontEndFixture::Client* each : { m_early.get(), m_late.get() }) {
        QTRY_VERIFY(collectionOf(*each) && collectionOf(*each)->findComponent(m_first));
        DeviceManagerUI window(each->core->deviceManagerNotifications(), each->core->deviceManagerCommands(),
            &each->core->pluginChannel(), each->core->pluginManager(), nullptr);
        window.show();
        QTRY_VERIFY(window.model()->findComponent(m_first));
        QVERIFY(window.selectObject(m_first, DMObject::COMPONENT));
        auto* editor = window.findChild<QLabel*>(QStringLiteral("testComponentEditor"));
        QVERIFY(editor);
        QCOMPARE(editor->property("componentId").toULongLong(), m_first);
    }
}

void TestFrontEndCollections::disabledDeviceIsLeftAndRefilledWhenEnabledAgain()
{
    QVERIFY(backEndPlugins().enableDevice(FrontEndFixture::testDeviceId, false));
    for (FrontEndFixture::Client* each : { m_early.get(), m_late.get() })
        QTRY_VERIFY(!each->core->pluginManager().device(FrontEndFixture::testDeviceId, true));

    // Changes while the halves are gone reach no collection of theirs.
    Component description;
    description.setName(QStringLiteral("Cellar"));
    description.setPluginId(FrontEndFixture::testDeviceId);
    Component* added
        = m_fixture.backend().engine()->deviceManager()->addComponent(description, QStringLiteral("user"));
    QVERIFY(added);
    const quint64 cellar = added->id();

    QVERIFY(backEndPlugins().enableDevice(FrontEndFixture::testDeviceId, true));
    for (FrontEndFixture::Client* each : { m_early.get(), m_late.get() }) {
        QTRY_VERIFY(collectionOf(*each));
        DeviceCollection* collection = collectionOf(*each);
        QTRY_COMPARE(countOf(collection, cellar), 1);
        QCOMPARE(countOf(collection, m_first), 1);
    }
}

QTEST_MAIN(TestFrontEndCollections)
#include "tst_frontendcollections.moc"
