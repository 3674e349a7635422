// The node-tree and plug-in channels end to end: a real back end listening on loopback, two
// front ends logged in over TCP, and the test plug-in loaded in both halves.

#include "enginefixture.h"
#include "frontendhost.h"
#include "heldport.h"
#include "pluginlibrary.h"

#include "shared/backend.h"
#include "shared/messagedispatch.h"
#include "shared/metatypes.h"
#include "shared/plugincommunications.h"
#include "shared/pluginmanager.h"
#include "shared/zandorconnection.h"
#include "shared/zandordetection.h"
#include "shared/zdlcommunications.h"

#include <QFile>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

using namespace Nortavex;
using namespace EngineFixture;

namespace
{

constexpr quint64 TestId = 9001;
constexpr quint64 Ping = 1;
constexpr quint64 Pong = 2;

// A front end as the main window wires one: connection -> dispatch -> channels -> connection.
struct FrontEnd {
    ZandorConnection connection;
    MessageDispatch dispatch;
    ZDLCommunications zdl;
    PluginCommunications plugin;
    ZandorTest::FrontEndHost host;
    PluginManager plugins;

    FrontEnd(const QString& name, const QString& pluginDir)
        : connection(QString(), name, QString(), QString(), QStringLiteral("6.0.0.94"))
        , host(QStringLiteral("fehost|") + name)
        , plugins(nullptr, &host, QDir(), QStringLiteral("fehost"), name, false)
    {
        for (const char* topic : { "core.", "lua.", "zdl.", "plugin.", "dm.", "kv." })
            connection.addTopic(QString::fromLatin1(topic));
        QObject::connect(&connection, &ZandorConnection::incoming, &dispatch, &MessageDispatch::incoming);
        QObject::connect(&dispatch, &MessageDispatch::zdlMessage, &zdl, &ZDLCommunications::incoming);
        QObject::connect(
            &dispatch, &MessageDispatch::pluginMessage, &plugin, &PluginCommunications::incoming);
        QObject::connect(&zdl, &ZDLCommunications::outgoing, &connection, &ZandorConnection::outgoing);
        QObject::connect(&plugin, &PluginCommunications::outgoing, &connection, &ZandorConnection::outgoing);
        plugins.setPluginDirectory(pluginDir);
        plugins.loadPlugins(true);
        host.settings()->setEnabledDevices({ TestId });
        plugins.loadLastDevices();
        QObject::connect(&plugins, &PluginManager::outbound, &plugin, &PluginCommunications::outbound);
        QObject::connect(&plugin, &PluginCommunications::inbound, &plugins, &PluginManager::inbound);
    }

    bool connectTo(quint16 port, const QString& password)
    {
        QSignalSpy connected(&connection, &ZandorConnection::connectedToServer);
        connection.connectToServer(false, { QStringLiteral("127.0.0.1") }, port, password);
        return connected.wait(10000);
    }
};

} // namespace

class TstTreeOverWire : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime;
    QTemporaryDir m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<Backend> m_backend;
    quint16 m_port = 0;
    QString m_fileId;
    QString m_path;

    QString appDir() const { return m_home.filePath(QStringLiteral("app")); }
    QString pluginDir() const { return appDir() + QStringLiteral("/plugins"); }

