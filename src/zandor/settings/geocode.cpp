#include "geocode.h"

#include "mapservices.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QVariantMap>
#include "zandorlogging.h"

namespace
{
// A "types" value holds a type: as one of a list's texts, or as a single text.
bool hasType(const QVariant& types, const QString& type)
{
    if (types.type() == QVariant::List) {
        for (const QVariant& entry : types.toList())
            if (entry.toString() == type)
                return true;
        return false;
    }
    return types.toString() == type;
}

// The name of the first component of that type that has one: the long name, else the short.
QString componentName(const QVariantList& components, const QString& type)
{
    for (const QVariant& entry : components) {
        const QVariantMap component = entry.toMap();
        if (!hasType(component.value(QStringLiteral("types")), type))
            continue;
        if (component.contains(QStringLiteral("long_name")))
            return component.value(QStringLiteral("long_name")).toString();
        if (component.contains(QStringLiteral("short_name")))
            return component.value(QStringLiteral("short_name")).toString();
    }
    return QString();
}

bool hasComponent(const QVariantList& components, const QString& type)
{
    for (const QVariant& entry : components) {
        const QVariantMap component = entry.toMap();
        if (hasType(component.value(QStringLiteral("types")), type)
            && (component.contains(QStringLiteral("long_name"))
                || component.contains(QStringLiteral("short_name"))))
            return true;
    }
    return false;
}
} // namespace

Geocode::Geocode(QObject* parent)
    : QObject(parent)
    , m_server(MapServices::defaultGeocoderServer())
{
    connect(&m_manager, &QNetworkAccessManager::finished, this, &Geocode::requestCompleted);
}

Geocode::~Geocode() = default;

void Geocode::setServer(const QString& server, const QString& key)
{
    m_server = server.isEmpty() ? MapServices::defaultGeocoderServer() : server;
    while (m_server.endsWith(QLatin1Char('/')))
        m_server.chop(1);
    m_key = key;
}

void Geocode::reverseLookup(double latitude, double longitude)
{
    QUrl url(m_server + QStringLiteral("/maps/api/geocode/json"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("latlng"),
        QString::number(latitude, 'g', 6) + QLatin1Char(',') + QString::number(longitude, 'g', 6));
    query.addQueryItem(QStringLiteral("sensor"), QStringLiteral("false"));
    if (!m_key.isEmpty())
        query.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(m_key)));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", MapServices::userAgent());
    m_manager.get(request);
}

void Geocode::requestCompleted(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        emit lookupFailed();
        return;
    }
    readAnswer(reply->readAll());
}

void Geocode::readAnswer(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lcFrontEnd) << "Geocode::requestCompleted / parse failed.";
        emit lookupFailed();
        return;
    }
    const QVariantMap answer = document.toVariant().toMap();
    if (!answer.contains(QStringLiteral("status"))) {
        qCDebug(lcFrontEnd) << "Geocode::requestCompleted / no status.";
        emit lookupFailed();
        return;
    }
    const QString status = answer.value(QStringLiteral("status")).toString();
    if (status != QLatin1String("OK")) {
        qCDebug(lcFrontEnd).noquote() << "Geocode::requestCompleted / wrong status." << status;
        emit lookupFailed();
        return;
    }
    if (!answer.contains(QStringLiteral("results"))) {
        qCDebug(lcFrontEnd) << "Geocode::requestCompleted / no results.";
        emit lookupFailed();
        return;
    }
    int found = 0;
    for (const QVariant& entry : answer.value(QStringLiteral("results")).toList()) {
        const QVariantMap result = entry.toMap();
        if (!result.contains(QStringLiteral("types"))) {
            qCDebug(lcFrontEnd) << "Geocode::requestCompleted / Entry without types.";
            continue;
        }
        if (!hasType(result.value(QStringLiteral("types")), QStringLiteral("street_address"))) {
            qCDebug(lcFrontEnd) << "Geocode::requestCompleted / Entry without street_address.";
            continue;
        }
        if (!result.contains(QStringLiteral("address_components"))) {
            qCDebug(lcFrontEnd) << "Geocode::requestCompleted / entry without address_Component.";
            continue;
        }
        const QVariantList components = result.value(QStringLiteral("address_components")).toList();
        if (!hasComponent(components, QStringLiteral("country")))
            continue;
        ++found;
        emit foundReverse(componentName(components, QStringLiteral("locality")),
            componentName(components, QStringLiteral("administrative_area_level_1")),
            componentName(components, QStringLiteral("country")));
    }
    if (found == 0) {
        qCDebug(lcFrontEnd) << "Geocode::requestCompleted / no results found";
        emit lookupFailed();
    }
}
