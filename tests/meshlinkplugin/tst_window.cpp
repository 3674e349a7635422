// The Z-Wave plug-in as a user meets it: the device manager window of a front end connected over
// loopback to a real back end that runs the plug-in against the chip simulator on a pty. The user
// adds a serial controller on the pty, includes node 5 from the component editor and publishes
// its binary switch; a second front end sees the device, the switch's commands reach the node and
// its reports run an event node.

#include "chipsimulator.h"
#include "devicemanagerwindowfixture.h"
#include "enginefixture.h"
#include "simnode.h"

#include "shared/devicemanagerruntime.h"
#include "shared/devicemanagerstorage.h"

#include <QRadioButton>

namespace
{
constexpr quint64 PluginId = 702;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Node 5: a binary switch that answers its interview and the switch's value request with "off".
SimNode* switchNode()
{
    auto* node = new SimNode(5, { 0x25, 0x72, 0x86 });
    const QList<QPair<const char*, const char*>> script {
        { "7204", "7205012900030004" },
        { "8611", "86120304050102" },
        { "861325", "86142501" },
        { "861372", "86147201" },
        { "861386", "86148601" },
        { "2502", "250300" },
    };
    for (const auto& line : script)
        node->answer(hex(line.first), { hex(line.second) });
    return node;
}

bool received(SimNode* node, const QByteArray& command)
{
    for (const auto& each : node->received())
        if (each.first == command)
            return true;
    return false;
}
} // namespace

class TstMeshlinkWindow : public DeviceManagerWindowTest
{
    Q_OBJECT

    Engine* engine() { return m_fixture.backend().engine(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.start({ QStringLiteral(ZANDOR_PLUGIN_DIR "/libmeshlink.so") }, true, { PluginId }));
        QTRY_VERIFY(engine()->pluginManager()->device(PluginId, true));
        connectFrontEnds(m_fixture.appDir() + QStringLiteral("/plugins"), PluginId);
        if (QTest::currentTestFailed())
            return;

        // No component exists yet: the window and the observer open on an empty device manager.
        showWindow();
    }

    void cleanupTestCase() { tearDownWindow(); }

