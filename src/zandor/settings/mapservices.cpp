#include "mapservices.h"

#include "shared/settings.h"

#include <QCoreApplication>

QString MapServices::defaultTileServer()
{
    return QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
}

QString MapServices::defaultGeocoderServer()
{
    return QStringLiteral("https://maps.googleapis.com");
}

MapServices MapServices::fromInstallation(const QString& appDir)
{
    MapServices services;
    services.tileServer
        = Nortavex::Settings::installationText(appDir, QStringLiteral("mapTileServer"), defaultTileServer());
    services.geocoderServer = Nortavex::Settings::installationText(
        appDir, QStringLiteral("geocoderServer"), defaultGeocoderServer());
    services.geocoderKey = Nortavex::Settings::installationText(appDir, QStringLiteral("geocoderKey"));
    return services;
}

QUrl MapServices::tileUrl(int zoom, int x, int y) const
{
    QString server = tileServer.isEmpty() ? defaultTileServer() : tileServer;
    if (server.contains(QLatin1String("{z}")) && server.contains(QLatin1String("{x}"))
        && server.contains(QLatin1String("{y}"))) {
        server.replace(QLatin1String("{z}"), QString::number(zoom));
        server.replace(QLatin1String("{x}"), QString::number(x));
        server.replace(QLatin1String("{y}"), QString::number(y));
        return QUrl(server);
    }
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return QUrl(server + QStringLiteral("/tiles/1.0.0/map/%1/%2/%3.png").arg(zoom).arg(x).arg(y));
}

QString MapServices::attribution() const
{
    const QUrl server(tileServer.isEmpty() ? defaultTileServer() : tileServer);
    QString name = server.host();
    QString site = server.scheme() + QStringLiteral("://") + server.authority();
    if (name.endsWith(QLatin1String("openstreetmap.org"))) {
        name = QStringLiteral("OpenStreetMap");
        site = QStringLiteral("https://www.openstreetmap.org/copyright");
    }
    return QCoreApplication::translate("MapServices",
        "Tiles Courtesy of <a href=\"%1\"><span style=\"text-decoration: underline; "
        "color:#0000ff;\">%2</span></a><br/>Map data &copy; OpenStreetMap contributors")
        .arg(site.toHtmlEscaped(), name.toHtmlEscaped());
}

QByteArray MapServices::userAgent()
{
    return QByteArrayLiteral("Zandor6/6.0.0.94");
}
