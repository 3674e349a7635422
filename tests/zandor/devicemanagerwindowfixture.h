#pragma once

// The device manager window on a front end connected to a real back end with the test plug-in,
// which publishes a component with one control of each kind; a second front end's model shows
// what reached the back end.

#include "devicemanagerui.h"
#include "frontendfixture.h"
#include "pluginpicker.h"
#include "voicesettings.h"

#include "commonui/devicemanagermodel.h"
#include "commonui/locationpickerdialog.h"
#include "shared/ccfvalue.h"
#include "shared/controldconfig.h"
#include "shared/devicecollection.h"
#include "shared/engine.h"
#include "shared/listdconfig.h"
#include "shared/pluginmanager.h"
#include "shared/rangecontroldconfig.h"
#include "zandor/izandorcomponentmanager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Nortavex;

// Base of the window's test classes: no slots of its own.
class DeviceManagerWindowTest : public QObject
{
protected:
    FrontEndFixture m_fixture;
    std::unique_ptr<FrontEndFixture::Client> m_client;
    std::unique_ptr<FrontEndFixture::Client> m_observer;
    std::unique_ptr<DeviceManagerModel> m_observed;
    std::unique_ptr<DeviceManagerUI> m_window;
    quint64 m_componentId = 0;

    DeviceCollection* backEndCollection()
    {
        QSharedPointer<IZandorDevice> device
            = m_fixture.backend().engine()->pluginManager()->device(FrontEndFixture::testDeviceId, true);
        return device && device->componentManager() ? device->componentManager()->deviceCollection()
                                                    : nullptr;
    }

    // The id of a control of the published component by its name (one per kind).
    quint64 controlId(const QString& name) const
    {
        Component* component = m_window->model()->findComponent(m_componentId);
        for (Device* device : DeviceManagerModel::devicesOf(component)) {
            for (Control* control : DeviceManagerModel::controlsOf(device)) {
                if (control->name() == name)
                    return control->id();
            }
        }
        return 0;
    }

    quint64 deviceId() const
    {
        const auto devices = DeviceManagerModel::devicesOf(m_window->model()->findComponent(m_componentId));
        return devices.isEmpty() ? 0 : devices.first()->id();
    }

    template <typename T> T* widget(const char* name) const
    {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }

    QAction* action(const char* name) const { return widget<QAction>(name); }

    // Runs when the next modal dialog of that type shows, while the code that opened it waits.
    template <typename Dialog> static void whenShown(std::function<void(Dialog*)> handle)
    {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, handle] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            handle(dialog);
        });
        timer->start();
    }

    static void answerQuestion(QMessageBox::StandardButton answer)
    {
        whenShown<QMessageBox>([answer](QMessageBox* box) { box->button(answer)->click(); });
    }

    bool receivedByPlugin(quint64 id, const QString& value)
    {
        DeviceCollection* collection = backEndCollection();
        if (!collection)
            return false;
        const QVariantList received = collection->property("receivedValues").toList();
        for (const QVariant& entry : received) {
            const QVariantMap map = entry.toMap();
            if (map.value(QStringLiteral("controlId")).toULongLong() == id
                && map.value(QStringLiteral("value")).toString() == value)
                return map.value(QStringLiteral("sender")).toString() == m_window->senderId();
        }
        return false;
    }

    // The client and the observer, with the plug-in device `pluginId` loaded in the client from
    // `pluginDir`, both connected to the back end the fixture started.
    void connectFrontEnds(const QString& pluginDir, quint64 pluginId)
    {
        m_client = m_fixture.makeClient();
        m_observer = m_fixture.makeClient();
        PluginManager& plugins = m_client->core->pluginManager();
        plugins.setPluginDirectory(pluginDir);
        plugins.loadPlugins(true);
        plugins.loadDevice(pluginId, true);
        QVERIFY(plugins.device(pluginId, true));
        QVERIFY(m_fixture.connectClient(*m_client));
        QVERIFY(m_fixture.connectClient(*m_observer));
    }

    // The observer's model and the client's window, shown.
    void showWindow()
    {
        m_observed = std::make_unique<DeviceManagerModel>(m_observer->core->deviceManagerNotifications(),
            m_observer->core->deviceManagerCommands(), DeviceManagerModel::ComponentBase);
        m_observed->load();
        m_window = std::make_unique<DeviceManagerUI>(m_client->core->deviceManagerNotifications(),
            m_client->core->deviceManagerCommands(), &m_client->core->pluginChannel(),
            m_client->core->pluginManager(), nullptr);
        m_window->show();
    }

    // Call from initTestCase.
    void setUpWindow()
    {
        QVERIFY(m_fixture.start());
        connectFrontEnds(QStringLiteral(ZANDOR_TEST_PLUGIN_DIR), FrontEndFixture::testDeviceId);
        if (QTest::currentTestFailed())
            return;

        // The plug-in publishes its component before the window opens.
        QSharedPointer<IZandorDevice> backEndDevice
            = m_fixture.backend().engine()->pluginManager()->device(FrontEndFixture::testDeviceId, true);
        QVERIFY(backEndDevice);
        bool published = false;
        QVERIFY(QMetaObject::invokeMethod(backEndDevice.data(), "publishComponent", Qt::DirectConnection,
            Q_RETURN_ARG(bool, published), Q_ARG(QString, QStringLiteral("Lab"))));
        QVERIFY(published);
        QTRY_VERIFY(backEndCollection() && !backEndCollection()->components().isEmpty());
        m_componentId = backEndCollection()->components().first()->id();
        openWindow();
    }

    // The observer's model and the client's window, once both front ends are connected; both
    // show m_componentId before this returns.
    void openWindow()
    {
        showWindow();
        QTRY_VERIFY(m_window->model()->findComponent(m_componentId));
        QTRY_VERIFY(m_observed->findComponent(m_componentId));
        // The client's plug-in mirror asked for the store too, and every load answer reaches every
        // model of that client: the window's own answer may still be on its way and would undo an
        // edit made before it lands. The back end answers in order, so one more answered request
        // means both are in.
        for (FrontEndFixture::Client* client : { m_client.get(), m_observer.get() }) {
            // Shared: an answer after a failed wait must not write to this frame.
            auto answered = std::make_shared<bool>(false);
            ControlIdsByPathCommandPtr barrier
                = client->core->deviceManagerCommands().controlIdsByPath(QStringLiteral("Lab"), QString());
            barrier->setControlCB([answered](QList<quint64>, bool, bool) { *answered = true; });
            QVERIFY(barrier->execute());
            QTRY_VERIFY(*answered);
        }
    }

    // Call from cleanupTestCase.
    void tearDownWindow()
    {
        m_window.reset();
        m_observed.reset();
        if (m_client)
            m_client->core->pluginManager().unloadPlugins();
        m_client.reset();
        m_observer.reset();
        m_fixture.stop();
    }
};
