#pragma once

#include "httppeer.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

// The map's tile server and the reverse geocoder on 127.0.0.1: 256 x 256 PNG tiles whose colour
// tells zoom, x and y; tiles that fail on demand; geocoder answers from the files of data/geocode.
class MapPeer : public ZandorTest::HttpPeer
{
public:
    MapPeer()
    {
        setResponder([this](const ZandorTest::HttpRequest& request) { return respond(request); });
    }

    static QColor tileColour(int zoom, int x, int y) { return QColor(x & 0xff, y & 0xff, zoom * 10); }
    static QString tilePath(int zoom, int x, int y)
    {
        return QStringLiteral("/tiles/1.0.0/map/%1/%2/%3.png").arg(zoom).arg(x).arg(y);
    }

    // Tile paths answered with a server error.
    QSet<QString> failing;
    // Tiles are answered this late (ms).
    int tileDelayMs = 0;
    // The file of data/geocode that answers the geocoder.
    QString geocodeFile;

    // The tile paths asked for, in order.
    QStringList tileRequests() const
    {
        QStringList paths;
        for (const auto& request : requests())
            if (request.target.startsWith("/tiles/"))
                paths << QString::fromLatin1(request.target);
        return paths;
    }

private:
    ZandorTest::HttpAnswer respond(const ZandorTest::HttpRequest& request)
    {
        ZandorTest::HttpAnswer answer;
        const QString target = QString::fromLatin1(request.target);
        static const QRegularExpression tile(
            QStringLiteral("^/tiles/1\\.0\\.0/map/(\\d+)/(-?\\d+)/(-?\\d+)\\.png$"));
        const auto match = tile.match(target);
        if (match.hasMatch()) {
            if (failing.contains(target)) {
                answer.status = 503;
                answer.reason = "Service Unavailable";
                return answer;
            }
            QImage image(256, 256, QImage::Format_RGB32);
            image.fill(
                tileColour(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()));
            QBuffer png(&answer.body);
            png.open(QIODevice::WriteOnly);
            image.save(&png, "PNG");
            answer.delayMs = tileDelayMs;
            answer.headers << qMakePair(QByteArray("Content-Type"), QByteArray("image/png"))
                           << qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=86400"));
            return answer;
        }
        if (target.startsWith(QLatin1String("/maps/api/geocode/json?"))) {
            QFile file(QStringLiteral(ZANDOR_TEST_DATA_DIR "/geocode/") + geocodeFile);
            if (file.open(QIODevice::ReadOnly)) {
                answer.body = file.readAll();
                answer.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
                return answer;
            }
        }
        answer.status = 404;
        answer.reason = "Not Found";
        return answer;
    }
};
