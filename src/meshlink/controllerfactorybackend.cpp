#include "controllerfactorybackend.h"

#include "availableport.h"
#include "channelids.h"
#include "controllernotavailable.h"
#include "meshlinkcomponent.h"
#include "shared/streamhelpers.h"

#include "meshlink/logging.h"
#include <QDebug>
#include <QSerialPortInfo>

using namespace MeshlinkChannel;

ControllerFactoryBackend::ControllerFactoryBackend(quint64 deviceId, QObject* parent)
    : QObject(parent)
    , m_deviceId(deviceId)
    , m_notAvailable(new ControllerNotAvailable(deviceId, this))
{
    connect(m_notAvailable, &ControllerNotAvailable::outbound, this, &ControllerFactoryBackend::outbound);
}

ControllerFactoryBackend::~ControllerFactoryBackend() = default;

void ControllerFactoryBackend::addComponent(MeshlinkComponent* component)
{
    const quint64 id = component->id();
    auto publisher = ProxyControllerBackendPtr::create(component);
    connect(publisher.data(), &ProxyControllerBackend::outbound, this,
        &ControllerFactoryBackend::outboundControllerMessage);
    m_publishers.insert(id, publisher);
    // A publisher never outlives its component's entry: the component may go first.
    connect(component, &QObject::destroyed, this,
        [this, id, component](QObject*) { removeComponent(id, component); });
}

void ControllerFactoryBackend::removeComponent(quint64 componentId, QObject* component)
{
    Q_UNUSED(component)
    const ProxyControllerBackendPtr publisher = m_publishers.value(componentId);
    // Only the entry that still belongs to a destroyed component goes; a replacement stays.
    if (publisher && publisher->componentId() == componentId && !publisher->hasComponent())
        m_publishers.remove(componentId);
}

void ControllerFactoryBackend::sendAvailablePorts()
{
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        *stream << AvailablePort(
            info.portName() + QLatin1Char(' ') + info.description(), info.systemLocation());
    emit outbound(m_deviceId, PortList, bytes);
}

void ControllerFactoryBackend::inbound(quint64 msgId, QByteArray data)
{
    if (msgId == Bounce) {
        m_notAvailable->onBounce(data);
        return;
    }
    m_notAvailable->reset();
    if (msgId == PortList)
        sendAvailablePorts();
    else if (msgId == ControllerEnvelope)
        controllerMessage(data);
}

void ControllerFactoryBackend::controllerMessage(const QByteArray& data)
{
    quint64 componentId = 0;
    quint64 innerId = 0;
    QByteArray payload;
    if (!splitEnvelope(data, &componentId, &innerId, &payload))
        return;
    const ProxyControllerBackendPtr publisher = m_publishers.value(componentId);
    if (!publisher) {
        qCDebug(lcMeshlink)
            << "ControllerFactoryBackend::parseControllerMessage / message for unknown component"
            << componentId;
        return;
    }
    publisher->inbound(componentId, innerId, payload);
}

void ControllerFactoryBackend::outboundControllerMessage(quint64 componentId, quint64 msgId, QByteArray data)
{
    emit outbound(m_deviceId, ControllerEnvelope, envelope(componentId, msgId, data));
}
