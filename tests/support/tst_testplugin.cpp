#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QtTest>

#include "backendhost.h"
#include "frontendhost.h"
#include "pluginlibrary.h"
#include "shared/devicecollection.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandorplugin6.h"

using ZandorTest::PluginLibrary;

// The test plug-in as a real library: found, described by its metadata, cast by the host
// interface id, and making each host its own devices.
class TestTestPlugin : public QObject
{
    Q_OBJECT

private slots:
    void metaData()
    {
        const QJsonObject data = PluginLibrary::metaData(PluginLibrary::testPluginPath());
        QCOMPARE(
            data.value(QStringLiteral("IID")).toString(), QStringLiteral("com.Nortavex.Plugins.TestPlugin"));
        QCOMPARE(data.value(QStringLiteral("className")).toString(), QStringLiteral("TestPlugin"));
        const QJsonObject expected { { QStringLiteral("Keys"), QJsonArray() } };
        QCOMPARE(data.value(QStringLiteral("MetaData")).toObject(), expected);
    }

    void castsByHostInterfaceId()
    {
        QPluginLoader loader(PluginLibrary::testPluginPath());
        QObject* instance = loader.instance();
        QVERIFY2(instance, qPrintable(loader.errorString()));
        void* byId = instance->qt_metacast("com.nortavex.Plugin.Zandor/6.0");
        QVERIFY(byId);
        IZandorPlugin6* plugin = qobject_cast<IZandorPlugin6*>(instance);
        QCOMPARE(static_cast<void*>(plugin), byId);
        // The loader keeps one instance per file.
        QString error;
        QCOMPARE(PluginLibrary::load(PluginLibrary::testPluginPath(), &error), plugin);
        QVERIFY(error.isEmpty());
    }

    void refusesWhatIsNoPlugin_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("missing file") << QStringLiteral(ZANDOR_TEST_PLUGIN_DIR "/libnothing.so");
        QTest::newRow("a program") << QCoreApplication::applicationFilePath();
        QTest::newRow("a text file") << QStringLiteral(ZANDOR_SOURCE_DIR "/README.md");
    }

    void refusesWhatIsNoPlugin()
    {
        QFETCH(QString, fileName);
        QString error;
        QVERIFY(!PluginLibrary::load(fileName, &error));
        QVERIFY(error.startsWith(QLatin1String("PluginLibrary::load / ")));
    }

    void devicesAreNewOnEveryCallAndKnowTheirSide()
    {
        IZandorPlugin6* plugin = PluginLibrary::load(PluginLibrary::testPluginPath());
        QVERIFY(plugin);
        ZandorTest::BackEndHost backEnd;
        ZandorTest::FrontEndHost frontEnd(QStringLiteral("host|user"));

        const auto first = plugin->devices(&backEnd);
        const auto second = plugin->devices(&backEnd);
        const auto front = plugin->devices(&frontEnd);
        QCOMPARE(first.size(), 1);
        QCOMPARE(second.size(), 1);
        QCOMPARE(front.size(), 1);
        QVERIFY(first.first() != second.first());
        QVERIFY(!first.first()->parent());
        QVERIFY(!front.first()->parent());
        QCOMPARE(first.first()->id(), quint64(9001));
        // isBackEnd() answered inside devices() already.
        QCOMPARE(first.first()->property("backEnd").toBool(), true);
        QCOMPARE(front.first()->property("backEnd").toBool(), false);
        QVERIFY(!first.first()->initialized());
    }

    void initialisedDeviceOffersActionsAndComponents()
    {
        IZandorPlugin6* plugin = PluginLibrary::load(PluginLibrary::testPluginPath());
        QVERIFY(plugin);
        ZandorTest::BackEndHost backEnd;
        QCOMPARE(backEnd.addDevices(plugin), 1);
        QVERIFY(backEnd.initDevice(9001));
        QSharedPointer<IZandorDevice> device = backEnd.device(9001);
        QVERIFY(device);
        QVERIFY(device->initialized());
        QVERIFY(device->matchEvent(9001, QStringLiteral("on"), QStringLiteral("on")));
        QVERIFY(!device->matchEvent(9001, QStringLiteral("on"), QStringLiteral("off")));

        IZandorComponentManager* manager = device->componentManager();
        QVERIFY(manager);
        QVERIFY(manager->deviceCollection());
        QCOMPARE(manager->deviceCollection()->pluginId(), quint64(9001));

        QVERIFY(backEnd.deinitDevice(9001));
        QVERIFY(!device->initialized());
        QVERIFY(device->actions().isEmpty());
        QVERIFY(!backEnd.action(9001, 1));
    }
};

QTEST_GUILESS_MAIN(TestTestPlugin)
#include "tst_testplugin.moc"
