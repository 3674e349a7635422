// The sample script plug-in's front-end component manager in the device manager window of a front
// end connected to a real back end that runs the plug-in's Lua half: the editors its flags offer,
// saves that reach the back end and a second front end, a new device that reaches the back end's
// factories and the Lua createDevice, and a value the Lua sets that every front end sees.

#include "devicemanagerwindowfixture.h"
#include "scriptfixture.h"

#include "commonui/qscriptdialog.h"
#include "script/ilua.h"
#include "shared/devicemanagerruntime.h"
#include "shared/devicemanagerstorage.h"
#include "shared/idevicemanagercommands.h"
#include "zandor/izandor6private.h"

using namespace Nortavex;

class tst_ScriptDeviceManagerWindow : public DeviceManagerWindowTest
{
    Q_OBJECT

    Engine* engine() { return m_fixture.backend().engine(); }

    // The sample's Lua call record in the back end.
    QStringList luaCalls()
    {
        QStringList calls;
        auto lua = engine()->getLua(QStringLiteral("test"));
        if (!lua)
            return calls;
        lua_State* L = lua->state();
        lua_getglobal(L, "sampleCalls");
        if (lua_istable(L, -1)) {
            for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
                lua_rawgeti(L, -1, i);
                calls << luaP_toString(L, -1);
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
        return calls;
    }

    Component* storedComponent()
    {
        for (const auto& component : engine()->deviceManager()->storage()->components())
            if (component->pluginId() == ScriptFixture::SampleId)
                return component.data();
        return nullptr;
    }

    Device* storedDevice(const QString& internalId)
    {
        Component* component = storedComponent();
        return component ? component->findDevices(internalId).value(0, nullptr) : nullptr;
    }

    Control* storedControl(const QString& internalId)
    {
        Component* component = storedComponent();
        for (Device* device : component ? component->findDevices(QString()) : QList<Device*>())
            for (Control* control : device->controls())
                if (control->internalId() == internalId)
                    return control;
        return nullptr;
    }

    // The script's editor form inside the window's plug-in editor area, if one is shown.
    QPushButton* scriptEditorButton() const
    {
        QWidget* area = widget<QWidget>("cmEditor");
        return area ? area->findChild<QPushButton*>(QStringLiteral("sendButton")) : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ScriptFixture::copyTree(QStringLiteral(ZANDOR_TEST_DATA_DIR) + QStringLiteral("/plugins"),
            m_fixture.appDir() + "/plugins"));
        QVERIFY(m_fixture.start(
            { ScriptFixture::pluginPath(QStringLiteral("scripthost")) }, true, { ScriptFixture::SampleId }));
        // The module's first start fills the store through createDevs.
        QTRY_VERIFY(storedComponent() && storedControl(QStringLiteral("k3")));
        m_componentId = storedComponent()->id();

        connectFrontEnds(m_fixture.appDir() + QStringLiteral("/plugins"), ScriptFixture::SampleId);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_client->core->pluginManager().device(ScriptFixture::SampleId, true)->componentManager());

