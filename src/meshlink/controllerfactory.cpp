#include "controllerfactory.h"

#include "channelids.h"
#include "controllernotavailable.h"
#include "meshlink/manufacturers.h"
#include "shared/streamhelpers.h"

#include "meshlink/logging.h"
#include <QDebug>

using namespace MeshlinkChannel;

ControllerFactory::ControllerFactory(quint64 deviceId, QObject* parent)
    : QObject(parent)
    , m_deviceId(deviceId)
    , m_notAvailable(new ControllerNotAvailable(deviceId, this))
    , m_manufacturers(new Meshlink::Manufacturers(this))
{
    connect(m_notAvailable, &ControllerNotAvailable::outbound, this, &ControllerFactory::outbound);
}

ControllerFactory::~ControllerFactory()
{
    // The mirrors borrow the maker table; they go first.
    m_controllers.clear();
}

ProxyControllerPtr ControllerFactory::controller(quint64 componentId)
{
    if (ProxyControllerPtr existing = m_controllers.value(componentId))
        return existing;
    auto mirror = ProxyControllerPtr::create(m_manufacturers, componentId);
    connect(mirror.data(), &ProxyController::outbound, this, &ControllerFactory::outboundControllerMessage);
    m_controllers.insert(componentId, mirror);
    mirror->requestState();
    return mirror;
}

void ControllerFactory::requestAvailablePorts()
{
    emit outbound(m_deviceId, PortList, QByteArray());
}

void ControllerFactory::inbound(quint64 msgId, QByteArray data)
{
    if (msgId == Bounce) {
        m_notAvailable->onBounce(data);
        return;
    }
    m_notAvailable->reset();
    if (msgId == PortList) {
        m_ports.clear();
        auto stream = Nortavex::makeStream(data, QIODevice::ReadOnly);
        while (!stream->atEnd() && stream->status() == QDataStream::Ok) {
            AvailablePort port;
            *stream >> port;
            if (stream->status() == QDataStream::Ok)
                m_ports.append(port);
        }
        emit availablePortsChanged();
    } else if (msgId == ControllerEnvelope) {
        parseControllerMessage(data);
    }
}

void ControllerFactory::parseControllerMessage(const QByteArray& data)
{
    quint64 componentId = 0;
    quint64 innerId = 0;
    QByteArray payload;
    if (!splitEnvelope(data, &componentId, &innerId, &payload))
        return;
    const ProxyControllerPtr mirror = m_controllers.value(componentId);
    if (!mirror) {
        qCDebug(lcMeshlink) << "ControllerFactory::parseControllerMessage / message for unknown component"
                            << componentId;
        return;
    }
    mirror->inbound(componentId, innerId, payload);
}

void ControllerFactory::outboundControllerMessage(quint64 componentId, quint64 msgId, QByteArray data)
{
    emit outbound(m_deviceId, ControllerEnvelope, envelope(componentId, msgId, data));
}
