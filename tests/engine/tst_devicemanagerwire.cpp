#include "heldport.h"
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

#include "pluginlibrary.h"
#include "shared/backend.h"
#include "shared/devicecollection.h"
#include "shared/devicemanagercommands.h"
#include "shared/devicemanagercommunications.h"
#include "shared/devicemanagerruntime.h"
#include "shared/engine.h"
#include "shared/metatypes.h"
#include "shared/settings.h"
#include "shared/zandorconnection.h"
#include "shared/zandordetection.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandordevice.h"
#include "zandor/izandorplugin6.h"

using namespace Nortavex;

namespace
{

constexpr quint64 TestPluginId = 9001;
const QString Password = QStringLiteral("dm-wire-test");

// A front end as the host object wires it: one connection, both "dm." objects on it.
struct FrontEnd {
    FrontEnd()
        : connection(QString(), QStringLiteral("fe"), QString(), QString(), QStringLiteral("6.0.0.94"))
    {
        for (const char* topic : { "core.", "lua.", "zdl.", "plugin.", "dm.", "kv." })
            connection.addTopic(QString::fromLatin1(topic));
        QObject::connect(
            &connection, &ZandorConnection::incoming, &sync, &DeviceManagerCommunications::incoming);
        QObject::connect(
            &sync, &DeviceManagerCommunications::outgoing, &connection, &ZandorConnection::outgoing);
        QObject::connect(
            &connection, &ZandorConnection::incoming, &commands, &DeviceManagerCommands::incoming);
        QObject::connect(
            &commands, &DeviceManagerCommands::outgoing, &connection, &ZandorConnection::outgoing);
    }
    ZandorConnection connection;
    DeviceManagerCommands commands;
    DeviceManagerCommunications sync;
};

} // namespace

// The device manager between the two halves over a real loopback connection to a real back end.
class TestDeviceManagerWire : public QObject
{
    Q_OBJECT
    QTemporaryDir m_runtime;
    QTemporaryDir m_home;

private slots:
    void initTestCase();
    void valueRequestAndHardwareReportCrossTheWire();
};

void TestDeviceManagerWire::initTestCase()
{
    registerMetaTypes();
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("data"))));
    QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("app"))));
    // Discovery stays on this computer.
    ZandorDetection::Config config;
    config.bindAddress = QHostAddress::LocalHost;
    config.target = QHostAddress::LocalHost;
    config.requestPort = ZandorTest::heldUdpPort();
    config.announcePort = ZandorTest::heldUdpPort();
    ZandorDetection::setConfig(config);
}

void TestDeviceManagerWire::valueRequestAndHardwareReportCrossTheWire()
{
    Settings settings(m_home.filePath(QStringLiteral("app")), m_home.filePath(QStringLiteral("data")),
        QStringLiteral("testhost"), QStringLiteral("tester"), true);
    settings.setZandorComPassword(Password);
    settings.setZandorComPort(0);
    settings.setZandorComSecure(false);
    Backend backend(settings);
    const quint16 port = backend.init();
    QVERIFY(port != 0);
    DeviceManagerRuntime* runtime = backend.engine()->deviceManager();
    QVERIFY(runtime);

    // The back-end half of the test plug-in, initialised with the engine as its host.
    QString error;
    IZandorPlugin6* plugin
        = ZandorTest::PluginLibrary::load(ZandorTest::PluginLibrary::testPluginPath(), &error);
    QVERIFY2(plugin, qPrintable(error));
    QSharedPointer<IZandorDevice> device;
    for (const auto& candidate : plugin->devices(backend.engine()))
        if (candidate->id() == TestPluginId)
            device = candidate;
    QVERIFY(device && device->init(backend.engine()));

    Component description;
    description.setPluginId(TestPluginId);
    auto lamp = new Device(&description);
    lamp->setName(QStringLiteral("Lamp"));
    auto level = new Control(lamp);
    level->setName(QStringLiteral("Level"));
    Component* stored = runtime->addComponent(description, QString());
    QVERIFY(stored);
    const quint64 levelId = stored->findDevices(QString()).first()->controls().first()->id();
    runtime->attachDevice(device.data());
    DeviceCollection* collection = device->componentManager()->deviceCollection();
    QVERIFY(collection->findControl(levelId));

    FrontEnd fe1, fe2;
    for (FrontEnd* fe : { &fe1, &fe2 }) {
        QSignalSpy connected(&fe->connection, &ZandorConnection::connectedToServer);
        fe->connection.connectToServer(false, { QStringLiteral("127.0.0.1") }, port, Password);
        QVERIFY(connected.wait(10000));
    }
    QSignalSpy toCollection(collection, &DeviceCollection::hardwareValueChanged);
    QSignalSpy values1(&fe1.sync, &IDeviceManagerSyncSignals::controlValueChanged);
    QSignalSpy values2(&fe2.sync, &IDeviceManagerSyncSignals::controlValueChanged);

    // A front end asks; the plug-in's back-end collection gets it; every front end hears the result.
    QVERIFY(fe1.commands.changeControlValue(levelId, QStringLiteral("64"), QStringLiteral("UI"))->execute());
    QTRY_COMPARE(toCollection.count(), 1);
    QCOMPARE(collection->findControl(levelId)->value(), QStringLiteral("64"));
    QTRY_COMPARE(values1.count(), 1);
    QTRY_COMPARE(values2.count(), 1);
    QCOMPARE(values2.first(), (QList<QVariant> { levelId, QStringLiteral("64"), QStringLiteral("UI") }));

    // The hardware reports on its own.
    collection->findControl(levelId)->setHardwareValue(QStringLiteral("65"));
    QTRY_COMPARE(values1.count(), 2);
    QTRY_COMPARE(values2.count(), 2);
    QCOMPARE(values1.last().at(1).toString(), QStringLiteral("65"));

    // Path lookups answer the asking front end over the wire.
    QList<quint64> ids;
    bool answered = false;
    auto lookup
        = fe2.commands.controlIdsByPath(QStringLiteral("///Lamp///Level"), QStringLiteral("FrontEnd"));
    lookup->setControlCB([&](QList<quint64> result, bool ok, bool) {
        ids = result;
        answered = ok;
    });
    QVERIFY(lookup->execute());
    QTRY_VERIFY(answered);
    QCOMPARE(ids, QList<quint64> { levelId });

    runtime->detachDevice(TestPluginId);
    device->deinit();
}

QTEST_GUILESS_MAIN(TestDeviceManagerWire)
#include "tst_devicemanagerwire.moc"
