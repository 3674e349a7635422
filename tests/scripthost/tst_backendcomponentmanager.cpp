// The back-end component manager with Lua in a real engine: the sample's createDevs fills the
// store through the Lua-bound factories, value requests and renames reach Lua, deletes are
// relayed in order, and a Lua reset replays the model. createFromJSON has its own table.

#include "scriptfixture.h"

#include "scriptcommon.h"

#include "shared/devicecollection.h"
#include "shared/devicemanagerruntime.h"
#include "shared/devicemanagerstorage.h"
#include "zandor/izandorcomponentmanager.h"

#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace ScriptFixture;

namespace
{

const ComponentPtr sampleComponent(ScriptEngine& e)
{
    for (const auto& component : e.engine().deviceManager()->storage()->components())
        if (component->name() == QLatin1String("Sample component"))
            return component;
    return {};
}

Control* findControl(ScriptEngine& e, const QString& internalId)
{
    auto* collection = e.device()->componentManager()->deviceCollection();
    for (Component* component : collection->components())
        for (Device* device : component->findDevices(QString()))
            for (Control* control : device->controls())
                if (control->internalId() == internalId)
                    return control;
    return nullptr;
}

} // namespace

class TstBackEndComponentManager : public QObject
{
    Q_OBJECT

private slots:
    // First start: the component, both devices and three controls land in the store, and the
    // factories announce them to Lua in order.
    void createDevsFillsStore()
    {
        ScriptEngine e;
        QVERIFY(e.ok);
        const ComponentPtr component = sampleComponent(e);
        QVERIFY(component);
        QCOMPARE(component->pluginId(), SampleId);
        const QStringList calls = e.luaList();
        QStringList creates;
        for (const QString& call : calls)
            if (call.startsWith(QLatin1String("create"))
                && !call.startsWith(QLatin1String("createComponentManager"))
                && !call.startsWith(QLatin1String("createDeviceCollection")))
                creates << call;
        QCOMPARE(creates,
            (QStringList { "createComponent Sample component true", "createDevice Sample device 1 true",
                "createControl Level 1 true", "createControl Switch 1 true",
                "createDevice Sample device 2 true", "createControl Level 2 true" }));
        Control* level = findControl(e, QStringLiteral("k1"));
        QVERIFY(level);
        QCOMPARE(level->dtype(), 4);
        QCOMPARE(findControl(e, QStringLiteral("k2"))->dtype(), 1);
    }

    // A value request goes to Lua, which sets the value; a rename calls onNameChanged once.
    void valueRequestAndRename()
    {
        ScriptEngine e;
        QVERIFY(e.ok);
        Control* level = findControl(e, QStringLiteral("k1"));
        QVERIFY(level);
        e.clearLuaList();
        e.engine().deviceManager()->changeControlValue(
            level->id(), QStringLiteral("42"), QStringLiteral("tester"));
        QTRY_COMPARE(level->value(), QStringLiteral("42"));
        QVERIFY2(e.luaList().contains(QStringLiteral("onRequestValueChanged Level 1 42 tester")),
            qPrintable(e.luaList().join(", ")));
        QString stored;
        QTRY_VERIFY(
            e.engine().deviceManager()->storage()->getControlValue(level->id(), stored) && stored == "42");

        e.clearLuaList();
        level->setName(QStringLiteral("Renamed"));
        QCOMPARE(e.luaList().filter(QStringLiteral("onNameChanged")),
            QStringList { "control.onNameChanged Level 1" });
    }