        openWindow();
    }

    void cleanupTestCase() { tearDownWindow(); }

    // The script's flags: components and devices get its editor and may receive a new device;
    // controls get no editor, and nothing may be deleted or get a new control.
    void flagsDecideEditors_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("internalId");
        QTest::addColumn<bool>("editor");

        QTest::newRow("component") << int(DMObject::COMPONENT) << QString() << true;
        QTest::newRow("device") << int(DMObject::DEVICE) << "d1" << true;
        QTest::newRow("control") << int(DMObject::CONTROL) << "k1" << false;
    }

    void flagsDecideEditors()
    {
        QFETCH(int, type);
        QFETCH(QString, internalId);
        QFETCH(bool, editor);

        quint64 id = m_componentId;
        if (type == DMObject::DEVICE)
            id = storedDevice(internalId)->id();
        else if (type == DMObject::CONTROL)
            id = storedControl(internalId)->id();
        QVERIFY(m_window->selectObject(id, DMObject::Type(type)));
        QCOMPARE(m_window->currentId(), id);
        QCOMPARE(bool(scriptEditorButton()), editor);
        QCOMPARE(action("actionAdd_Device")->isEnabled(), true);
        QCOMPARE(action("actionAdd_Control")->isEnabled(), false);
        QCOMPARE(action("actionDelete")->isEnabled(), false);
    }

    // The editor's save sends a copy of the edited object through the connection: the back end
    // stores it, and the second front end receives it with the script's sender.
    void savesReachBackEndAndOtherFrontEnd_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");

        QTest::newRow("component") << int(DMObject::COMPONENT) << "edited component";
        QTest::newRow("device") << int(DMObject::DEVICE) << "edited device";
    }

    void savesReachBackEndAndOtherFrontEnd()
    {
        QFETCH(int, type);
        QFETCH(QString, name);

        const bool component = type == DMObject::COMPONENT;
        const quint64 id = component ? m_componentId : storedDevice(QStringLiteral("d2"))->id();
        QVERIFY(m_window->selectObject(id, DMObject::Type(type)));
        QPushButton* save = scriptEditorButton();
        QVERIFY(save);
        save->click();
        if (component) {
            QTRY_COMPARE(storedComponent()->name(), name);
            QTRY_COMPARE(m_observed->findComponent(id)->name(), name);
        } else {
            QTRY_COMPARE(storedDevice(QStringLiteral("d2"))->name(), name);
            QTRY_COMPARE(m_observed->findDevice(id)->name(), name);
            // The device still holds its control: the copy carried it.
            QCOMPARE(storedDevice(QStringLiteral("d2"))->controls().size(), 1);
        }
    }

    // A device made in the script's new-device form travels to the back end, whose collection
    // calls the module's createDevice and createControl; both front ends then list it.
    void newDeviceReachesLuaFactories()
    {
        QVERIFY(m_window->selectObject(m_componentId, DMObject::COMPONENT));
        const int callsBefore = luaCalls().size();
        action("actionAdd_Device")->trigger();
        QScriptDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->findChild<QScriptDialog*>()));
        QPushButton* save = dialog->findChild<QPushButton*>(QStringLiteral("sendButton"));
        QVERIFY(save);
        save->click();

        QTRY_VERIFY(luaCalls().mid(callsBefore).contains(QStringLiteral("createControl new control true")));
        const QStringList calls = luaCalls().mid(callsBefore);
        QVERIFY2(calls.indexOf(QStringLiteral("createDevice new device true"))
                    < calls.indexOf(QStringLiteral("createControl new control true"))
                && calls.contains(QStringLiteral("createDevice new device true")),
            qPrintable(calls.join(QStringLiteral(", "))));

        // The window selects the new device when it arrives; the other front end lists it too.
        QTRY_COMPARE(m_window->currentType(), DMObject::DEVICE);
        Device* added = m_window->model()->findDevice(m_window->currentId());
        QVERIFY(added);
        QCOMPARE(added->name(), QStringLiteral("new device"));
        QCOMPARE(added->componentId(), m_componentId);
        QTRY_VERIFY(m_observed->findDevice(added->id()));
        QTRY_COMPARE(DeviceManagerModel::controlsOf(m_observed->findDevice(added->id())).size(), 1);
        QCOMPARE(DeviceManagerModel::controlsOf(m_observed->findDevice(added->id())).first()->name(),
            QStringLiteral("new control"));
        dialog->close();
    }

    // The script has no editControl: asking for that editor gives none and logs it in the back
    // end's log with the manager's source.
    void missingFunctionLogged()
    {
        IZandorComponentManager* manager
            = m_client->core->pluginManager().device(ScriptFixture::SampleId, true)->componentManager();
        QSignalSpy logged(engine(), &Engine::logSent);
        QWidget page;
        Control* shown = m_window->model()->findControl(storedControl(QStringLiteral("k2"))->id());
        QVERIFY(shown);
        QVERIFY(!manager->editControl(shown, &page));
        QTRY_COMPARE(logged.count(), 1);
        QCOMPARE(logged.first().at(0).toInt(), int(IZandor6::Error));
        QCOMPARE(logged.first().at(1).toString(), QStringLiteral("FrontEndComponentManager::editControl"));
        QCOMPARE(logged.first().at(2).toString(), QStringLiteral("Could not find editControl"));
    }

    // A value one front end asks for reaches the control's Lua onRequestValueChanged, whose
    // script sets it; the back end stores it and both front ends see it.
    void valueSetByLuaSeenByEveryFrontEnd()
    {
        Control* stored = storedControl(QStringLiteral("k1"));
        QVERIFY(stored);
        const quint64 id = stored->id();
        auto* core = static_cast<IZandor6Private*>(
            m_client->core->queryInterface(IZandor6Private::interfaceId, nullptr));
        QVERIFY(core);
        auto request = core->deviceManagerCommands()->changeControlValue(
            id, QStringLiteral("23"), QStringLiteral("front end"));
        QVERIFY(request && request->execute());
        core->deref();
        QTRY_VERIFY(luaCalls().contains(QStringLiteral("onRequestValueChanged Level 1 23 front end")));
        QString value;
        QTRY_VERIFY(engine()->deviceManager()->storage()->getControlValue(id, value) && value == "23");
        QTRY_COMPARE(m_observed->findControl(id)->value(), QStringLiteral("23"));
        QTRY_COMPARE(m_window->model()->findControl(id)->value(), QStringLiteral("23"));
    }
};

QTEST_MAIN(tst_ScriptDeviceManagerWindow)
#include "tst_scriptdevicemanagerwindow.moc"
