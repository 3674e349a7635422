#include "shared/backend.h"

#include "shared/backendannouncer.h"
#include "shared/backendcertificate.h"
#include "shared/engineserver.h"
#include "shared/engineservice.h"
#include "shared/settings.h"
#include "shared/zandordetection.h"

#include "shared/engine.h"

#include "enginelogging.h"
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QLockFile>
#include <QRegularExpression>
#include <QSslSocket>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>
#include <stdexcept>

namespace Nortavex
{

namespace
{
    const QString ServiceName = QStringLiteral("ZANDOR6");
    const QString DefaultVersion = QStringLiteral("6.0.0.94");
} // namespace

QString Backend::lockFilePath(const QString& userName)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("zandor6-backend.lock"));
    // The temporary directory is shared by every user: the name carries this one's.
    QString user = userName;
    user.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("zandor6-backend-%1.lock").arg(user));
}

Backend::Backend(Settings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_lock(std::make_unique<QLockFile>(lockFilePath(settings.userName())))
{
    // Age alone never makes the lock stale: only a back end that is gone gives it up.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0))
        throw std::runtime_error("a Zandor back end already runs in this user session");
    m_id = QUuid::createUuidV5(QUuid(QStringLiteral("{6c1f4e0a-7d5b-4f7e-9a51-2f3b8c9d0e11}")),
        settings.hostName() + QLatin1Char('|') + settings.userName())
               .toString();
}

Backend::~Backend()
{
    shutdown();
    delete m_announcer;
    delete m_server;
    delete m_engine;
    delete m_hub;
    m_lock->unlock();
}

bool Backend::loopbackOnly() const
{
    // The shipped password is known to everyone, and an empty one is no secret either: with
    // them, only this computer may connect.
    const QString password = m_settings.zandorComPassword();
    return password.isEmpty() || password == Settings::defaultComPassword(m_settings.applicationDir());
}

quint16 Backend::init()
{
    if (m_server)
        return m_server->serverPort();
    m_hub = new EngineHub(this);
    m_engine = new Engine(m_settings, *m_hub, m_settings.applicationDir(), this);
    if (!m_engine->start()) {
        qCWarning(lcEngine) << "Backend::init / the engine did not start";
        return 0;
    }
    m_server = new EngineServer(*m_hub, this);
    const QString version = QCoreApplication::applicationVersion().isEmpty()
        ? DefaultVersion
        : QCoreApplication::applicationVersion();
    m_server->setIdentity(m_id, m_settings.hostName(), version);
    m_server->setPassword(m_settings.zandorComPassword());
    applyServerLimits();
    const bool secure = m_settings.zandorComSecure();
    if (secure) {
        if (!QSslSocket::supportsSsl()) {
            qCWarning(lcEngine)
                << "Backend::init / secure connections asked for, but no TLS library is available";
            return 0;
        }
        QSslCertificate certificate;
        QSslKey key;
        QString error;
        if (!BackendCertificate::ensure(
                m_settings.certificatePath(), m_settings.hostName(), &certificate, &key, &error)) {
            qCWarning(lcEngine) << "Backend::init / no TLS certificate:" << error;
            return 0;
        }
        m_server->setTls(certificate, key);
    }
    // Refused connections belong in the host log, where the user looks for trouble.
    connect(
        m_server, &EngineServer::clientRejected, this, [this](const QString& peer, const QString& reason) {
            if (m_engine && !m_shutDown)
                m_engine->log(IZandor6::Warning, QStringLiteral("Backend"),
                    tr("Closed the connection from %1: %2").arg(peer, reason), QString(), 0);
        });
    connect(m_server, &EngineServer::messageTooLarge, this,
        [this](const QString& topic, const QString& operation) {
            if (m_engine && !m_shutDown)
                m_engine->log(IZandor6::Error, QStringLiteral("Backend"),
                    tr("The answer %1 is too large to send.").arg(topic + operation), QString(), 0);
        });
    m_loopbackOnly = loopbackOnly();
    const QHostAddress address(m_loopbackOnly ? QHostAddress::LocalHost : QHostAddress::Any);
    if (!m_server->listen(address, m_settings.zandorComPort())) {
        qCWarning(lcEngine) << "Backend::init / cannot listen on port" << m_settings.zandorComPort() << ":"
                            << m_server->errorString();
        return 0;
    }
    connect(&m_settings, &ISettings::changed, this, [this] {
        if (!m_server)
            return;
        m_server->setPassword(m_settings.zandorComPassword());
        applyServerLimits();
        applyListenAddress();
    });

    const QStringList addresses
        = m_loopbackOnly ? QStringList { QStringLiteral("127.0.0.1") } : ZandorDetection::localAddresses();
    m_announcer = new BackendAnnouncer(
        ServiceName, m_id, m_settings.hostName(), secure, m_server->serverPort(), addresses, this);
    m_announcer->setLocalOnly(m_loopbackOnly);
    if (!m_announcer->start())
        qCDebug(lcEngine) << "Backend::init / discovery will not find this back end";
    qCDebug(lcEngine) << "Backend::init / listening on port" << m_server->serverPort()
                      << (m_loopbackOnly ? "(this computer only)" : "");
    return m_server->serverPort();
}

quint16 Backend::port() const
{
    return m_server && m_server->isListening() ? m_server->serverPort() : 0;
}

void Backend::applyServerLimits()
{
    EngineServer::Limits limits = m_server->limits();
    limits.maxLoggingIn = m_settings.maxLoggingInConnections();
    limits.maxClients = m_settings.maxClientConnections();
    limits.maxLoggingInPerSource = m_settings.maxLoggingInConnectionsPerSource();
    limits.totalBacklogCeiling = qint64(m_settings.maxUnsentMiB()) * 1024 * 1024;
    limits.frameGraceMs = m_settings.frameGraceMs();
    limits.minFrameBytesPerSecond = qint64(m_settings.minFrameKiBPerSecond()) * 1024;
    m_server->setLimits(limits);
    // The shipped (or an empty) password is known to every account of this computer: with it,
    // only this user's own programs may log in.
    m_server->setSameUserOnly(loopbackOnly());
}

void Backend::applyListenAddress()
{
    const bool wanted = loopbackOnly();
    if (wanted == m_loopbackOnly || !m_server->isListening())
        return;
    // Same port, other address; connections already logged in stay.
    const quint16 port = m_server->serverPort();
    m_server->close();
    if (m_server->listen(QHostAddress(wanted ? QHostAddress::LocalHost : QHostAddress::Any), port)) {
        m_loopbackOnly = wanted;
        return;
    }
    const QString why = m_server->errorString();
    // Another program may take the port in the moment between: a back end that listens nowhere
    // has lost every front end, so it stays on this computer, as it was, and a later change
    // tries again. Every address is never the fallback of a wish for this computer only.
    if (!wanted && m_server->listen(QHostAddress(QHostAddress::LocalHost), port)) {
        qCWarning(lcEngine).noquote()
            << QStringLiteral("Backend::applyListenAddress / cannot listen on every address on port %1 (%2): "
                              "the back end still listens on this computer only")
                   .arg(port)
                   .arg(why);
        return;
    }
    qCWarning(lcEngine).noquote() << QStringLiteral(
        "Backend::applyListenAddress / cannot listen again on port %1: %2")
                                         .arg(port)
                                         .arg(why);
    m_loopbackOnly = wanted;
}

void Backend::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (m_announcer)
        m_announcer->stop();
    if (m_server)
        m_server->stop();
    if (m_engine)
        m_engine->shutdown();
}

void Backend::quit()
{
    shutdown();
    QThread* thread = QThread::currentThread();
    if (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread())
        QCoreApplication::quit();
    else
        thread->quit();
}

} // namespace Nortavex
