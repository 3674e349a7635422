#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Where the location picker's map tiles and the reverse geocoder's answers come from: settings of
// the installation (the file beside the programs), with public services as defaults.
struct MapServices {
    // A value with {z}, {x} and {y} is a template; any other value is a base address followed by
    // "/tiles/1.0.0/map/<z>/<x>/<y>.png".
    QString tileServer;
    QString geocoderServer;
    // Sent as "key" when set.
    QString geocoderKey;

    static QString defaultTileServer();
    static QString defaultGeocoderServer();
    static MapServices fromInstallation(const QString& appDir);

    QUrl tileUrl(int zoom, int x, int y) const;
    // The map's credit line: the tile provider named after the tile server in use.
    QString attribution() const;
    // Public tile servers ask every program to name itself.
    static QByteArray userAgent();
};
