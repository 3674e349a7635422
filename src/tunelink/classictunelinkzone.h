#pragma once

#include "itlzone.h"
#include "tunelinkglobal.h"

#include <QImage>

namespace Nortavex
{
class TunelinkClient;
}

// One playback zone of a media server; the host's writes become protocol lines.
class TUNELINK_EXPORT ClassicTunelinkZone : public ITLZone
{
    Q_OBJECT
public:
    ClassicTunelinkZone(Nortavex::TunelinkClient* client, QObject* parent);

    void setVolume(int volume) override;
    int volume() const override;
    void setMuted(bool muted) override;
    bool muted() const override;
    QString currentTrack() const override;
    QString currentAlbum() const override;
    QString currentArtist() const override;
    QTime currentDuration() const override;
    QTime currentPosition() const override;
    bool isPlaying() const override;
    QString currentCoverUrl() const override;
    double currentTrackPercent() const override;
    void setCurrentTrackPercent(double percent) override;

    virtual QImage coverImage() const;

    void setZoneNumber(int number) { m_zoneNumber = number; }
    int zoneNumber() const { return m_zoneNumber; }
    void setCurrentTrack(const QString& track);
    void setCurrentArtist(const QString& artist);
    void setCurrentAlbum(const QString& album);
    void setCurrentDuration(const QTime& duration);
    void setCurrentPosition(const QTime& position);
    void setIsPlaying(bool isPlaying);
    void setCoverImage(const QImage& image);
    QString coverId() const;

public slots:
    virtual void activate();
    void play() override;
    void next() override;
    void previous() override;
    void pause() override;
    void stop() override;
    void play(ITLItem* item) override;
    void playAll(ITLPage* item) override;
    void add(ITLItem* item) override;
    void addAll(ITLPage* item) override;

private:
    int m_volume = 0;
    bool m_muted = false;
    QString m_currentTrack;
    QString m_currentArtist;
    QString m_currentAlbum;
    QTime m_currentDuration;
    QTime m_currentPosition;
    bool m_isPlaying = false;
    Nortavex::TunelinkClient* m_client;
    QImage m_cover;
    int m_zoneNumber = 0;
    QString m_coverId;
};
