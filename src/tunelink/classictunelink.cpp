#include "classictunelink.h"

#include "tunelinkimagelock.h"

#include "tunelinklogging.h"
#include <QDebug>

namespace
{

const char* const sizeCodes[] = { "N", "S", "M", "L", "X" };

} // namespace

ClassicTunelink::ClassicTunelink(const QString& host, quint16 port, QObject* parent)
    : ITunelink(parent)
    , m_host(host)
    , m_port(port)
{
    m_client.setImageSizeCode(QStringLiteral("S"));
    emit defaultImageSizeChanged();
    m_page = new ClassicTunelinkPage(this, &m_client, this);
    m_playingNow.setName(QStringLiteral("Playing Now"));
    m_playingNow.setIsRoot(true);
    m_playlists.setName(QStringLiteral("Playlists"));
    m_playlists.setIsRoot(true);
    m_root.setIsRoot(true);
    QObject::connect(
        &m_client, &Nortavex::TunelinkClient::connectedToHost, this, &ClassicTunelink::onConnectedToHost);
    QObject::connect(&m_client, &Nortavex::TunelinkClient::disconnectedFromHost, this,
        &ClassicTunelink::onDisconnectedFromHost);
    QObject::connect(&m_client, &Nortavex::TunelinkClient::variable, this, &ClassicTunelink::onVariable);
    QObject::connect(&m_client, &Nortavex::TunelinkClient::message, this, &ClassicTunelink::onMessage);
    QObject::connect(&m_client, &Nortavex::TunelinkClient::image, this, &ClassicTunelink::onImage);
}

ClassicTunelink::~ClassicTunelink()
{
    // The page and zones are children and would outlive the client member otherwise.
    QMutexLocker locker(&Nortavex::tunelinkImageLock());
    m_zones.clear();
    delete m_page;
    m_page = nullptr;
    qDeleteAll(findChildren<ClassicTunelinkZone*>(QString(), Qt::FindDirectChildrenOnly));
}

bool ClassicTunelink::isConnected() const
{
    return m_client.isConnected();
}

QList<QObject*> ClassicTunelink::zones() const
{
    QList<QObject*> list;
    for (ClassicTunelinkZone* zone : m_zones)
        list.append(zone);
    return list;
}

ITLItem* ClassicTunelink::albumRoot()
{
    return &m_albumsRoot;
}

ITLItem* ClassicTunelink::genresRoot()
{
    return &m_genresRoot;
}

ITLItem* ClassicTunelink::artistsRoot()
{
    return &m_artistsRoot;
}

ITLItem* ClassicTunelink::playingNow()
{
    return &m_playingNow;
}

ITLItem* ClassicTunelink::playlists()
{
    return &m_playlists;
}

ITLItem* ClassicTunelink::root()
{
    return &m_root;
}

QString ClassicTunelink::name() const
{
    return m_host;
}

void ClassicTunelink::setPassword(const QString& password)
{
    if (password == m_client.password())
        return;
    m_client.setPassword(password);
    emit passwordChanged();
}

QString ClassicTunelink::password() const
{
    return m_client.password();
}

int ClassicTunelink::zoneCount() const
{
    return m_zoneCount;
}

void ClassicTunelink::setDefaultImageSize(int size)
{
    size = qBound(0, size, 4);
    if (size == m_defaultImageSize)
        return;
    m_defaultImageSize = size;
    m_client.setImageSizeCode(QLatin1String(sizeCodes[size]));
    emit defaultImageSizeChanged();
}

int ClassicTunelink::defaultImageSize() const
{
    return m_defaultImageSize;
}

ITLPage* ClassicTunelink::page() const
{
    return m_page;
}

void ClassicTunelink::connect()
{
    m_client.connectToHost(m_host, m_port);
}

void ClassicTunelink::disconnect()
{
    m_client.disconnectFromHost();
}

QString ClassicTunelink::url() const
{
    QString text = QStringLiteral("tlc://");
    if (!password().isEmpty())
        text += password() + QLatin1Char('@');
    return text + m_host + QLatin1Char(':') + QString::number(m_port);
}

