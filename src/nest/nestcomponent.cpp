#include "nestcomponent.h"

#include "nestsmokecoalarm.h"
#include "neststructure.h"
#include "shared/control.h"

#include <QJsonDocument>

namespace
{
void addControl(Nortavex::Device* device, const QString& internalId, const QString& name, int dtype,
    const QString& value, const QString& dconfig = QString())
{
    auto* control = new Nortavex::Control(device);
    control->setInternalId(internalId);
    control->setName(name);
    control->setDtype(dtype);
    control->setValue(value);
    control->setDconfig(dconfig);
}

QString number(double value)
{
    return QString::number(value, 'g', 6);
}
} // namespace

NestComponent::NestComponent(const Nortavex::Component& description, QObject* parent)
    : Nortavex::Component(description, parent)
{
    connect(&m_nest, &Nortavex::Nest::storeSettings, this, &NestComponent::onStoreSettings);
    connect(&m_nest, &Nortavex::Nest::nestDeviceListChanged, this, &NestComponent::onNestDeviceListChanged);
    connect(&m_nest, &Nortavex::Nest::authorizationFailed, this, &NestComponent::authorizationFailed);
    connect(this, &Nortavex::DMObject::configChanged, this, &NestComponent::onNestConfigChanged);
}

NestComponent::~NestComponent()
{
    // The devices and controls hold plain pointers to the client: nothing may reach them now.
    m_nest.disconnect(this);
}

void NestComponent::start()
{
    const QJsonObject settings = QJsonDocument::fromJson(config().toUtf8()).object();
    m_nest.applySettings(settings);
    m_nest.connectToStreamingRest();
    Nortavex::Component::start();
}

void NestComponent::stop()
{
    m_nest.stopStreaming();
    Nortavex::Component::stop();
}

void NestComponent::onNestConfigChanged()
{
    qCDebug(nestLog) << "NestComponent::onNestConfigChanged";
    m_nest.stopStreaming();
    start();
}

void NestComponent::onStoreSettings(QString id, QJsonObject settings)
{
    Q_UNUSED(id)
    emit updateConfig(COMPONENT, this->id(),
        QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Indented)),
        QStringLiteral("hardware"));
}

void NestComponent::authorizationFailed(QString reason)
{
    Q_UNUSED(reason)
    for (Nortavex::Device* device : findChildren<Nortavex::Device*>())
        device->setHardwareStatus(Nortavex::Device::ERROR);
}

void NestComponent::onNestDeviceListChanged()
{
    QList<Nortavex::Device*> remaining = findChildren<Nortavex::Device*>();
    Nortavex::ComponentPtr descriptions(new Nortavex::Component);
    descriptions->setPluginId(PluginId);
    descriptions->setId(id());
    bool added = false;
    const QMap<QString, Nortavex::NestObject*> objects = m_nest.objects();
    for (Nortavex::NestObject* object : objects) {
        const QString internalId = object->internalId();
        if (Nortavex::Device* existing = findDeviceByInternalId(internalId)) {
            remaining.removeAll(existing);
            continue;
        }
        if (object->type() != Nortavex::NestObject::Structure
            && object->type() != Nortavex::NestObject::Thermostat
            && object->type() != Nortavex::NestObject::SmokeCoAlarm) {
            qCDebug(nestLog) << "NestComponent::onNestDeviceListChanged / unknown NestObject object type";
            continue;
        }
        auto* device = new Nortavex::Device(descriptions.data());
        device->setInternalId(internalId);
        device->setName(object->name());
        device->setComponentId(id());
        device->setStatus(object->isOnline() ? Nortavex::Device::OK : Nortavex::Device::UNKNOWN);
        if (auto* thermostat = qobject_cast<Nortavex::NestThermostat*>(object)) {
            device->setDevTemplate(QStringLiteral("THERMOSTAT"));
            addControl(device, QStringLiteral("AMBIENT"), QStringLiteral("Temperature"), 0,
                number(thermostat->ambient()));
            addControl(device, QStringLiteral("TARGET"), QStringLiteral("Target Temperature"), 4,
                number(thermostat->targetTemperature()));
            addControl(device, QStringLiteral("HVACMODE"), QStringLiteral("HVAC Mode"), 7,
                Nortavex::NestThermostat::hvacModeToString(thermostat->hvacMode()),
                thermostat->hvacModeValues());
        } else if (auto* alarm = qobject_cast<Nortavex::NestSmokeCoAlarm*>(object)) {
            addControl(device, QStringLiteral("COALARMSTATE"), QStringLiteral("CO Alarm State"), 0,
                alarm->coAlarmState());
            addControl(device, QStringLiteral("SMOKEALARMSTATE"), QStringLiteral("Smoke Alarm State"), 0,
                alarm->smokeAlarmState());
            addControl(device, QStringLiteral("BATTERYHEALTH"), QStringLiteral("Battery Health"), 0,
                alarm->batteryHealth());
        } else if (auto* structure = qobject_cast<Nortavex::NestStructure*>(object)) {
            addControl(device, QStringLiteral("AWAY"), QStringLiteral("Home Away State"), 7,
                structure->away(), structure->awayValues());
        }
        added = true;
    }
    if (added)
        emit createDevices(descriptions);
    for (Nortavex::Device* device : qAsConst(remaining))
        emit deleteDevice(device->id());
}