    void deletes_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<quint64>>("ids");
        QTest::newRow("controls 5, 7") << "deleteControls"
                                       << "[5, 7]" << true << QList<quint64> { 5, 7 };
        QTest::newRow("controls object") << "deleteControls"
                                         << "{\"a\": 5}" << false << QList<quint64> {};
        QTest::newRow("controls not JSON") << "deleteControls"
                                           << "[5," << false << QList<quint64> {};
        QTest::newRow("controls not numbers") << "deleteControls"
                                              << "[\"x\"]" << true << QList<quint64> { 0 };
        QTest::newRow("devices 9") << "deleteDevices"
                                   << "[9]" << true << QList<quint64> { 9 };
        QTest::newRow("devices minus one") << "deleteDevices"
                                           << "[-1]" << true << QList<quint64> { quint64(-1) };
    }

    void deletes()
    {
        QFETCH(QString, slot);
        QFETCH(QString, json);
        QFETCH(bool, ok);
        QFETCH(QList<quint64>, ids);
        ScriptEngine e;
        QVERIFY(e.ok);
        IZandorComponentManager* manager = e.device()->componentManager();
        QVERIFY(manager);
        const bool controls = slot == QLatin1String("deleteControls");
        QSignalSpy spy(manager, controls ? SIGNAL(deleteControl(quint64)) : SIGNAL(deleteDevice(quint64)));
        // A dead signal on the other kind stays quiet.
        bool result = !ok;
        QVERIFY(QMetaObject::invokeMethod(
            manager, slot.toLatin1().constData(), Q_RETURN_ARG(bool, result), Q_ARG(QString, json)));
        QCOMPARE(result, ok);
        QList<quint64> got;
        for (const auto& args : spy)
            got << args.at(0).toULongLong();
        QCOMPARE(got, ids);
    }

    // After a reset the model is replayed to the new state: component, devices, controls, then
    // the starts of the running objects.
    void resetReplays()
    {
        ScriptEngine e;
        QVERIFY(e.ok);
        QVERIFY(e.engine().resetLua());
        const QStringList calls = e.luaList();
        QStringList replay;
        for (const QString& call : calls)
            if (call.startsWith(QLatin1String("createComponent "))
                || call.startsWith(QLatin1String("createDevice "))
                || call.startsWith(QLatin1String("createControl "))
                || call.endsWith(QLatin1String(".start Sample component"))
                || call.startsWith(QLatin1String("device.start")))
                replay << call;
        QCOMPARE(replay,
            (QStringList { "createComponent Sample component true", "createDevice Sample device 1 true",
                "createControl Level 1 true", "createControl Switch 1 true",
                "createDevice Sample device 2 true", "createControl Level 2 true",
                "component.start Sample component", "device.start Sample device 1",
                "device.start Sample device 2" }));
        // The store was not filled a second time.
        int samples = 0;
        for (const auto& component : e.engine().deviceManager()->storage()->components())
            samples += component->name() == QLatin1String("Sample component");
        QCOMPARE(samples, 1);
    }

    void fromJson_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("valid");
        // "name pluginId" then per device "name:controls(dtype,...)".
        QTest::addColumn<QString>("shape");
        QTest::newRow("not JSON") << "{" << false << QString();
        QTest::newRow("empty object") << "{}" << true << " 0";
        QTest::newRow("array") << "[1, 2]" << true << " 0";
        QTest::newRow("devices an object")
            << "{\"name\": \"c\", \"devices\": {\"name\": \"d\"}}" << true << "c 0";
        QTest::newRow("two controls in order") << "{\"name\": \"c\", \"devices\": [{\"name\": \"d\", "
                                                  "\"controls\": [{\"name\": \"k1\", \"dtype\": 3},"
                                                  "{\"name\": \"k2\"}]}]}"
                                               << true << "c 0|d:k1(3),k2(0)";
        QTest::newRow("plugin id as text keeps every digit")
            << "{\"pluginId\": \"18446744073709551557\"}" << true << " 18446744073709551557";
        QTest::newRow("plugin id as number") << "{\"pluginId\": 7301}" << true << " 7301";
        QTest::newRow("dtype as text and as object")
            << "{\"devices\": [{\"controls\": [{\"dtype\": \"4\"}, {\"dtype\": {}}]}]}" << true
            << " 0|:(4),(0)";
        QTest::newRow("unknown keys and bad values")
            << "{\"name\": [1], \"colour\": \"red\", \"devices\": [{\"name\": \"d\", \"locationId\": \"x\"}]}"
            << true << " 0|d:";
    }

    void fromJson()
    {
        QFETCH(QString, json);
        QFETCH(bool, valid);
        QFETCH(QString, shape);
        std::unique_ptr<Component> component(ScriptCommon::createFromJSON(json));
        QCOMPARE(bool(component), valid);
        if (!component)
            return;
        QVERIFY(!component->parent());
        QStringList parts { component->name() + QLatin1Char(' ') + QString::number(component->pluginId()) };
        for (QObject* d : component->children()) {
            auto* device = qobject_cast<Device*>(d);
            QVERIFY(device);
            QStringList controls;
            for (QObject* k : device->children()) {
                auto* control = qobject_cast<Control*>(k);
                QVERIFY(control);
                controls << control->name() + QStringLiteral("(%1)").arg(control->dtype());
            }
            parts << device->name() + QLatin1Char(':') + controls.join(QLatin1Char(','));
        }
        QCOMPARE(parts.join(QLatin1Char('|')), shape);
    }
};

QTEST_MAIN(TstBackEndComponentManager)
#include "tst_backendcomponentmanager.moc"