    void controllerToEventNode()
    {
        ChipSimulator sim;

        // Add Component: the picker offers the plug-in, its form takes the typed pty path.
        whenShown<PluginPicker>([](PluginPicker* picker) {
            auto* poll = new QTimer(picker);
            poll->setInterval(10);
            QObject::connect(poll, &QTimer::timeout, picker, [picker, poll] {
                QAbstractItemModel* rows = picker->pluginList()->model();
                if (rows->rowCount() == 0)
                    return;
                poll->stop();
                picker->pluginList()->setCurrentIndex(rows->index(0, 0));
                picker->buttonBox()->button(QDialogButtonBox::Ok)->click();
            });
            poll->start();
        });
        action("actionAdd_Component")->trigger();
        QComboBox* ports = nullptr;
        QTRY_VERIFY((ports = m_window->findChild<QComboBox*>(QStringLiteral("serialPorts"))));
        QWidget* form = ports->parentWidget();
        while (form && form->objectName() != QLatin1String("NewControllerWidget"))
            form = form->parentWidget();
        QVERIFY(form);
        QVERIFY(form->findChild<QRadioButton*>(QStringLiteral("serial"))->isChecked());
        ports->setEditText(sim.portName());
        form->findChild<QPushButton*>(QStringLiteral("addButton"))->click();

        // The port opens: the controller asks the chip for its identity.
        QTRY_VERIFY_WITH_TIMEOUT(!sim.requests().isEmpty(), 10000);
        QTRY_COMPARE(m_window->currentType(), DMObject::COMPONENT);
        m_componentId = m_window->currentId();
        Component* added = m_window->model()->findComponent(m_componentId);
        QVERIFY(added);
        QCOMPARE(added->name(), QStringLiteral("Z-Wave Controller on ") + sim.portName());
        QCOMPARE(added->pluginId(), PluginId);
        QTRY_VERIFY(m_observed->findComponent(m_componentId));

        // Component editor, Add: the controller enters add mode and the simulator includes node 5.
        QToolButton* include = nullptr;
        QTRY_VERIFY((include = m_window->findChild<QToolButton*>(QStringLiteral("addDeviceButton"))));
        QTRY_VERIFY_WITH_TIMEOUT(include->isEnabled(), 10000);
        include->click();
        QTRY_VERIFY_WITH_TIMEOUT(sim.inAddMode(), 10000);
        SimNode* node = switchNode();
        sim.includeNode(node);
        auto* nodes = m_window->findChild<QListWidget*>(QStringLiteral("nodeListWidget"));
        QVERIFY(nodes);
        QTRY_VERIFY_WITH_TIMEOUT(
            !nodes->findItems(QStringLiteral("5 Binary Switch"), Qt::MatchExactly).isEmpty(), 20000);

        // Add Device, tick Binary Switch: the device and its control reach both front ends.
        QVERIFY(m_window->selectObject(m_componentId, DMObject::COMPONENT));
        action("actionAdd_Device")->trigger();
        QListWidget* devices = nullptr;
        QTRY_VERIFY((devices = m_window->findChild<QListWidget*>(QStringLiteral("deviceList"))));
        QWidget* newDevice = devices->parentWidget();
        const auto rows = devices->findItems(QStringLiteral("5 Binary Switch"), Qt::MatchExactly);
        QCOMPARE(rows.size(), 1);
        devices->setCurrentItem(rows.first());
        auto* classes = newDevice->findChild<QListWidget*>(QStringLiteral("commandClassList"));
        const auto binary = classes->findItems(QStringLiteral("Binary Switch"), Qt::MatchExactly);
        QCOMPARE(binary.size(), 1);
        binary.first()->setCheckState(Qt::Checked);
        newDevice->findChild<QPushButton*>(QStringLiteral("addButton"))->click();

        Control* shown = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (Device* device :
                    DeviceManagerModel::devicesOf(m_window->model()->findComponent(m_componentId)))
                    for (Control* control : DeviceManagerModel::controlsOf(device))
                        if (control->internalId() == QLatin1String("5-0-37"))
                            shown = control;
                return shown != nullptr;
            }(),
            10000);
        const quint64 id = shown->id();
        QTRY_VERIFY(m_observed->findControl(id));
        QCOMPARE(m_observed->findControl(id)->internalId(), QStringLiteral("5-0-37"));
        QTRY_VERIFY(m_observed->findDevice(shown->device()->id()));

        // The control bound to the node reads its value first.
        QTRY_COMPARE_WITH_TIMEOUT(m_window->model()->findControl(id)->value(), QStringLiteral("0"), 10000);

        // Setting it to 1 sends Binary Switch Set 0xFF to node 5.
        auto request = m_client->core->deviceManagerCommands().changeControlValue(
            id, QStringLiteral("1"), QStringLiteral("front end"));
        QVERIFY(request && request->execute());
        QTRY_VERIFY_WITH_TIMEOUT(received(node, hex("2501ff")), 10000);
        QTRY_COMPARE(m_window->model()->findControl(id)->value(), QStringLiteral("1"));

        // An event node on the control's value event of the device manager.
        const QString path = engine()->deviceManager()->storage()->controlPath(id);
        QVERIFY(!path.isEmpty());
        auto file = EngineFixture::makeFile();
        auto macro = EngineFixture::add(file, BaseNode::MacroCommandNodeType, 10);
        EngineFixture::addEvent(macro, 11, path, DeviceManagerRuntime::EventDeviceId);
        EngineFixture::addCommand(macro, 12);
        QVERIFY(engine()->tree().addFile(file));

        // The node reports "off": both front ends show 0 and the event runs the event node.
        QSignalSpy executed(engine(), &Engine::nodeExecuted);
        QSignalSpy raised(engine(), &Engine::eventSent);
        node->sendPlain(hex("250300"));
        QTRY_COMPARE(m_window->model()->findControl(id)->value(), QStringLiteral("0"));
        QTRY_COMPARE(m_observed->findControl(id)->value(), QStringLiteral("0"));
        const auto ran = [&executed] {
            for (const auto& args : executed)
                if (args.at(1).toULongLong() == 12)
                    return true;
            return false;
        };
        QTRY_VERIFY(ran());
        const auto offEvent = [&raised, &path] {
            for (const auto& args : raised)
                if (args.at(0).toInt() == DeviceManagerRuntime::EventDeviceId && args.at(1).toString() == path
                    && args.at(3).toStringList().value(0) == QLatin1String("0"))
                    return true;
            return false;
        };
        QVERIFY(offEvent());

        // The window lets go of the plug-in's editors before the simulator's pty closes.
        m_window.reset();
        m_observed.reset();
        m_client->core->pluginManager().unloadPlugins();
        engine()->pluginManager()->enableDevice(PluginId, false);
    }
};

QTEST_MAIN(TstMeshlinkWindow)
#include "tst_window.moc"
