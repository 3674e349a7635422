#include "corethread.h"

#include "script/runguard.h"
#include "shared/backend.h"
#include "shared/devicemanagerruntime.h"
#include "shared/engine.h"
#include "shared/engineserver.h"
#include "shared/kvstore.h"
#include "shared/settings.h"

#include "zandorlogging.h"
#include <QDebug>
#include <QDir>
#include <QMutexLocker>
#include <exception>

CoreThread::CoreThread(const QString& appDir, const QString& dataDir, const QString& hostName,
    const QString& userName, const QString& password, quint16 port, bool secure, QObject* parent)
    : QThread(parent)
    , m_port(port)
    , m_appDir(appDir)
    , m_dataDir(dataDir)
    , m_hostName(hostName)
    , m_userName(userName)
    , m_password(password)
    , m_secure(secure)
{
}

CoreThread::~CoreThread() = default;

void CoreThread::publish(quint16 port)
{
    // Called with the mutex held.
    m_port = port;
    m_isPublished = true;
    m_published.wakeAll();
}

quint16 CoreThread::waitForPort()
{
    QMutexLocker lock(&m_mutex);
    while (!m_isPublished)
        m_published.wait(&m_mutex);
    return m_port;
}

QString CoreThread::password()
{
    QMutexLocker lock(&m_mutex);
    return m_password;
}

void CoreThread::stopBackend()
{
    QMutexLocker lock(&m_mutex);
    if (m_backend)
        QMetaObject::invokeMethod(
            m_backend, [this] { quitBackend(); }, Qt::QueuedConnection);
}

void CoreThread::quitBackend()
{
    // Under the lock: a last flush from another thread (flushStuckBackend) is never run beside
    // the back end's own saving.
    QMutexLocker lock(&m_mutex);
    if (m_backend)
        m_backend->quit();
}

void CoreThread::flushStuckBackend()
{
    // A script run that comes to an end meanwhile waits: its next steps could change the stores.
    Nortavex::Script::RunGuard::holdRuns();
    // Held until the process ends, so that the thread does not go on into its own exit. Should
    // the thread hold it itself, stuck inside its exit, the data is written all the same: the
    // files are replaced whole, and nothing is lost that was not lost already.
    const bool locked = m_mutex.tryLock(200);
    if (!locked)
        qCDebug(lcFrontEnd) << "CoreThread::flushStuckBackend / the back end is stuck in its own exit";
    // What waits for a timer: the key-value store and the device manager's values. Settings and
    // node files are written as they change.
    Nortavex::Engine* engine = m_backend ? m_backend->engine() : nullptr;
    if (engine && engine->isStarted()) {
        engine->kvStore().save();
        if (engine->deviceManager())
            engine->deviceManager()->save();
    }
}

void CoreThread::run()
{
    QDir().mkpath(m_dataDir);
    Nortavex::Settings settings(m_appDir, m_dataDir, m_hostName, m_userName, true, nullptr);

    {
        QMutexLocker lock(&m_mutex);
        try {
            m_backend = new Nortavex::Backend(settings, nullptr);
        } catch (...) {
            m_backend = nullptr;
            qCDebug(lcFrontEnd) << "Zandor core already running in this environmnent.";
            m_failure = Failure::AlreadyRunning;
            publish(0);
            return;
        }
        // Written only once this back end holds the session: a start that is refused leaves the
        // running one's file alone. What the start does not give stays as the user chose it in
        // the settings (the shipped password and port while nothing was chosen).
        if (!m_password.isEmpty())
            settings.setZandorComPassword(m_password);
        if (m_port != 0)
            settings.setZandorComPort(m_port);
        settings.setZandorComSecure(m_secure);
        m_password = settings.zandorComPassword();
    }

    const quint16 port = m_backend->init();
    {
        QMutexLocker lock(&m_mutex);
        if (port == 0) {
            // The user is told which of the reasons it was: another program on the port is the
            // one a user can do something about.
            const Nortavex::EngineServer* server = m_backend->server();
            if (server && server->serverError() == QAbstractSocket::AddressInUseError) {
                m_failure = Failure::PortInUse;
                m_listenPort = settings.zandorComPort();
                // The back end listens on this computer only exactly when it lets only this
                // user's programs in.
                m_listenAddress
                    = server->sameUserOnly() ? QStringLiteral("127.0.0.1") : QStringLiteral("0.0.0.0");
            } else {
                m_failure = Failure::Other;
            }
            // Without a working back end there is nothing to run: end the thread now, so that
            // main can wait for it instead of leaving a live back end behind at exit.
            delete m_backend;
            m_backend = nullptr;
            publish(0);
            return;
        }
        publish(port);
    }

    exec();

    QMutexLocker lock(&m_mutex);
    delete m_backend;
    m_backend = nullptr;
}