ClassicTunelinkZone* ClassicTunelink::zoneFor(const QString& zoneName) const
{
    if (m_zones.isEmpty())
        return nullptr;
    if (!zoneName.isEmpty()) {
        for (ClassicTunelinkZone* zone : m_zones) {
            if (zone->name() == zoneName)
                return zone;
        }
    }
    return m_zones.first();
}

bool ClassicTunelink::findImage(const QString& id, QImage* out) const
{
    if (id.isEmpty())
        return false;
    QMutexLocker locker(&Nortavex::tunelinkImageLock());
    for (ClassicTunelinkZone* zone : m_zones) {
        if (zone->coverId() == id) {
            if (out)
                *out = zone->coverImage();
            return true;
        }
    }
    return m_page && m_page->findImage(id, out);
}

void ClassicTunelink::onConnectedToHost()
{
    emit isConnectedChanged(true);
}

void ClassicTunelink::onDisconnectedFromHost()
{
    emit beforeZonesChanged();
    {
        QMutexLocker locker(&Nortavex::tunelinkImageLock());
        m_zones.clear();
    }
    emit zonesChanged();
    emit isConnectedChanged(false);
}

void ClassicTunelink::onMessage(QString zone, QString message)
{
    if (!message.startsWith(QLatin1String("CFG ZONE")))
        return;
    const QStringList tokens = Nortavex::TunelinkReader::tokenize(message);
    if (tokens.size() < 4)
        return;
    auto* entry = new ClassicTunelinkZone(&m_client, this);
    entry->setName(tokens.at(3));
    entry->setZoneNumber(tokens.at(2).toInt());
    emit beforeZonesChanged();
    {
        QMutexLocker locker(&Nortavex::tunelinkImageLock());
        m_zones.append(entry);
    }
    emit zonesChanged();
}

void ClassicTunelink::onVariable(QString zone, QString name, QString value)
{
    if (name == QLatin1String("MP.AlbumsRoot")) {
        m_albumsRoot.setName(value);
        m_albumsRoot.setIsRoot(true);
        return;
    }
    if (name == QLatin1String("MP.GenresRoot")) {
        m_genresRoot.setName(value);
        m_genresRoot.setIsRoot(true);
        return;
    }
    if (name == QLatin1String("MP.ArtistsRoot")) {
        m_artistsRoot.setName(value);
        m_artistsRoot.setIsRoot(true);
        return;
    }
    if (name == QLatin1String("MP.ZoneCount")) {
        const int count = value.toInt();
        if (count != m_zoneCount) {
            m_zoneCount = count;
            emit zoneCountChanged();
        }
        return;
    }
    ClassicTunelinkZone* target = zoneFor(zone);
    if (!target)
        return;
    if (name == QLatin1String("MP.MuteState"))
        target->setMuted(value == QLatin1String("1"));
    else if (name == QLatin1String("MP.PlayState"))
        target->setIsPlaying(value == QLatin1String("1"));
    else if (name == QLatin1String("MP.Volume"))
        target->setVolume(value.toInt());
    else if (name == QLatin1String("MP.TrackLength"))
        target->setCurrentDuration(QTime::fromString(value, QStringLiteral("hh:mm")));
    else if (name == QLatin1String("MP.TrackPosition"))
        target->setCurrentPosition(QTime::fromString(value, QStringLiteral("hh:mm")));
    else if (name == QLatin1String("MP.Album"))
        target->setCurrentAlbum(value);
    else if (name == QLatin1String("MP.Artist"))
        target->setCurrentArtist(value);
    else if (name == QLatin1String("MP.Track"))
        target->setCurrentTrack(value);
}

void ClassicTunelink::onImage(QString zone, QString variable, QString ext, QImage image)
{
    if (variable != QLatin1String("MP.PlayingNowCover"))
        return;
    ClassicTunelinkZone* target = zoneFor(zone);
    if (!target) {
        qCDebug(lcTunelink) << "ClassicTunelink::onImage / Zone not found!";
        return;
    }
    target->setCoverImage(image);
}
