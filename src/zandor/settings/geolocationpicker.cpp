#include "geolocationpicker.h"

#include "lightmaps.h"
#include "mapservices.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

GeoLocationPicker::GeoLocationPicker(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LocationPicker"));
    resize(442, 300);
    setWindowTitle(tr("Map Location Picker"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));

    m_map = new LightMaps(this);
    m_map->setObjectName(QStringLiteral("widget"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setVerticalStretch(99);
    m_map->setSizePolicy(policy);
    auto* mapLayout = new QHBoxLayout(m_map);
    mapLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    auto* crosshair = new QLabel(m_map);
    crosshair->setObjectName(QStringLiteral("label"));
    crosshair->setPixmap(QPixmap(QStringLiteral(":/about/icons/crosshair.png")));
    crosshair->setAlignment(Qt::AlignCenter);
    // The crosshair must not take the map's mouse presses.
    crosshair->setAttribute(Qt::WA_TransparentForMouseEvents);
    mapLayout->addWidget(crosshair);
    layout->addWidget(m_map);

    auto* zoomRow = new QWidget(this);
    zoomRow->setObjectName(QStringLiteral("widget_2"));
    auto* zoomLayout = new QHBoxLayout(zoomRow);
    zoomLayout->setObjectName(QStringLiteral("horizontalLayout"));
    zoomLayout->setContentsMargins(0, 0, 0, 0);
    auto* zoomIn = new QPushButton(tr("Zoom in"), zoomRow);
    zoomIn->setObjectName(QStringLiteral("pushButton"));
    auto* zoomOut = new QPushButton(tr("Zoom out"), zoomRow);
    zoomOut->setObjectName(QStringLiteral("pushButton_2"));
    zoomLayout->addWidget(zoomIn);
    zoomLayout->addWidget(zoomOut);
    layout->addWidget(zoomRow);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("widget_3"));
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    m_copyright = new QLabel(bottom);
    m_copyright->setObjectName(QStringLiteral("copyright"));
    m_copyright->setWordWrap(true);
    m_copyright->setTextFormat(Qt::RichText);
    m_copyright->setOpenExternalLinks(true);
    bottomLayout->addWidget(m_copyright);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, bottom);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Ok"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    bottomLayout->addWidget(buttons);
    layout->addWidget(bottom);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QMetaObject::connectSlotsByName(this);
    connect(m_map, &LightMaps::updated, this, &GeoLocationPicker::positionChanged);

    setServices(MapServices { MapServices::defaultTileServer(), QString(), QString() });
}

GeoLocationPicker::~GeoLocationPicker() = default;

void GeoLocationPicker::setServices(const MapServices& services)
{
    m_map->setServices(services);
    m_copyright->setText(services.attribution());
}

void GeoLocationPicker::setPositionAndZoom(int zoom, double latitude, double longitude)
{
    m_map->setPositionAndZoom(zoom, latitude, longitude);
    // The map reports no update before it has a size; the picked values follow the call anyway.
    positionChanged();
}

void GeoLocationPicker::setLatitude(double latitude)
{
    m_latitude = latitude;
    m_map->setLatitude(latitude);
}

void GeoLocationPicker::setLongitude(double longitude)
{
    m_longitude = longitude;
    m_map->setLongitude(longitude);
}

void GeoLocationPicker::positionChanged()
{
    m_latitude = m_map->latitude();
    m_longitude = m_map->longitude();
}

void GeoLocationPicker::on_pushButton_clicked()
{
    m_map->setZoom(m_map->zoom() + 1);
}

void GeoLocationPicker::on_pushButton_2_clicked()
{
    m_map->setZoom(m_map->zoom() - 1);
}

void GeoLocationPicker::on_buttonBox_accepted() { }
