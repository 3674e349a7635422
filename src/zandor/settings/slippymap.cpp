#include "slippymap.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>
#include "zandorlogging.h"

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double degreesPerRadian = 57.29577951308232;
constexpr int tileSize = 256;
// Tiles further than this from the view are let go.
constexpr int keptMargin = 5;
} // namespace

QPointF coordinateToTile(double latitude, double longitude, int zoom)
{
    const double n = double(1 << zoom);
    const double lat = latitude / degreesPerRadian;
    const double x = (longitude + 180.0) / 360.0 * n;
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / pi) / 2.0 * n;
    return QPointF(x, y);
}

double tileXToLongitude(double x, int zoom)
{
    return x / double(1 << zoom) * 360.0 - 180.0;
}

double tileYToLatitude(double y, int zoom)
{
    const double t = pi - 2.0 * pi * y / double(1 << zoom);
    return std::atan((std::exp(t) - std::exp(-t)) / 2.0) * degreesPerRadian;
}

SlippyMap::SlippyMap(QObject* parent)
    : QObject(parent)
    , m_emptyTile(tileSize, tileSize)
    , m_manager(new QNetworkAccessManager(this))
    , m_services { MapServices::defaultTileServer(), MapServices::defaultGeocoderServer(), QString() }
    , m_retryTimer(new QTimer(this))
{
    m_emptyTile.fill(Qt::lightGray);
    const QString cacheDir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral("/tiles");
    // A folder that cannot be made leaves the cache unusable; tiles still come from the server.
    QDir().mkpath(cacheDir);
    auto* cache = new QNetworkDiskCache(m_manager);
    cache->setCacheDirectory(cacheDir);
    m_manager->setCache(cache);
    connect(m_manager, &QNetworkAccessManager::finished, this, &SlippyMap::handleNetworkData);

    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        if (!m_url.isEmpty())
            return;
        // The view may have moved on meanwhile.
        if (m_wanted.contains(m_failedTile) && !m_tilePixmaps.contains(m_failedTile))
            download(m_failedTile);
        else
            download();
    });
}

SlippyMap::~SlippyMap()
{
    cancelDownloads();
}

QRect SlippyMap::tileBox(const QPoint& tile) const
{
    return QRect((tile.x() - m_tileRect.left()) * tileSize + m_offset.x(),
        (tile.y() - m_tileRect.top()) * tileSize + m_offset.y(), tileSize, tileSize);
}

void SlippyMap::recomputeTiles()
{
    if (!positioned || width <= 0 || height <= 0)
        return;
    const QPointF centre = coordinateToTile(latitude, longitude, zoom);
    m_centre = centre;
    const double tx = centre.x();
    const double ty = centre.y();
    const int xp = int(width / 2 - (tx - std::floor(tx)) * tileSize);
    const int yp = int(height / 2 - (ty - std::floor(ty)) * tileSize);
    const int xa = (xp + tileSize - 1) / tileSize;
    const int ya = (yp + tileSize - 1) / tileSize;
    m_offset = QPoint(xp - xa * tileSize, yp - ya * tileSize);
    const int cx = int(tx);
    const int cy = int(ty);
    m_tileRect.setLeft(cx - xa);
    m_tileRect.setTop(cy - ya);
    m_tileRect.setRight(cx + (width - xp - 1) / tileSize);
    m_tileRect.setBottom(cy + (height - yp - 1) / tileSize);

    // A clockwise spiral from the outer ring inwards, each tile put in front, so that the list
    // runs from the middle of the view outwards.
    m_wanted.clear();
    int left = m_tileRect.left();
    int top = m_tileRect.top();
    int right = m_tileRect.right();
    int bottom = m_tileRect.bottom();
    while (left <= right && top <= bottom) {
        for (int x = left; x <= right; ++x)
            m_wanted.prepend(QPoint(x, top));
        for (int y = top + 1; y <= bottom; ++y)
            m_wanted.prepend(QPoint(right, y));
        for (int x = right - 1; x >= left; --x)
            m_wanted.prepend(QPoint(x, bottom));
        if (left < right)
            for (int y = bottom - 1; y > top; --y)
                m_wanted.prepend(QPoint(left, y));
        ++left;
        ++top;
        --right;
        --bottom;
    }
    const QPoint middle(cx, cy);
    m_wanted.removeOne(middle);
    m_wanted.prepend(middle);

    download();
    emit updated(QRect(0, 0, width, height));
}