private slots:
    void initTestCase()
    {
        registerMetaTypes();
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        ZandorDetection::Config config;
        config.bindAddress = QHostAddress::LocalHost;
        config.target = QHostAddress::LocalHost;
        config.requestPort = ZandorTest::heldUdpPort();
        config.announcePort = ZandorTest::heldUdpPort();
        ZandorDetection::setConfig(config);

        const QString dataDir = m_home.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(dataDir));
        QVERIFY(QDir().mkpath(pluginDir()));
        QVERIFY(QFile::link(ZandorTest::PluginLibrary::testPluginPath(),
            pluginDir() + QStringLiteral("/libzandortestplugin.so")));

        FileNodePtr file = makeFile(QStringLiteral("house"));
        BaseNodePtr group = add(file, BaseNode::GroupNodeType, 2, QStringLiteral("lights"));
        add(group, BaseNode::MacroCommandNodeType, 3, QStringLiteral("evening"));
        m_fileId = file->fileId();
        m_path = dataDir + QStringLiteral("/house.zdl");
        QVERIFY(ZDLTree::save(m_path, file));

        m_settings.reset(
            new Settings(appDir(), dataDir, QStringLiteral("testhost"), QStringLiteral("tester"), true));
        m_settings->setZandorComPort(0);
        m_settings->setEnabledDevices({ TestId });
        m_settings->setOpenFiles({ m_path });
        m_backend.reset(new Backend(*m_settings));
        m_port = m_backend->init();
        QVERIFY(m_port != 0);
    }

    void cleanupTestCase()
    {
        m_backend.reset();
        m_settings.reset();
    }

    void editsReachBothFrontEndsAndTheFile()
    {
        const QString password = Settings::defaultComPassword(appDir());
        FrontEnd one(QStringLiteral("one"), pluginDir());
        FrontEnd two(QStringLiteral("two"), pluginDir());
        QVERIFY(one.connectTo(m_port, password));
        QVERIFY(two.connectTo(m_port, password));

        QSignalSpy got(&one.zdl, &ZDLCommunications::get);
        QVERIFY(one.zdl.getRequest(m_fileId));
        QVERIFY(got.wait(5000));
        const BaseNodePtr copy = got.first().at(1).value<BaseNodePtr>();
        QVERIFY(copy);
        const BaseNodePtr macro = copy->childNodes().first()->childNodes().first();
        QCOMPARE(macro->id(), quint64(3));

        QSignalSpy addedOne(&one.zdl, &ZDLCommunications::newNode);
        QSignalSpy addedTwo(&two.zdl, &ZDLCommunications::newNode);
        BaseNodePtr event = BaseNode::create(BaseNode::EventNodeType);
        event->setName(QStringLiteral("dusk"));
        QVERIFY(one.zdl.newNodeRequest(ZDLTree::Into, macro, event, QStringLiteral("{one}")));
        QVERIFY(addedOne.wait(5000));
        QTRY_COMPARE(addedTwo.count(), 1);
        QVERIFY(addedOne.first().at(5).toBool());
        QCOMPARE(addedTwo.first().at(1).toString(), QStringLiteral("{one}"));
        const quint64 newId = addedOne.first().at(0).value<BaseNodePtr>()->id();
        QCOMPARE(addedTwo.first().at(0).value<BaseNodePtr>()->id(), newId);

        QSignalSpy savedTwo(&two.zdl, &ZDLCommunications::save);
        QVERIFY(one.zdl.saveRequest(QString()));
        QVERIFY(savedTwo.wait(5000));
        QVERIFY(savedTwo.first().at(1).toBool());
        ZDLTree reread;
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(reread.open(file, m_path));
        QVERIFY(reread.find(m_fileId, newId));
        QCOMPARE(reread.find(m_fileId, newId)->name(), QStringLiteral("dusk"));
    }

    void pluginMessagesCrossUnchanged()
    {
        const QString password = Settings::defaultComPassword(appDir());
        FrontEnd one(QStringLiteral("one"), pluginDir());
        QVERIFY(one.connectTo(m_port, password));
        QObject* device = one.plugins.device(TestId, true).data();
        QVERIFY(device);
        QSignalSpy received(device, SIGNAL(received(quint64, QByteArray)));
        const QByteArray bytes = QByteArray::fromHex("00ff10ee00") + QByteArray(70000, 'z');
        QVERIFY(QMetaObject::invokeMethod(device, "send", Q_ARG(quint64, Ping), Q_ARG(QByteArray, bytes)));
        // The back-end half answers a ping with the same bytes.
        QVERIFY(received.wait(5000));
        QCOMPARE(received.first().at(0).toULongLong(), Pong);
        QCOMPARE(received.first().at(1).toByteArray(), bytes);
    }
};

QTEST_MAIN(TstTreeOverWire)
#include "tst_treeoverwire.moc"
