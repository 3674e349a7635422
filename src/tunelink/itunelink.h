#pragma once

#include "itlitem.h"
#include "itlpage.h"
#include "tunelinkglobal.h"

#include <QList>
#include <QObject>

// One media server, as the QML host sees it.
class TUNELINK_EXPORT ITunelink : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(QList<QObject*> zones READ zones NOTIFY zonesChanged)
    Q_PROPERTY(ITLItem* albumRoot READ albumRoot NOTIFY albumRootChanged)
    Q_PROPERTY(ITLItem* genresRoot READ genresRoot NOTIFY generesRootChanged)
    Q_PROPERTY(ITLItem* artistsRoot READ artistsRoot NOTIFY artistsRootChanged)
    Q_PROPERTY(ITLItem* playingNow READ playingNow NOTIFY playingNowChanged)
    Q_PROPERTY(ITLItem* playlists READ playlists NOTIFY playlistsChanged)
    Q_PROPERTY(ITLItem* root READ root NOTIFY rootChanged)
    Q_PROPERTY(
        int defaultImageSize READ defaultImageSize WRITE setDefaultImageSize NOTIFY defaultImageSizeChanged)
    Q_PROPERTY(ITLPage* page READ page NOTIFY pageChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(int zoneCount READ zoneCount NOTIFY zoneCountChanged)
public:
    explicit ITunelink(QObject* parent = nullptr);
    ~ITunelink() override;

    virtual bool isConnected() const = 0;
    virtual QList<QObject*> zones() const = 0;
    virtual ITLItem* albumRoot() = 0;
    virtual ITLItem* genresRoot() = 0;
    virtual ITLItem* artistsRoot() = 0;
    virtual ITLItem* playingNow() = 0;
    virtual ITLItem* playlists() = 0;
    virtual ITLItem* root() = 0;
    virtual QString name() const = 0;
    virtual void setPassword(const QString& password) = 0;
    virtual QString password() const = 0;
    virtual int zoneCount() const = 0;
    virtual void setDefaultImageSize(int size) = 0;
    virtual int defaultImageSize() const = 0;
    virtual ITLPage* page() const = 0;

signals:
    void isConnectedChanged(bool isConnected);
    void beforeZonesChanged();
    void zonesChanged();
    void albumRootChanged();
    void generesRootChanged();
    void artistsRootChanged();
    void playingNowChanged();
    void playlistsChanged();
    void rootChanged();
    void nameChanged();
    void pageChanged();
    void defaultImageSizeChanged();
    void passwordChanged();
    void zoneCountChanged();

public slots:
    virtual void connect() = 0;
    virtual void disconnect() = 0;
};
