#include "nestdevice.h"

#include "nest.h"
#include "shared/component.h"

NestDevice::NestDevice(
    QString nestId, Nortavex::Nest* nest, const Nortavex::Device& description, Nortavex::Component* parent)
    : Nortavex::Device(description, parent)
    , m_nestId(nestId)
    , m_nest(nest)
{
    connect(m_nest, &Nortavex::Nest::onlineChanged, this, &NestDevice::onlineChanged);
    connect(m_nest, &Nortavex::Nest::nameChanged, this, &NestDevice::nameChanged);
}

void NestDevice::onlineChanged(QString id, bool online)
{
    if (id != m_nestId)
        return;
    setHardwareStatus(online ? OK : UNKNOWN);
}

void NestDevice::nameChanged(QString id, QString name)
{
    qCDebug(nestLog).noquote() << "NestDevice:NameChanged / " + id + QLatin1Char(' ') + name;
    if (id != m_nestId)
        return;
    setName(name);
}

void NestDevice::start()
{
    bool online = false;
    if (Nortavex::NestObject* object = m_nest->object(m_nestId)) {
        online = object->isOnline();
        qCDebug(nestLog).noquote() << QStringLiteral("NestDevice::Start / %1 %2")
                                          .arg(online ? QStringLiteral("true") : QStringLiteral("false"),
                                              object->name());
        setName(object->name());
    }
    setHardwareStatus(online ? OK : UNKNOWN);
    Nortavex::Device::start();
}
