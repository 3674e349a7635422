#pragma once

#include "classictunelinkitem.h"
#include "classictunelinkpage.h"
#include "classictunelinkzone.h"
#include "itunelink.h"
#include "tunelinkclient.h"
#include "tunelinkglobal.h"

#include <QList>

// One media server: its connection, browse page, fixed root entries and zones.
class TUNELINK_EXPORT ClassicTunelink : public ITunelink
{
    Q_OBJECT
public:
    ClassicTunelink(const QString& host, quint16 port, QObject* parent);
    ~ClassicTunelink() override;

    bool isConnected() const override;
    QList<QObject*> zones() const override;
    ITLItem* albumRoot() override;
    ITLItem* genresRoot() override;
    ITLItem* artistsRoot() override;
    ITLItem* playingNow() override;
    ITLItem* playlists() override;
    ITLItem* root() override;
    QString name() const override;
    void setPassword(const QString& password) override;
    QString password() const override;
    int zoneCount() const override;
    void setDefaultImageSize(int size) override;
    int defaultImageSize() const override;
    ITLPage* page() const override;

    QString url() const;
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    ClassicTunelinkZone* zoneFor(const QString& zoneName) const;
    bool findImage(const QString& id, QImage* out) const;
    Nortavex::TunelinkClient* client() { return &m_client; }

public slots:
    void connect() override;
    void disconnect() override;
    void onConnectedToHost();
    void onDisconnectedFromHost();
    void onMessage(QString zone, QString message);
    void onVariable(QString zone, QString name, QString value);
    void onImage(QString zone, QString variable, QString ext, QImage image);

private:
    QString m_host;
    quint16 m_port;
    Nortavex::TunelinkClient m_client;
    ClassicTunelinkPage* m_page = nullptr;
    ClassicTunelinkItem m_albumsRoot;
    ClassicTunelinkItem m_genresRoot;
    ClassicTunelinkItem m_artistsRoot;
    ClassicTunelinkItem m_playingNow;
    ClassicTunelinkItem m_playlists;
    ClassicTunelinkItem m_root;
    QList<ClassicTunelinkZone*> m_zones;
    int m_defaultImageSize = 1;
    int m_zoneCount = 0;
};
