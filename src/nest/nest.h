#pragma once

#include "nestconnection.h"
#include "nestobject.h"
#include "nestthermostat.h"

#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <functional>

namespace Nortavex
{

class NestSmokeCoAlarm;
class NestStructure;

// Where the client finds the service and how it identifies itself: installation values, read when
// the plug-in loads. Without them authorisation fails.
struct NestEndpoints {
    QString authorizationHost; // "https://host[:port]" of the authorisation page
    QString tokenHost;
    QString apiHost;
    QString clientId;
    QString clientSecret;
};

// The client of the Nest service for one component: PIN authorisation, the event stream with its
// registry of structures, thermostats and alarms, and the three writes.
class Nest : public QObject
{
    Q_OBJECT
public:
    explicit Nest(QObject* parent = nullptr);
    ~Nest() override;

    static void setEndpoints(const NestEndpoints& endpoints);
    static NestEndpoints endpoints();
    // Reads the endpoints from the installation file in appDir.
    static NestEndpoints installationEndpoints(const QString& appDir);

    static QString authorizationUrl();
    static void requestAccessToken(
        QNetworkAccessManager* manager, QString pin, std::function<void(bool ok, QString token)> function);

    void applySettings(QJsonObject settings);
    void connectToStreamingRest();
    void stopStreaming();
    void setAway(QString structureId, QString away);
    void setHvacMode(QString thermostatId, QString mode);
    void setTargetTemperature(QString thermostatId, double temperature);

    NestObject* object(const QString& id) const;
    NestThermostat* thermostat(const QString& id) const;
    NestSmokeCoAlarm* smokeCoAlarm(const QString& id) const;
    NestStructure* structure(const QString& id) const;
    QMap<QString, NestObject*> objects() const { return m_objects; }

    bool updateDevices(QJsonObject devices);
    bool updateObjects(QJsonObject objects, NestObject::ObjectType type);

    QString accessToken() const { return m_accessToken; }
    NestConnection* connection() { return &m_connection; }

signals:
    void authorizationFailed(QString reason);
    void storeSettings(QString id, QJsonObject settings);
    void nestDeviceListChanged();
    void nameChanged(QString id, QString name);
    void onlineChanged(QString id, bool online);
    void ambientChanged(QString id, double temperature);
    void hvacModeChanged(QString id, Nortavex::NestThermostat::HVACMode mode);
    void targetTemperatureChanged(QString id, double temperature);
    void tempUnitsChanged(QString id, Nortavex::NestThermostat::TempUnits unit);
    void canCoolChanged(QString id, bool canCool);
    void canHeatChanged(QString id, bool canHeat);
    void batteryHealthChanged(QString id, QString state);
    void coAlarmStateChanged(QString id, QString state);
    void smokeAlarmStateChanged(QString id, QString state);
    void awayChanged(QString id, QString away);

public slots:
    void saveSettings();
    void onWSOpen();
    void onWSClose();
    void onWSText(QString event, QString text);
    void onWSFailed(QString reason);
    void onNotAuthorized();

private:
    void authorizationFailure(const QString& reason);
    void markOffline();
    QUrl apiUrl(const QString& path) const;
    void write(const QString& path, const QString& body);

    QMap<QString, NestObject*> m_objects;
    QString m_accessToken;
    QNetworkAccessManager m_manager;
    NestConnection m_connection;
};

} // namespace Nortavex
