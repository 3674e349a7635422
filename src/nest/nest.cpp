#include "nest.h"

#include "nestrequest.h"
#include "nestsmokecoalarm.h"
#include "neststructure.h"
#include "shared/settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace Nortavex
{

namespace
{
    // One set per process: in a front end with the back end in process, both halves' devices set
    // it from their own threads while the other half's clients read it.
    QMutex& endpointsLock()
    {
        static QMutex lock;
        return lock;
    }

    NestEndpoints& currentEndpoints()
    {
        static NestEndpoints endpoints;
        return endpoints;
    }

    // The text as the content of a JSON string.
    QString jsonString(const QString& text)
    {
        const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(array.mid(2, array.size() - 4));
    }
} // namespace

Nest::Nest(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<NestThermostat::HVACMode>("Nortavex::NestThermostat::HVACMode");
    qRegisterMetaType<NestThermostat::TempUnits>("Nortavex::NestThermostat::TempUnits");
    connect(&m_connection, &NestConnection::received, this, &Nest::onWSText);
    connect(&m_connection, &NestConnection::closed, this, &Nest::onWSClose);
    connect(&m_connection, &NestConnection::opened, this, &Nest::onWSOpen);
    connect(&m_connection, &NestConnection::failed, this, &Nest::onWSFailed);
    connect(&m_connection, &NestConnection::notAuthorized, this, &Nest::onNotAuthorized);
}

Nest::~Nest()
{
    m_connection.close();
}

void Nest::setEndpoints(const NestEndpoints& endpoints)
{
    QMutexLocker locker(&endpointsLock());
    currentEndpoints() = endpoints;
}

NestEndpoints Nest::endpoints()
{
    QMutexLocker locker(&endpointsLock());
    return currentEndpoints();
}

NestEndpoints Nest::installationEndpoints(const QString& appDir)
{
    NestEndpoints e;
    e.authorizationHost = Settings::installationText(appDir, QStringLiteral("nestAuthorizationHost"));
    e.tokenHost = Settings::installationText(appDir, QStringLiteral("nestTokenHost"));
    e.apiHost = Settings::installationText(appDir, QStringLiteral("nestApiHost"));
    e.clientId = Settings::installationText(appDir, QStringLiteral("nestClientId"));
    e.clientSecret = Settings::installationText(appDir, QStringLiteral("nestClientSecret"));
    return e;
}

QString Nest::authorizationUrl()
{
    QString state;
    for (int i = 0; i < 10; ++i)
        state += QLatin1Char(char('A' + QRandomGenerator::global()->bounded(26)));
    const NestEndpoints e = endpoints();
    return e.authorizationHost + QStringLiteral("/login/oauth2?client_id=%1&state=%2").arg(e.clientId, state);
}

void Nest::requestAccessToken(
    QNetworkAccessManager* manager, QString pin, std::function<void(bool ok, QString token)> function)
{
    const NestEndpoints e = endpoints();
    QUrl url(e.tokenHost + QStringLiteral("/oauth2/access_token"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("code"), pin);
    query.addQueryItem(QStringLiteral("client_secret"), e.clientSecret);
    query.addQueryItem(QStringLiteral("client_id"), e.clientId);
    query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    url.setQuery(query);
    auto* request = new NestRequest(manager, url, NestRequest::Post, QByteArray(), true);
    request->go([function](NestRequest::Status, const QByteArray& data) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(data, &error);
        const QJsonObject reply = document.object();
        if (error.error != QJsonParseError::NoError || !reply.contains(QStringLiteral("access_token"))) {
            function(false, QString());
            return;
        }
        function(true, reply.value(QStringLiteral("access_token")).toString());
    });
}

void Nest::applySettings(QJsonObject settings)
{
    m_accessToken = settings.value(QStringLiteral("accessToken")).toString();
}

void Nest::saveSettings()
{
    emit storeSettings(QStringLiteral("1"), QJsonObject { { QStringLiteral("accessToken"), m_accessToken } });
}

QUrl Nest::apiUrl(const QString& path) const
{
    QUrl url(endpoints().apiHost + path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("auth"), m_accessToken);
    url.setQuery(query);
    return url;
}

void Nest::connectToStreamingRest()
{
    if (m_accessToken.isEmpty()) {
        authorizationFailure(QStringLiteral("Authoriation was revoked."));
        qCDebug(nestLog) << "Nest::connectToStreamingRest / no Access token.";
        return;
    }
    m_connection.close();
    m_connection.open(apiUrl(QStringLiteral("/")));
}

void Nest::markOffline()
{
    for (NestObject* object : qAsConst(m_objects))
        object->setOnline(false);
}

void Nest::authorizationFailure(const QString& reason)
{
    markOffline();
    emit authorizationFailed(reason);
}

void Nest::stopStreaming()
{
    markOffline();
    m_connection.close();
}

void Nest::write(const QString& path, const QString& body)
{
    auto* request = new NestRequest(&m_manager, apiUrl(path), NestRequest::Put, body.toUtf8(), true, this);
    request->go(nullptr);
}

void Nest::setAway(QString structureId, QString away)
{
    write(QStringLiteral("/structures/%1/").arg(structureId),
        QStringLiteral("{\"away\": \"%1\"}").arg(jsonString(away)));
}

void Nest::setHvacMode(QString thermostatId, QString mode)
{
    write(QStringLiteral("/devices/thermostats/%1/").arg(thermostatId),
        QStringLiteral("{\"hvac_mode\": \"%1\"}").arg(jsonString(mode)));
}

void Nest::setTargetTemperature(QString thermostatId, double temperature)
{
    const NestThermostat* t = thermostat(thermostatId);
    const QString suffix
        = t && t->tempUnits() == NestThermostat::Celsius ? QStringLiteral("c") : QStringLiteral("f");
    write(QStringLiteral("/devices/thermostats/%1/").arg(thermostatId),
        QStringLiteral("{\"target_temperature_%2\": %1}").arg(QString::number(temperature, 'g', 6), suffix));
}

NestObject* Nest::object(const QString& id) const
{
    return m_objects.value(id, nullptr);
}

NestThermostat* Nest::thermostat(const QString& id) const
{
    return qobject_cast<NestThermostat*>(object(id));
}

NestSmokeCoAlarm* Nest::smokeCoAlarm(const QString& id) const
{
    return qobject_cast<NestSmokeCoAlarm*>(object(id));
}

NestStructure* Nest::structure(const QString& id) const
{
    return qobject_cast<NestStructure*>(object(id));
}

void Nest::onWSOpen()
{
    qCDebug(nestLog) << "onWSOpen";
}

void Nest::onWSClose()
{
    qCDebug(nestLog) << "onWSClose";
}

void Nest::onWSFailed(QString reason)
{
    qCDebug(nestLog).noquote() << "onWSFailed / " + reason;
}

void Nest::onWSText(QString event, QString text)
{
    qCDebug(nestLog).noquote() << "onWSText / " + event + QLatin1Char(' ') + text;
    if (event == QLatin1String("put")) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            return;
        const QJsonObject top = document.object();
        const QString path = top.contains(QStringLiteral("path"))
            ? top.value(QStringLiteral("path")).toString()
            : QStringLiteral("/");
        const QJsonObject data = top.value(QStringLiteral("data")).toObject();
        bool changed = false;
        if (path == QLatin1String("/devices")) {
            changed = updateDevices(data);
        } else if (path == QLatin1String("/")) {
            if (data.contains(QStringLiteral("devices")))
                changed = updateDevices(data.value(QStringLiteral("devices")).toObject());
            if (data.contains(QStringLiteral("structures"))) {
                // Both updates run, whatever the first one found.
                const bool structures = updateObjects(
                    data.value(QStringLiteral("structures")).toObject(), NestObject::Structure);
                changed = changed || structures;
            }
        }
        if (changed)
            emit nestDeviceListChanged();
    } else if (event == QLatin1String("auth_revoked")) {
        m_accessToken.clear();
        saveSettings();
        authorizationFailure(QStringLiteral("Authorization Was Revoked."));
    }
}

