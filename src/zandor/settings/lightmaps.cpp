#include "lightmaps.h"

#include "slippymap.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace
{
constexpr int maxZoom = 18;
// A press that moves less than this on both axes is no drag.
constexpr int dragThreshold = 10;
constexpr int keyPan = 20;
} // namespace

LightMaps::LightMaps(QWidget* parent)
    : QWidget(parent)
    , m_normalMap(new SlippyMap(this))
{
    setFocusPolicy(Qt::StrongFocus);
    connect(m_normalMap, &SlippyMap::updated, this, &LightMaps::updateMap);
    connect(m_normalMap, &SlippyMap::updated, this, &LightMaps::updated);
}

LightMaps::~LightMaps() = default;

void LightMaps::setServices(const MapServices& services)
{
    m_normalMap->setServices(services);
}

void LightMaps::setTiming(const SlippyMapTiming& timing)
{
    m_normalMap->setTiming(timing);
}

void LightMaps::moveTo(double latitude, double longitude)
{
    m_normalMap->latitude = latitude;
    m_normalMap->longitude = longitude;
    m_normalMap->positioned = true;
    m_normalMap->cancelDownloads();
    m_normalMap->recomputeTiles();
}

void LightMaps::setPositionAndZoom(int zoom, double latitude, double longitude)
{
    if (m_normalMap->positioned && latitude == m_normalMap->latitude && longitude == m_normalMap->longitude
        && zoom == m_normalMap->zoom)
        return;
    m_normalMap->zoom = qBound(0, zoom, maxZoom);
    moveTo(latitude, longitude);
    emit latitudeChanged(latitude);
    emit longitudeChanged(longitude);
    emit zoomChanged(m_normalMap->zoom);
}

void LightMaps::setPosition(double latitude, double longitude)
{
    if (m_normalMap->positioned && latitude == m_normalMap->latitude && longitude == m_normalMap->longitude)
        return;
    moveTo(latitude, longitude);
    emit latitudeChanged(latitude);
    emit longitudeChanged(longitude);
}

void LightMaps::setLatitude(double latitude)
{
    if (m_normalMap->positioned && latitude == m_normalMap->latitude)
        return;
    moveTo(latitude, m_normalMap->longitude);
    emit latitudeChanged(latitude);
}

void LightMaps::setLongitude(double longitude)
{
    if (m_normalMap->positioned && longitude == m_normalMap->longitude)
        return;
    moveTo(m_normalMap->latitude, longitude);
    emit longitudeChanged(longitude);
}

void LightMaps::setZoom(int zoom)
{
    if (zoom < 0 || zoom > maxZoom || zoom == m_normalMap->zoom)
        return;
    m_normalMap->zoom = zoom;
    m_normalMap->cancelDownloads();
    m_normalMap->recomputeTiles();
    emit zoomChanged(zoom);
}

int LightMaps::zoom() const
{
    return m_normalMap->zoom;
}

double LightMaps::latitude() const
{
    return m_normalMap->latitude;
}

double LightMaps::longitude() const
{
    return m_normalMap->longitude;
}

QRectF LightMaps::geoBounds() const
{
    return m_normalMap->geoBounds();
}

bool LightMaps::coordinateToPixel(double latitude, double longitude, QPoint& out) const
{
    return m_normalMap->coordinateToPixel(latitude, longitude, out);
}

void LightMaps::updateMap(QRect r)
{
    update(r);
}

void LightMaps::timerEvent(QTimerEvent* event)
{
    Q_UNUSED(event)
    update();
}

void LightMaps::mousePressEvent(QMouseEvent* event)
{
    if (event->buttons() != Qt::LeftButton)
        return;
    pressed = nearPress = true;
    pressPos = event->pos();
}

void LightMaps::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::NoButton)
        return;
    if (pressed && nearPress) {
        const QPoint distance = event->pos() - pressPos;
        if (qAbs(distance.x()) < dragThreshold && qAbs(distance.y()) < dragThreshold)
            return;
        nearPress = false;
    }
    const QPoint delta = event->pos() - pressPos;
    pressPos = event->pos();
    m_normalMap->panBy(delta);
    emit dragBegin();
    dragging = true;
}

void LightMaps::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event)
    if (dragging) {
        emit dragEnd();
        dragging = false;
    }
    update();
}

void LightMaps::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        m_normalMap->panBy(QPoint(keyPan, 0));
        break;
    case Qt::Key_Right:
        m_normalMap->panBy(QPoint(-keyPan, 0));
        break;
    case Qt::Key_Up:
        m_normalMap->panBy(QPoint(0, keyPan));
        break;
    case Qt::Key_Down:
        m_normalMap->panBy(QPoint(0, -keyPan));
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void LightMaps::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    m_normalMap->paintTiles(&painter, event->rect());
}

void LightMaps::resizeEvent(QResizeEvent* event)
{
    Q_UNUSED(event)
    m_normalMap->width = width();
    m_normalMap->height = height();
    m_normalMap->recomputeTiles();
}