void SlippyMap::paintTiles(QPainter* painter, const QRect& area)
{
    for (int x = m_tileRect.left(); x <= m_tileRect.right(); ++x)
        for (int y = m_tileRect.top(); y <= m_tileRect.bottom(); ++y) {
            const QPoint tile(x, y);
            const QRect box = tileBox(tile);
            if (!box.intersects(area))
                continue;
            const auto held = m_tilePixmaps.constFind(tile);
            painter->drawPixmap(box, held != m_tilePixmaps.constEnd() ? *held : m_emptyTile);
        }
}

void SlippyMap::panBy(const QPoint& delta)
{
    const QPointF centre = coordinateToTile(latitude, longitude, zoom) - QPointF(delta) / double(tileSize);
    latitude = tileYToLatitude(centre.y(), zoom);
    longitude = tileXToLongitude(centre.x(), zoom);
    recomputeTiles();
}

void SlippyMap::cancelDownloads()
{
    // Aborting finishes a reply at once; it is taken out of the list first so that its end is
    // not mistaken for a failed tile.
    const QList<QNetworkReply*> replies = m_pendingReplies;
    m_pendingReplies.clear();
    m_url.clear();
    m_retryTimer->stop();
    m_retryMs = 0;
    for (QNetworkReply* reply : replies) {
        reply->abort();
        reply->deleteLater();
    }
}

QRectF SlippyMap::geoBounds() const
{
    const double halfWidth = (width / tileSize) / 2.0;
    const double halfHeight = (height / tileSize) / 2.0;
    const double west = tileXToLongitude(m_centre.x() - halfWidth, zoom);
    const double east = tileXToLongitude(m_centre.x() + halfWidth, zoom);
    const double north = tileYToLatitude(m_centre.y() - halfHeight, zoom);
    const double south = tileYToLatitude(m_centre.y() + halfHeight, zoom);
    return QRectF(west, north, east - west, south - north);
}

bool SlippyMap::coordinateToPixel(double lat, double lng, QPoint& out) const
{
    const QPointF tile = coordinateToTile(lat, lng, zoom);
    const int x = int(width * 0.5 - (m_centre.x() - tile.x()) * tileSize);
    const int y = int(height * 0.5 - (m_centre.y() - tile.y()) * tileSize);
    out = QPoint(x, y);
    return x >= 0 && x <= width && y >= 0 && y <= height;
}

void SlippyMap::download()
{
    if (!m_url.isEmpty() || m_retryTimer->isActive())
        return;
    for (const QPoint& tile : qAsConst(m_wanted))
        if (!m_tilePixmaps.contains(tile)) {
            download(tile);
            return;
        }
}

void SlippyMap::download(QPoint grab)
{
    m_url = m_services.tileUrl(zoom, grab.x(), grab.y());
    QNetworkRequest request(m_url);
    request.setRawHeader("User-Agent", MapServices::userAgent());
    request.setAttribute(QNetworkRequest::User, QVariant(grab));
    m_pendingReplies.append(m_manager->get(request));
}

void SlippyMap::retryLater(const QPoint& tile)
{
    if (tile != m_failedTile || m_retryMs == 0)
        m_retryMs = m_timing.firstRetryMs;
    else
        m_retryMs = qMin(m_retryMs * 2, m_timing.longestRetryMs);
    m_failedTile = tile;
    m_retryTimer->start(m_retryMs);
}

void SlippyMap::handleNetworkData(QNetworkReply* reply)
{
    reply->deleteLater();
    // A reply given up by a view change: nothing to store and nothing to retry.
    if (!m_pendingReplies.removeOne(reply))
        return;
    m_url.clear();
    const QPoint tile = reply->request().attribute(QNetworkRequest::User).toPoint();
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcFrontEnd).noquote() << "SlippyMap::handleData / " + reply->errorString();
        retryLater(tile);
        return;
    }
    QImage image;
    if (!image.loadFromData(reply->readAll())) {
        retryLater(tile);
        return;
    }
    if (tile == m_failedTile)
        m_retryMs = 0;
    m_tilePixmaps.insert(tile, QPixmap::fromImage(image));
    emit updated(tileBox(tile));

    const QRect kept = m_tileRect.adjusted(-keptMargin, -keptMargin, keptMargin, keptMargin);
    for (auto it = m_tilePixmaps.begin(); it != m_tilePixmaps.end();)
        it = kept.contains(it.key()) ? std::next(it) : m_tilePixmaps.erase(it);
    download();
}
