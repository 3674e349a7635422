#include "classictunelinkfactory.h"

#include "classictunelinkimageprovider.h"
#include "tunelinkdefaults.h"
#include "tunelinkimagelock.h"

#include <QUrl>

ClassicTunelinkFactory::ClassicTunelinkFactory(QObject* parent)
    : ITLFactory(parent)
    , m_findTimer(this)
{
    QObject::connect(
        &m_detector, &Nortavex::NDetector::tunelinkFound, this, &ClassicTunelinkFactory::onTunelinkFound);
    m_detector.start();
    m_detector.findTLs();
    m_link.reset(new ClassicTunelinkFactoryLink { this });
    m_imageProvider = new ClassicTunelinkImageProvider(this);
    m_findTimer.setInterval(Nortavex::TunelinkDefaults::current().discoveryInterval);
    QObject::connect(&m_findTimer, &QTimer::timeout, &m_detector, &Nortavex::NDetector::findTLs);
    m_findTimer.start();
}

ClassicTunelinkFactory::~ClassicTunelinkFactory()
{
    QMutexLocker locker(&Nortavex::tunelinkImageLock());
    // A provider the engine owns may outlive this object; one nobody took goes with it.
    m_link->factory = nullptr;
    if (!m_imageProviderTaken)
        delete m_imageProvider;
    m_servers.clear();
}

QList<QObject*> ClassicTunelinkFactory::tunelinks() const
{
    QList<QObject*> list;
    for (ClassicTunelink* server : m_servers)
        list.append(server);
    return list;
}

ClassicTunelinkImageProvider* ClassicTunelinkFactory::imageProvider()
{
    m_imageProviderTaken = true;
    return m_imageProvider;
}

QImage ClassicTunelinkFactory::findImage(const QString& id)
{
    QMutexLocker locker(&Nortavex::tunelinkImageLock());
    QImage picture;
    for (ClassicTunelink* server : m_servers) {
        if (server->findImage(id, &picture))
            return picture;
    }
    return QImage();
}

void ClassicTunelinkFactory::append(ClassicTunelink* server)
{
    emit beforeTunelinksChange();
    {
        QMutexLocker locker(&Nortavex::tunelinkImageLock());
        m_servers.append(server);
    }
    emit tunelinksChanged();
}

bool ClassicTunelinkFactory::add(const QString& url)
{
    for (ClassicTunelink* server : m_servers) {
        if (server->url() == url)
            return true;
    }
    const QUrl parsed(url, QUrl::TolerantMode);
    if (parsed.scheme().toUpper() != QLatin1String("TLC"))
        return false;
    const quint16 port = quint16(parsed.port(20003));
    auto* server = new ClassicTunelink(parsed.host(QUrl::FullyDecoded), port, this);
    QString password = parsed.password(QUrl::FullyDecoded);
    if (password.isEmpty())
        password = parsed.userName(QUrl::FullyDecoded);
    server->setPassword(password);
    append(server);
    return true;
}

void ClassicTunelinkFactory::onTunelinkFound(QString hostname, quint16 port)
{
    for (ClassicTunelink* server : m_servers) {
        if (server->host() == hostname && server->port() == port)
            return;
    }
    append(new ClassicTunelink(hostname, port, this));
}
