#include <QMetaEnum>
#include <QtTest>

#include "shared/devicecollection.h"
#include "zandor/iactioneditornotifications.h"
#include "zandor/izandor6.h"
#include "zandor/izandor6private.h"
#include "zandor/izandoraction.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandordevice.h"
#include "zandor/izandorplugin6.h"

namespace
{

// Each of these gives only what its interface leaves without a body.
class BareDevice : public IZandorDevice
{
public:
    QString name() override { return {}; }
    QString description() override { return {}; }
    quint64 id() override { return 1; }
    bool init(IZandor6*) override { return true; }
    bool initialized() override { return true; }
    bool matchEvent(quint64, const QString&, const QString&) override { return false; }
    QList<QSharedPointer<IZandorAction>> actions() override { return {}; }
    void start() override { }
    void stop() override { }
    void deinit() override { }
    bool hasConfig() override { return false; }
    QWidget* config(QWidget*) override { return nullptr; }
    void inbound(quint64, quint64, QByteArray) override { }
};

class BareAction : public QObject, public IZandorAction
{
public:
    void initAction(Nortavex::Action*, Nortavex::Target*) override { }
    int actionType() override { return 1; }
    int actionSubType() override { return 1; }
    QString name(int*) override { return {}; }
};

class BareManager : public IZandorComponentManager
{
public:
    Nortavex::DeviceCollection* deviceCollection() override { return &m_collection; }
    Nortavex::DeviceCollection m_collection { 1 };
};

class BareEditor : public Nortavex::IActionEditorNotifications
{
};

class RefusingEditor : public Nortavex::IActionEditorNotifications
{
public:
    bool aboutToApply() override { return false; }
};

} // namespace

class BarePlugin : public IZandorPlugin6
{
    Q_OBJECT
    Q_INTERFACES(IZandorPlugin6)
public:
    QList<QSharedPointer<IZandorDevice>> devices(IZandor6*) const override { return {}; }
};

// What a plug-in gets from the interfaces when it overrides only what it must.
class TestInterfaceDefaults : public QObject
{
    Q_OBJECT

private slots:
    void queryInterfaceDefaults()
    {
        BareDevice device;
        IQueryInterface& query = device;
        QVERIFY(!query.queryInterface(QStringLiteral("anything"), nullptr));
        QVERIFY(!query.queryInterface(IZandor6Private::interfaceId, &device));
        query.ref();
        query.deref();
    }

    void deviceDefaults()
    {
        BareDevice device;
        QVERIFY(!device.componentManager());
        QVERIFY(!device.hasCCFLearner());
        QVERIFY(!device.getCCFLearner(nullptr));
        QVERIFY(!device.parent());
    }

    void actionDefaults()
    {
        BareAction action;
        QCOMPARE(action.triggerCommand({}, {}), IZandorAction::Continue);
        QCOMPARE(int(action.triggerCommand({}, {})), 2);
        QVERIFY(!action.testConditional({}, {}));
        QVERIFY(!action.createUI(nullptr, {}));
        action.frontEndTriggerCommand({}, {}, QStringLiteral("*"), QByteArray("x"));
        QVERIFY(!action.queryInterface(QStringLiteral("x"), nullptr));
    }

    void componentManagerDefaults()
    {
        BareManager manager;
        QCOMPARE(int(manager.flags(nullptr)), 0);
        QVERIFY(!manager.editComponent(nullptr, nullptr));
        QVERIFY(!manager.editDevice(nullptr, nullptr));
        QVERIFY(!manager.editControl(nullptr, nullptr));
        QVERIFY(!manager.newComponent(nullptr));
        QVERIFY(!manager.newDevice(nullptr, nullptr));
        QVERIFY(!manager.newControl(nullptr, nullptr));
        QCOMPARE(manager.deviceCollection()->pluginId(), quint64(1));
    }

    void editorNotificationDefaults()
    {
        BareEditor bare;
        QVERIFY(bare.aboutToApply());
        QVERIFY(bare.aboutToTest());
        QVERIFY(bare.canApply());
        // canApply is the same question as aboutToApply, whatever the editor answers.
        RefusingEditor refusing;
        QVERIFY(!refusing.canApply());
        QVERIFY(refusing.aboutToTest());
    }

    void enumerationValues()
    {
        QCOMPARE(int(IZandorAction::Stop), 0);
        QCOMPARE(int(IZandorAction::ExplicitReturn), 1);
        QCOMPARE(int(IZandorAction::Continue), 2);
        QCOMPARE(int(IZandor6::Message), 0);
        QCOMPARE(int(IZandor6::Warning), 1);
        QCOMPARE(int(IZandor6::Error), 2);
        QCOMPARE(int(IZandor6::Critical), 3);
    }

