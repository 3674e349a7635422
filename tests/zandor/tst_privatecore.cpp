#include "clientsettings.h"
#include "frontendcore.h"
#include "privatecore.h"

#include "shared/event.h"
#include "shared/settings.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class tst_PrivateCore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Nortavex::ClientSettings> m_clientSettings;
    std::unique_ptr<Nortavex::Settings> m_settings;

    std::unique_ptr<FrontEndCore> makeCore()
    {
        return std::make_unique<FrontEndCore>(*m_clientSettings, *m_settings, QStringLiteral("{id}"),
            QStringLiteral("host"), QStringLiteral("user"), true);
    }

    static void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private slots:
    void initTestCase()
    {
        m_clientSettings = std::make_unique<Nortavex::ClientSettings>(QDir(m_dir.path()), QDir(m_dir.path()));
        m_settings = std::make_unique<Nortavex::Settings>(
            m_dir.path(), m_dir.path(), QStringLiteral("host"), QStringLiteral("user"), false);
    }

    void pluginReferencesKeepItAlive()
    {
        auto core = makeCore();
        auto* first
            = static_cast<IZandor6Private*>(core->queryInterface(IZandor6Private::interfaceId, nullptr));
        auto* second
            = static_cast<IZandor6Private*>(core->queryInterface(IZandor6Private::interfaceId, nullptr));
        QVERIFY(first && first == second);
        QPointer<QObject> watch(first);
        QCOMPARE(core->privateCore()->useCount(), 3);
        first->deref();
        second->deref();
        runDeferredDeletes();
        QVERIFY(watch);
        QCOMPARE(static_cast<PrivateCore*>(first)->useCount(), 1);
        core.reset();
        // Released by its host: gone on the next pass of the event loop, not before.
        QVERIFY(watch);
        runDeferredDeletes();
        QVERIFY(!watch);
    }

    void aPluginMayOutliveTheHostsReference()
    {
        auto core = makeCore();
        auto* held
            = static_cast<IZandor6Private*>(core->queryInterface(IZandor6Private::interfaceId, nullptr));
        QPointer<QObject> watch(held);
        core.reset();
        runDeferredDeletes();
        QVERIFY(watch);
        held->deref();
        runDeferredDeletes();
        QVERIFY(!watch);
    }

    void unavailableOperations()
    {
        auto core = makeCore();
        PrivateCore* privateCore = core->privateCore();
        QString value = QStringLiteral("kept");
        QTest::ignoreMessage(QtDebugMsg, "PrivateCore::syncGetControlValue / not implemented");
        QVERIFY(!privateCore->syncGetControlValue(3, value));
        QCOMPARE(value, QStringLiteral("kept"));
        Nortavex::Device::Status status = Nortavex::Device::OK;
        QTest::ignoreMessage(QtDebugMsg, "PrivateCore::syncGetDeviceStatusOfControl / not implemented");
        QVERIFY(!privateCore->syncGetDeviceStatusOfControl(3, status));
        QCOMPARE(status, Nortavex::Device::OK);
        QTest::ignoreMessage(QtDebugMsg, "PrivateCore::enableNode / not implemented");
        QVERIFY(!privateCore->enableNode(QStringLiteral("{f}"), 1, true));
        QTest::ignoreMessage(QtDebugMsg, "PrivateCore::resetNodeState / not implemented");
        QVERIFY(!privateCore->resetNodeState(QStringLiteral("{f}"), 1));
        QVERIFY(privateCore->deviceManagerStorage() == nullptr);
        QVERIFY(privateCore->reservedPointer() == nullptr);
        QVERIFY(privateCore->queryInterface(IZandor6Private::interfaceId, nullptr) == nullptr);
        QVERIFY(privateCore->ccfLearnerDevices().isEmpty());
        QVERIFY(privateCore->device(9001).isNull());
        QVERIFY(privateCore->deviceManagerCommands() == &core->deviceManagerCommands());
        QVERIFY(privateCore->deviceManagerSyncSignals() == &core->deviceManagerNotifications());
    }

    void forwardedRequests()
    {
        auto core = makeCore();
        PrivateCore* privateCore = core->privateCore();
        {
            QSignalSpy plugin(&core->pluginChannel(), &Nortavex::PluginCommunications::outgoing);
            QVERIFY(privateCore->enableDevice(7, true));
            QVERIFY(privateCore->enableDevice(7, false));
            QCOMPARE(plugin.count(), 2);
            QVERIFY(plugin.at(0).at(3).toString() != plugin.at(1).at(3).toString());
        }

        // With the core channel cut off from the connection, the request is refused; the
        // answer stays true.
        QObject::disconnect(&core->coreChannel(), nullptr, &core->connection(), nullptr);
        QVERIFY(privateCore->resumeNode(
            QStringLiteral("{f}"), 1, Nortavex::EventPtr(new Nortavex::Event(QStringLiteral("e"), 1))));
        QObject::disconnect(&core->pluginChannel(), nullptr, &core->connection(), nullptr);
        QVERIFY(!privateCore->enableDevice(7, true));
    }
};

QTEST_MAIN(tst_PrivateCore)
#include "tst_privatecore.moc"