void Nest::onNotAuthorized()
{
    m_accessToken.clear();
    saveSettings();
    authorizationFailure(QStringLiteral("Authorization was revoked."));
}

bool Nest::updateDevices(QJsonObject devices)
{
    bool changed = false;
    if (devices.contains(QStringLiteral("thermostats")))
        changed
            = updateObjects(devices.value(QStringLiteral("thermostats")).toObject(), NestObject::Thermostat);
    if (devices.contains(QStringLiteral("smoke_co_alarms"))) {
        const bool alarms = updateObjects(
            devices.value(QStringLiteral("smoke_co_alarms")).toObject(), NestObject::SmokeCoAlarm);
        changed = changed || alarms;
    }
    return changed;
}

bool Nest::updateObjects(QJsonObject objects, NestObject::ObjectType type)
{
    QList<NestObject*> stale;
    for (NestObject* object : qAsConst(m_objects))
        if (object->type() == type)
            stale << object;
    bool created = false;
    // QJsonObject keys iterate in ascending order.
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
        NestObject* object = m_objects.value(it.key(), nullptr);
        if (object) {
            stale.removeOne(object);
        } else {
            object = NestObject::objectFactory(type, it.key(), this);
            if (!object)
                continue;
            object->connectSignals();
            m_objects.insert(it.key(), object);
            created = true;
        }
        object->update(it.value().toObject());
    }
    for (NestObject* object : qAsConst(stale)) {
        m_objects.remove(object->id());
        object->deleteLater();
    }
    return !stale.isEmpty() || created;
}

} // namespace Nortavex
