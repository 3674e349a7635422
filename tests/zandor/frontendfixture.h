#pragma once

// A real back end on the test's thread with the test plug-in loaded, and front ends that reach it
// over loopback, each with its own host object. Front-end widget tests build on this.

#include "clientsettings.h"
#include "frontendcore.h"
#include "localdiscovery.h"

#include "shared/backend.h"
#include "shared/metatypes.h"
#include "shared/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

class FrontEndFixture
{
public:
    static constexpr quint64 testDeviceId = 9001; // the test plug-in's device

    struct Client {
        QTemporaryDir dir;
        std::unique_ptr<Nortavex::ClientSettings> clientSettings;
        std::unique_ptr<Nortavex::Settings> settings;
        std::unique_ptr<FrontEndCore> core;
    };

    // Call from initTestCase; false when the back end could not start.
    bool start()
    {
        return start(
            { QStringLiteral(ZANDOR_TEST_PLUGIN_DIR "/libzandortestplugin.so") }, true, { testDeviceId });
    }

    // A back end with these plug-in libraries in its application folder and, when storeSet is
    // true, the enabled set `enabled` stored before it starts (false: a new installation).
    bool start(const QStringList& pluginFiles, bool storeSet, const QList<quint64>& enabled)
    {
        if (!m_dir.isValid())
            return false;
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
        Nortavex::registerMetaTypes();
        useLocalDiscovery();
        const QString app = appDir();
        if (!QDir().mkpath(app + QStringLiteral("/plugins")))
            return false;
        for (const QString& file : pluginFiles) {
            if (!QFile::copy(file, app + QStringLiteral("/plugins/") + QFileInfo(file).fileName()))
                return false;
        }
        m_backendSettings = std::make_unique<Nortavex::Settings>(
            app, dataDir(), QStringLiteral("testhost"), QStringLiteral("tester"), true);
        m_backendSettings->setZandorComPassword(password());
        m_backendSettings->setZandorComPort(0);
        if (storeSet)
            m_backendSettings->setEnabledDevices(enabled);
        m_backend = std::make_unique<Nortavex::Backend>(*m_backendSettings);
        m_port = m_backend->init();
        return m_port != 0;
    }

    // Call from cleanupTestCase, after every client is gone.
    void stop()
    {
        m_backend.reset();
        m_backendSettings.reset();
    }

    // A front end's settings and host object; the application folder holds the test plug-in, so a
    // front end that loads plug-ins finds it.
    std::unique_ptr<Client> makeClient(bool inProcess = true)
    {
        auto client = std::make_unique<Client>();
        client->clientSettings
            = std::make_unique<Nortavex::ClientSettings>(QDir(appDir()), QDir(client->dir.path()));
        client->settings = std::make_unique<Nortavex::Settings>(
            appDir(), client->dir.path(), QStringLiteral("testhost"), QStringLiteral("tester"), false);
        client->core = std::make_unique<FrontEndCore>(*client->clientSettings, *client->settings,
            QUuid::createUuid().toString(), QStringLiteral("testhost"), QStringLiteral("tester"), inProcess);
        return client;
    }

    bool connectClient(Client& client)
    {
        QSignalSpy connected(&client.core->connection(), &Nortavex::ZandorConnection::connectedToServer);
        client.core->connection().connectToServer(false, { QStringLiteral("127.0.0.1") }, m_port, password());
        return connected.wait(10000);
    }

    static QString password() { return QStringLiteral("frontend-test"); }
    QString appDir() const { return m_dir.filePath(QStringLiteral("app")); }
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
    quint16 port() const { return m_port; }
    Nortavex::Backend& backend() { return *m_backend; }
    Nortavex::Settings& backendSettings() { return *m_backendSettings; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Nortavex::Settings> m_backendSettings;
    std::unique_ptr<Nortavex::Backend> m_backend;
    quint16 m_port = 0;
};
