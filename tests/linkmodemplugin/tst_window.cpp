// The Insteon plug-in as a user meets it: the device manager window of a front end connected over
// loopback to a real back end that runs the plug-in against the modem emulator on a pty. The user
// adds a modem on the pty, links dimmer 11.22.33 from the modem dialog in the window's editor area
// and sets its level; a second front end sees the device with its control.

#include "devicemanagerwindowfixture.h"
#include "modememulator.h"
#include "ptypeer.h"

#include <QRadioButton>

namespace
{
constexpr quint64 PluginId = 70;
const QByteArray Dimmer = QByteArray::fromHex("112233");

Control* levelOf(Component* component)
{
    for (Device* device : DeviceManagerModel::devicesOf(component))
        for (Control* control : DeviceManagerModel::controlsOf(device))
            if (device->internalId() == QLatin1String("11.22.33")
                && control->internalId() == QLatin1String("level"))
                return control;
    return nullptr;
}
} // namespace

class TstLinkmodemWindow : public DeviceManagerWindowTest
{
    Q_OBJECT

    Engine* engine() { return m_fixture.backend().engine(); }

    // A widget of the modem dialog the window shows now for the selected component.
    template <typename T> T* inDialog(const char* name) const
    {
        QWidget* shown = nullptr;
        for (QWidget* each : m_window->findChildren<QWidget*>(QStringLiteral("PLMDialog")))
            if (each->isVisible())
                shown = each;
        return shown ? shown->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    QString identity() const
    {
        auto* label = inDialog<QLabel>("label");
        return label ? label->text() : QString();
    }

    QString status() const
    {
        auto* label = inDialog<QLabel>("statusBar");
        return label ? label->text() : QString();
    }

    bool enabled(const char* button) const
    {
        auto* shown = inDialog<QPushButton>(button);
        return shown && shown->isEnabled();
    }

private slots:
    void initTestCase()
    {
        // The shipped profiles sit beside the plug-in, on the back end's Lua module path.
        QVERIFY(m_fixture.start({ QStringLiteral(ZANDOR_PLUGIN_DIR "/liblinkmodem.so"),
                                    QStringLiteral(ZANDOR_PLUGIN_DIR "/linkmodem.lua") },
            true, { PluginId }));
        QTRY_VERIFY(engine()->pluginManager()->device(PluginId, true));
        connectFrontEnds(m_fixture.appDir() + QStringLiteral("/plugins"), PluginId);
        if (QTest::currentTestFailed())
            return;

        // No modem exists yet: the window and the observer open on an empty device manager.
        showWindow();
    }

    void cleanupTestCase() { tearDownWindow(); }

    void modemLinksDimmerAndSetsItsLevel()
    {
        PtyPeer peer;
        ModemEmulator modem;
        modem.addDevice(Dimmer).cat = 0x01;
        modem.attach(&peer);
        modem.replyDelayMs = 1;

        // Add Component: the picker offers the plug-in, its form takes the typed pty path.
        whenShown<PluginPicker>([](PluginPicker* picker) {
            auto* poll = new QTimer(picker);
            poll->setInterval(10);
            QObject::connect(poll, &QTimer::timeout, picker, [picker, poll] {
                QAbstractItemModel* rows = picker->pluginList()->model();
                const QModelIndexList insteon = rows->match(rows->index(0, 0), Qt::DisplayRole,
                    QStringLiteral("Insteon Plugin"), 1, Qt::MatchContains);
                if (insteon.isEmpty())
                    return;
                poll->stop();
                picker->pluginList()->setCurrentIndex(insteon.first());
                picker->buttonBox()->button(QDialogButtonBox::Ok)->click();
            });
            poll->start();
        });
        action("actionAdd_Component")->trigger();
        QComboBox* ports = nullptr;
        QTRY_VERIFY((ports = m_window->findChild<QComboBox*>(QStringLiteral("portName"))));
        QWidget* form = ports->parentWidget();
        while (form && form->objectName() != QLatin1String("NewInsteonComponentWidget"))
            form = form->parentWidget();
        QVERIFY(form);
        QVERIFY(form->findChild<QRadioButton*>(QStringLiteral("comRadio"))->isChecked());
        ports->setEditText(peer.slaveName());
        form->findChild<QPushButton*>(QStringLiteral("okButton"))->click();

        // The component is added and selected; its editor is the modem dialog, which shows the
        // modem's identity once the port is open.
        QTRY_COMPARE_WITH_TIMEOUT(m_window->currentType(), DMObject::COMPONENT, 10000);
        m_componentId = m_window->currentId();
        Component* added = m_window->model()->findComponent(m_componentId);
        QVERIFY(added);
        QCOMPARE(added->name(), QStringLiteral("Insteon PLM on ") + peer.slaveName());
        QCOMPARE(added->pluginId(), PluginId);
        QTRY_VERIFY(m_observed->findComponent(m_componentId));
        // The window builds the editor anew when the component changes: each step looks it up.
        QTRY_VERIFY_WITH_TIMEOUT(identity().endsWith(QLatin1String("PLM address: 44.55.66")), 10000);
        QVERIFY(identity().startsWith(QLatin1String("CAT: 03:15\nPLM Firmware: 155")));

        // "ALL-Link as Controller" starts linking as controller of group 0; the dimmer's set button
        // completes it.
        QTRY_VERIFY(enabled("allLinkButton"));
        modem.takeFrames();
        inDialog<QPushButton>("allLinkButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(modem.linking, 5000);
        QCOMPARE(modem.framesWithCode(0x64).first().toHex(), QByteArray("02640100"));
        QTRY_VERIFY(enabled("cancelAllLinkingButton"));
        // The result is said in the dialog, and stays said when the window builds the editor anew
        // for the modem's changed state.
        QTRY_COMPARE_WITH_TIMEOUT(
            status(), QStringLiteral("Linking mode started: press the device's set button."), 5000);
        QVERIFY(modem.pressSetButton(Dimmer));
        QTRY_VERIFY_WITH_TIMEOUT(
            status().startsWith(QLatin1String("Linking completed with device 11.22.33 in group 0")), 10000);

        // The dialog lists the new device; once its minder ends, the profile's device and level
        // control reach the window and the second front end.
        const auto listed = [this] {
            auto* devices = inDialog<QComboBox>("deviceList");
            return devices && devices->count() == 1
                && devices->itemData(0).toString() == QLatin1String("11.22.33");
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(levelOf(m_window->model()->findComponent(m_componentId)), 10000);
        Control* shown = levelOf(m_window->model()->findComponent(m_componentId));
        const quint64 id = shown->id();
        QCOMPARE(DeviceManagerModel::controlsOf(shown->device()).size(), 1);
        QTRY_VERIFY(m_observed->findControl(id));
        QCOMPARE(m_observed->findControl(id)->internalId(), QStringLiteral("level"));
        QTRY_VERIFY(m_observed->findDevice(shown->device()->id()));
        QCOMPARE(m_observed->findDevice(shown->device()->id())->internalId(), QStringLiteral("11.22.33"));

        // The profile's status request on bring-up goes first, so that it cannot mix with what
        // follows.
        QTRY_VERIFY_WITH_TIMEOUT(
            modem.framesWithCode(0x62).contains(QByteArray::fromHex("02621122330f1900")), 10000);
        modem.takeFrames();

        // Setting the level to 50 from the front end sends the on command with level 0x80.
        auto request = m_client->core->deviceManagerCommands().changeControlValue(
            id, QStringLiteral("50"), QStringLiteral("front end"));
        QVERIFY(request && request->execute());
        QTRY_COMPARE_WITH_TIMEOUT(modem.framesWithCode(0x62).size(), 1, 10000);
        QCOMPARE(modem.framesWithCode(0x62).first().toHex(), QByteArray("02621122330f1180"));
        QTRY_COMPARE(m_window->model()->findControl(id)->value(), QStringLiteral("50"));
        QTRY_COMPARE(m_observed->findControl(id)->value(), QStringLiteral("50"));

        // The window lets go of the plug-in's editors before the emulator's pty closes.
        m_window.reset();
        m_observed.reset();
        m_client->core->pluginManager().unloadPlugins();
        engine()->pluginManager()->enableDevice(PluginId, false);
    }
};

QTEST_MAIN(TstLinkmodemWindow)
#include "tst_window.moc"