    void componentManagerFlags_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("value");
        QTest::newRow("EditComponent") << QByteArray("EditComponent") << 0x1;
        QTest::newRow("EditDevice") << QByteArray("EditDevice") << 0x2;
        QTest::newRow("EditControl") << QByteArray("EditControl") << 0x4;
        QTest::newRow("DeleteComponent") << QByteArray("DeleteComponent") << 0x8;
        QTest::newRow("DeleteDevice") << QByteArray("DeleteDevice") << 0x10;
        QTest::newRow("DeleteControl") << QByteArray("DeleteControl") << 0x20;
        QTest::newRow("Reserved40") << QByteArray("Reserved40") << 0x40;
        QTest::newRow("AddDevice") << QByteArray("AddDevice") << 0x80;
        QTest::newRow("AddControl") << QByteArray("AddControl") << 0x100;
    }

    void componentManagerFlags()
    {
        QFETCH(QByteArray, key);
        QFETCH(int, value);
        // Scripts read the flags by name through the meta-object.
        const QMetaObject& meta = IZandorComponentManager::staticMetaObject;
        const QMetaEnum flags = meta.enumerator(meta.indexOfEnumerator("Flags"));
        QVERIFY(flags.isValid());
        QVERIFY(flags.isFlag());
        QCOMPARE(flags.keyToValue(key.constData()), value);
        // Plug-ins build their answers from plain numbers.
        QCOMPARE(int(IZandorComponentManager::Flags(value)), value);
    }

    void signalsByText_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::newRow("createComponent") << QByteArray("createComponent(Nortavex::ComponentPtr)");
        QTest::newRow("createDevices") << QByteArray("createDevices(Nortavex::ComponentPtr)");
        QTest::newRow("createDevice") << QByteArray("createDevice(Nortavex::DevicePtr)");
        QTest::newRow("createControl") << QByteArray("createControl(Nortavex::ControlPtr)");
        QTest::newRow("deleteDevice") << QByteArray("deleteDevice(quint64)");
        QTest::newRow("deleteControl") << QByteArray("deleteControl(quint64)");
        QTest::newRow("componentChanged") << QByteArray("componentChanged(Nortavex::ComponentPtr,QString)");
        QTest::newRow("deviceChanged") << QByteArray("deviceChanged(Nortavex::DevicePtr,QString)");
        QTest::newRow("controlChanged") << QByteArray("controlChanged(Nortavex::ControlPtr,QString)");
        QTest::newRow("updateConfig")
            << QByteArray("updateConfig(Nortavex::DMObject::Type,quint64,QString,QString)");
        QTest::newRow("hardwareValueChanged") << QByteArray("hardwareValueChanged(quint64,QString,QString)");
        QTest::newRow("hardwareStatusChanged")
            << QByteArray("hardwareStatusChanged(quint64,Nortavex::Device::Status)");
    }

    void signalsByText()
    {
        QFETCH(QByteArray, signature);
        QVERIFY(IZandorComponentManager::staticMetaObject.indexOfSignal(signature.constData()) >= 0);
    }

    void deviceChannelByText()
    {
        const QMetaObject& meta = IZandorDevice::staticMetaObject;
        QVERIFY(meta.indexOfSignal("outbound(quint64,quint64,QByteArray)") >= 0);
        QVERIFY(meta.indexOfSlot("inbound(quint64,quint64,QByteArray)") >= 0);
    }

    void interfaceIds()
    {
        QCOMPARE(IZandor6Private::interfaceId, QStringLiteral("com.nortavex.IZandor6Private/6.0"));
        QCOMPARE(QByteArray(qobject_interface_iid<IZandorPlugin6*>()),
            QByteArray("com.nortavex.Plugin.Zandor/6.0"));
        BarePlugin plugin;
        QObject* object = &plugin;
        QCOMPARE(qobject_cast<IZandorPlugin6*>(object), static_cast<IZandorPlugin6*>(&plugin));
        QVERIFY(object->qt_metacast("com.nortavex.Plugin.Zandor/6.0"));
        QVERIFY(!qobject_cast<IZandorPlugin6*>(new QObject(&plugin)));
    }
};

QTEST_GUILESS_MAIN(TestInterfaceDefaults)
#include "tst_interfacedefaults.moc"
