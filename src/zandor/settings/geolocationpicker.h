#pragma once

#include <QDialog>

class LightMaps;
class QDialogButtonBox;
class QLabel;
class QPushButton;
struct MapServices;

// A modal map under a fixed crosshair: the picked position is always the map's centre.
class GeoLocationPicker : public QDialog
{
    Q_OBJECT
public:
    explicit GeoLocationPicker(QWidget* parent = nullptr);
    ~GeoLocationPicker() override;

    // The tile server of the map and the credit line naming it.
    void setServices(const MapServices& services);
    void setPositionAndZoom(int zoom, double latitude, double longitude);
    void setLatitude(double latitude);
    void setLongitude(double longitude);
    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    LightMaps* map() const { return m_map; }

public slots:
    void positionChanged();
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_buttonBox_accepted();

private:
    LightMaps* m_map = nullptr;
    QLabel* m_copyright = nullptr;
    double m_latitude = 0;
    double m_longitude = 0;
};
