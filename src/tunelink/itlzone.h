#pragma once

#include "itlitem.h"
#include "itlpage.h"
#include "tunelinkglobal.h"

#include <QObject>
#include <QTime>

// One playback zone of a media server, as the QML host sees it.
class TUNELINK_EXPORT ITLZone : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(int volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(QString currentTrack READ currentTrack NOTIFY currentTrackChanged)
    Q_PROPERTY(QString currentArtist READ currentArtist NOTIFY currentArtistChanged)
    Q_PROPERTY(QString currentAlbum READ currentAlbum NOTIFY currentAlbumChanged)
    Q_PROPERTY(QTime currentDuration READ currentDuration NOTIFY currentDurationChanged)
    Q_PROPERTY(QTime currentPosition READ currentPosition NOTIFY currentPositionChanged)
    Q_PROPERTY(QString currentCoverUrl READ currentCoverUrl NOTIFY currentCoverUrlChanged)
    Q_PROPERTY(double currentTrackPercent READ currentTrackPercent WRITE setCurrentTrackPercent NOTIFY
            currentPositionChanged)
public:
    explicit ITLZone(QObject* parent = nullptr);
    ~ITLZone() override;

    virtual void setName(const QString& name);
    virtual QString name() const;
    virtual void setVolume(int volume) = 0;
    virtual int volume() const = 0;
    virtual void setMuted(bool muted) = 0;
    virtual bool muted() const = 0;
    virtual QString currentTrack() const = 0;
    virtual QString currentAlbum() const = 0;
    virtual QString currentArtist() const = 0;
    virtual QTime currentDuration() const = 0;
    virtual QTime currentPosition() const = 0;
    virtual bool isPlaying() const = 0;
    virtual QString currentCoverUrl() const = 0;
    virtual double currentTrackPercent() const = 0;
    virtual void setCurrentTrackPercent(double percent) = 0;

signals:
    void nameChanged(QString name);
    void mutedChanged(bool muted);
    void volumeChanged(int volume);
    void isPlayingChanged(bool isPlaying);
    void currentTrackChanged(QString track);
    void currentArtistChanged(QString artist);
    void currentAlbumChanged(QString album);
    void currentDurationChanged(QTime duration);
    void currentPositionChanged(QTime position);
    void currentCoverUrlChanged();

public slots:
    virtual void play() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void play(ITLItem* item) = 0;
    virtual void playAll(ITLPage* item) = 0;
    virtual void add(ITLItem* item) = 0;
    virtual void addAll(ITLPage* item) = 0;

private:
    QString m_name;
};
