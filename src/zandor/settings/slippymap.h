#pragma once

#include "mapservices.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QPainter;
class QTimer;

// Held tiles are keyed by their tile coordinates.
inline uint qHash(const QPoint& p)
{
    return uint(p.x() * 17 ^ p.y());
}

// Web-map tile arithmetic at zoom z: 2^z by 2^z tiles in the spherical Mercator projection.
QPointF coordinateToTile(double latitude, double longitude, int zoom);
double tileXToLongitude(double x, int zoom);
double tileYToLatitude(double y, int zoom);

// Pauses before a failing tile is asked for again: the first, doubling up to the longest.
struct SlippyMapTiming {
    int firstRetryMs = 1000;
    int longestRetryMs = 60000;
};

// The tiles covering a view around a centre: which ones, where they go, and fetching them one at
// a time from the tile server (through a disk cache), nearest first.
class SlippyMap : public QObject
{
    Q_OBJECT
public:
    explicit SlippyMap(QObject* parent = nullptr);
    ~SlippyMap() override;

    int width = 400;
    int height = 300;
    int zoom = 15;
    double latitude = 0;
    double longitude = 0;
    bool positioned = false;

    void setServices(const MapServices& services) { m_services = services; }
    void setTiming(const SlippyMapTiming& timing) { m_timing = timing; }

    void recomputeTiles();
    void paintTiles(QPainter* painter, const QRect& area);
    void panBy(const QPoint& delta);
    void cancelDownloads();
    QRectF geoBounds() const;
    bool coordinateToPixel(double latitude, double longitude, QPoint& out) const;

    QPoint offset() const { return m_offset; }
    QRect tileRect() const { return m_tileRect; }
    QList<QPoint> wantedTiles() const { return m_wanted; }
    bool holdsTile(const QPoint& tile) const { return m_tilePixmaps.contains(tile); }
    QRect tileBox(const QPoint& tile) const;

signals:
    void updated(QRect rect);

public slots:
    void handleNetworkData(QNetworkReply* reply);
    void download();
    void download(QPoint grab);

private:
    void retryLater(const QPoint& tile);

    QPoint m_offset;
    QRect m_tileRect;
    QPointF m_centre;
    QPixmap m_emptyTile;
    QHash<QPoint, QPixmap> m_tilePixmaps;
    QList<QPoint> m_wanted;
    QNetworkAccessManager* m_manager = nullptr;
    QList<QNetworkReply*> m_pendingReplies;
    QUrl m_url;

    MapServices m_services;
    SlippyMapTiming m_timing;
    // The tile that last failed and the pause before asking for it again.
    QPoint m_failedTile;
    int m_retryMs = 0;
    QTimer* m_retryTimer = nullptr;
};
