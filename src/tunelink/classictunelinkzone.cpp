#include "classictunelinkzone.h"

#include "classictunelinkitem.h"
#include "classictunelinkpage.h"
#include "tunelinkclient.h"
#include "tunelinkimagelock.h"

#include "tunelinklogging.h"
#include <QDebug>
#include <QUuid>

ClassicTunelinkZone::ClassicTunelinkZone(Nortavex::TunelinkClient* client, QObject* parent)
    : ITLZone(parent)
    , m_client(client)
{
}

void ClassicTunelinkZone::setVolume(int volume)
{
    volume = qBound(0, volume, 100);
    if (volume == m_volume)
        return;
    m_volume = volume;
    m_client->sendLine(QStringLiteral("S \"MP['") + name() + QStringLiteral("'].Volume\" \"")
        + QString::number(volume) + QLatin1Char('"'));
    emit volumeChanged(m_volume);
}

int ClassicTunelinkZone::volume() const
{
    return m_volume;
}

void ClassicTunelinkZone::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_client->sendLine(QStringLiteral("S \"MP['") + name() + QStringLiteral("'].MuteState\" \"")
        + (muted ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('"'));
    m_muted = muted;
    emit mutedChanged(m_muted);
}

bool ClassicTunelinkZone::muted() const
{
    return m_muted;
}

QString ClassicTunelinkZone::currentTrack() const
{
    return m_currentTrack;
}

QString ClassicTunelinkZone::currentAlbum() const
{
    return m_currentAlbum;
}

QString ClassicTunelinkZone::currentArtist() const
{
    return m_currentArtist;
}

QTime ClassicTunelinkZone::currentDuration() const
{
    return m_currentDuration;
}

QTime ClassicTunelinkZone::currentPosition() const
{
    return m_currentPosition;
}

bool ClassicTunelinkZone::isPlaying() const
{
    return m_isPlaying;
}

QString ClassicTunelinkZone::currentCoverUrl() const
{
    QMutexLocker locker(&Nortavex::tunelinkImageLock());
    if (m_cover.isNull())
        return QString();
    return QStringLiteral("image://classictunelink/") + m_coverId;
}

double ClassicTunelinkZone::currentTrackPercent() const
{
    const QTime zero(0, 0, 0);
    const int position = m_currentPosition.isValid() ? zero.secsTo(m_currentPosition) : 0;
    const int duration = m_currentDuration.isValid() ? zero.secsTo(m_currentDuration) : 0;
    // No length known: report the start rather than a value that is not a number.
    if (duration <= 0)
        return 0.0;
    return double(position) * 100.0 / double(duration);
}

void ClassicTunelinkZone::setCurrentTrackPercent(double percent)
{
    if (!(percent >= 0.0))
        percent = 0.0;
    else if (percent > 100.0)
        percent = 100.0;
    m_client->setTrackPos(percent);
}

QImage ClassicTunelinkZone::coverImage() const
{
    QMutexLocker locker(&Nortavex::tunelinkImageLock());
    return m_cover;
}

QString ClassicTunelinkZone::coverId() const
{
    QMutexLocker locker(&Nortavex::tunelinkImageLock());
    return m_coverId;
}

void ClassicTunelinkZone::setCurrentTrack(const QString& track)
{
    if (track == m_currentTrack)
        return;
    m_currentTrack = track;
    emit currentTrackChanged(m_currentTrack);
}

void ClassicTunelinkZone::setCurrentArtist(const QString& artist)
{
    if (artist == m_currentArtist)
        return;
    m_currentArtist = artist;
    emit currentArtistChanged(m_currentArtist);
}

void ClassicTunelinkZone::setCurrentAlbum(const QString& album)
{
    if (album == m_currentAlbum)
        return;
    m_currentAlbum = album;
    emit currentAlbumChanged(m_currentAlbum);
}

void ClassicTunelinkZone::setCurrentDuration(const QTime& duration)
{
    if (duration == m_currentDuration)
        return;
    m_currentDuration = duration;
    emit currentDurationChanged(m_currentDuration);
}

void ClassicTunelinkZone::setCurrentPosition(const QTime& position)
{
    if (position == m_currentPosition)
        return;
    m_currentPosition = position;
    emit currentPositionChanged(m_currentPosition);
}

void ClassicTunelinkZone::setIsPlaying(bool isPlaying)
{
    if (isPlaying == m_isPlaying)
        return;
    m_isPlaying = isPlaying;
    emit isPlayingChanged(m_isPlaying);
}

void ClassicTunelinkZone::setCoverImage(const QImage& image)
{
    {
        QMutexLocker locker(&Nortavex::tunelinkImageLock());
        m_cover = image;
        m_coverId = image.isNull() ? QString() : QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    emit currentCoverUrlChanged();
}

void ClassicTunelinkZone::activate()
{
    m_client->sendLine(QStringLiteral("CFG ZONE \"") + QString::number(m_zoneNumber) + QLatin1Char('"'));
}

void ClassicTunelinkZone::play()
{
    m_client->play();
}

void ClassicTunelinkZone::next()
{
    m_client->next();
}

void ClassicTunelinkZone::previous()
{
    m_client->previous();
}

void ClassicTunelinkZone::pause()
{
    m_client->pause();
}

void ClassicTunelinkZone::stop()
{
    m_client->stop();
}

void ClassicTunelinkZone::play(ITLItem* item)
{
    if (!item)
        return;
    auto* entry = qobject_cast<ClassicTunelinkItem*>(item);
    if (!entry) {
        qCDebug(lcTunelink) << "ClassicTunelinkZone::play / got unexpected item.";
        return;
    }
    m_client->lxPlay(entry->path(), entry->isFile() ? entry->index() : -1);
}

void ClassicTunelinkZone::add(ITLItem* item)
{
    if (!item)
        return;
    auto* entry = qobject_cast<ClassicTunelinkItem*>(item);
    if (!entry) {
        qCDebug(lcTunelink) << "ClassicTunelinkZone::add / got unexpected item.";
        return;
    }
    m_client->lxAdd(entry->path(), entry->index());
}

void ClassicTunelinkZone::playAll(ITLPage* item)
{
    auto* page = qobject_cast<ClassicTunelinkPage*>(item);
    if (page)
        m_client->lxPlay(page->currentScheme(), -1);
}

void ClassicTunelinkZone::addAll(ITLPage* item)
{
    auto* page = qobject_cast<ClassicTunelinkPage*>(item);
    if (page)
        m_client->lxAdd(page->currentScheme(), -1);
}
