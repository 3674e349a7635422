#pragma once

#include "nest.h"
#include "shared/component.h"
#include "shared/device.h"

#include <QJsonObject>

// One authorised connection to a Nest account: holds its client, keeps the access token in its
// configuration and publishes a device for every structure, thermostat and alarm the stream reports.
class NestComponent : public Nortavex::Component
{
    Q_OBJECT
public:
    static constexpr quint64 PluginId = 707;

    NestComponent(const Nortavex::Component& description, QObject* parent);
    ~NestComponent() override;

    Nortavex::Nest* client() { return &m_nest; }

public slots:
    void start() override;
    void stop() override;
    void onNestConfigChanged();
    void onNestDeviceListChanged();
    void onStoreSettings(QString id, QJsonObject settings);
    void authorizationFailed(QString reason);

signals:
    void createDevices(Nortavex::ComponentPtr component);
    void deleteDevice(qulonglong id);
    void updateConfig(Nortavex::DMObject::Type type, qulonglong id, QString config, QString sender);

private:
    Nortavex::Nest m_nest;
};
