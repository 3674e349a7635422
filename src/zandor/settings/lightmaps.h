#pragma once

#include <QPoint>
#include <QRectF>
#include <QWidget>

class SlippyMap;
struct MapServices;
struct SlippyMapTiming;

// A pannable tile map: drag with the left button, pan with the arrow keys, set centre and zoom
// (0 to 18) from outside.
class LightMaps : public QWidget
{
    Q_OBJECT
public:
    explicit LightMaps(QWidget* parent = nullptr);
    ~LightMaps() override;

    void setServices(const MapServices& services);
    void setTiming(const SlippyMapTiming& timing);

    void setPositionAndZoom(int zoom, double latitude, double longitude);
    void setPosition(double latitude, double longitude);
    void setLatitude(double latitude);
    void setLongitude(double longitude);
    void setZoom(int zoom);
    int zoom() const;
    double latitude() const;
    double longitude() const;
    QRectF geoBounds() const;
    bool coordinateToPixel(double latitude, double longitude, QPoint& out) const;

    SlippyMap* map() const { return m_normalMap; }

signals:
    void latitudeChanged(double lat);
    void longitudeChanged(double lng);
    void zoomChanged(int zoom);
    void updated();
    void dragEnd();
    void dragBegin();

public slots:
    void updateMap(QRect r);

protected:
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void moveTo(double latitude, double longitude);

    SlippyMap* m_normalMap = nullptr;
    bool pressed = false;
    bool nearPress = false;
    bool dragging = false;
    QPoint pressPos;
};
