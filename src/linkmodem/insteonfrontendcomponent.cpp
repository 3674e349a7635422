#include "insteonfrontendcomponent.h"

InsteonFrontendComponent::InsteonFrontendComponent(const Nortavex::Component& description, QObject* parent)
    : Nortavex::Component(description, parent)
    , m_proxy(description.id())
{
    connect(&m_proxy, &PLMProxy::transmit, this, &InsteonFrontendComponent::transmitPlmMessage);
}

void InsteonFrontendComponent::start()
{
    m_proxy.requestState();
}

void InsteonFrontendComponent::stop() { }
