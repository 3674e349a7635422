#include <QtConcurrent>
#include <QtTest>

#include "shared/basenode.h"
#include "shared/component.h"
#include "shared/event.h"
#include "shared/metatypes.h"

using Nortavex::BaseNodePtr;
using Nortavex::EventPtr;

// Spells its types the short way, as plug-ins do, so that queued connections by text need
// the short names registered.
class ShortNames : public QObject
{
    Q_OBJECT
public:
    BaseNodePtr node;
    EventPtr event;

signals:
    void nodeSent(BaseNodePtr node);
    void eventSent(EventPtr event);

public slots:
    void takeNode(BaseNodePtr value) { node = value; }
    void takeEvent(EventPtr value) { event = value; }
};

class TestMetaTypes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Nortavex::registerMetaTypes(); }

    void namesAndAliases_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("alias");
        QTest::newRow("BaseNodePtr") << QByteArray("Nortavex::BaseNodePtr") << QByteArray("BaseNodePtr");
        QTest::newRow("CommandNodePtr")
            << QByteArray("Nortavex::CommandNodePtr") << QByteArray("CommandNodePtr");
        QTest::newRow("EventPtr") << QByteArray("Nortavex::EventPtr") << QByteArray("EventPtr");
        QTest::newRow("QList<EventPtr>")
            << QByteArray("QList<Nortavex::EventPtr>") << QByteArray("QList<EventPtr>");
        QTest::newRow("ComponentPtr") << QByteArray("Nortavex::ComponentPtr") << QByteArray("ComponentPtr");
        QTest::newRow("DevicePtr") << QByteArray("Nortavex::DevicePtr") << QByteArray("DevicePtr");
        QTest::newRow("ControlPtr") << QByteArray("Nortavex::ControlPtr") << QByteArray("ControlPtr");
        QTest::newRow("ComponentList")
            << QByteArray("Nortavex::ComponentList") << QByteArray("ComponentList");
        QTest::newRow("QList<ComponentPtr>")
            << QByteArray("Nortavex::ComponentList") << QByteArray("QList<ComponentPtr>");
        QTest::newRow("QList<DevicePtr>")
            << QByteArray("QList<Nortavex::DevicePtr>") << QByteArray("QList<DevicePtr>");
        QTest::newRow("QList<ControlPtr>")
            << QByteArray("QList<Nortavex::ControlPtr>") << QByteArray("QList<ControlPtr>");
        QTest::newRow("LocationPtr") << QByteArray("Nortavex::LocationPtr") << QByteArray("LocationPtr");
        QTest::newRow("QList<LocationPtr>")
            << QByteArray("QList<Nortavex::LocationPtr>") << QByteArray("QList<LocationPtr>");
        QTest::newRow("LuaVariablePtr") << QByteArray("LuaVariablePtr") << QByteArray("LuaVariablePtr");
        QTest::newRow("QList<LuaVariablePtr>")
            << QByteArray("QList<LuaVariablePtr>") << QByteArray("QList<LuaVariablePtr>");
        QTest::newRow("PluginDevicePtr") << QByteArray("PluginDevicePtr") << QByteArray("PluginDevicePtr");
        QTest::newRow("QList<PluginDevicePtr>")
            << QByteArray("QList<PluginDevicePtr>") << QByteArray("QList<PluginDevicePtr>");
        QTest::newRow("ZandorActionList") << QByteArray("ZandorActionList") << QByteArray("ZandorActionList");
        QTest::newRow("Device::Status")
            << QByteArray("Nortavex::Device::Status") << QByteArray("Device::Status");
        QTest::newRow("DMObject::Type")
            << QByteArray("Nortavex::DMObject::Type") << QByteArray("DMObject::Type");
        QTest::newRow("ISettings::UnitSystem")
            << QByteArray("Nortavex::ISettings::UnitSystem") << QByteArray("ISettings::UnitSystem");
    }

    void namesAndAliases()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, alias);
        const int id = QMetaType::type(name.constData());
        QVERIFY2(id != QMetaType::UnknownType, name.constData());
        QCOMPARE(QMetaType::type(alias.constData()), id);
    }

    void idempotentFromManyThreads()
    {
        const int before = QMetaType::type("BaseNodePtr");
        QList<QFuture<void>> runs;
        for (int i = 0; i < 8; ++i)
            runs << QtConcurrent::run([] { Nortavex::registerMetaTypes(); });
        for (auto& run : runs)
            run.waitForFinished();
        QCOMPARE(QMetaType::type("BaseNodePtr"), before);
        QCOMPARE(QMetaType::type("Nortavex::BaseNodePtr"), before);
    }

    void queuedConnectionsByText()
    {
        ShortNames object;
        QVERIFY(connect(&object, SIGNAL(nodeSent(BaseNodePtr)), &object, SLOT(takeNode(BaseNodePtr)),
            Qt::QueuedConnection));
        QVERIFY(connect(
            &object, SIGNAL(eventSent(EventPtr)), &object, SLOT(takeEvent(EventPtr)), Qt::QueuedConnection));
        auto node = BaseNodePtr::create();
        auto event = EventPtr::create(QStringLiteral("on"), 5);
        emit object.nodeSent(node);
        emit object.eventSent(event);
        QVERIFY(!object.node);
        QTRY_COMPARE(object.node, node);
        QTRY_COMPARE(object.event, event);
    }
};

QTEST_GUILESS_MAIN(TestMetaTypes)
#include "tst_metatypes.moc"
