#include "insteonfrontendcomponent.h"

#include <QPointer>
#include <QTimer>

InsteonFrontendComponent::InsteonFrontendComponent(const Nortavex::Component& description, QObject* parent)
    : Nortavex::Component(description, parent)
    , m_proxy(description.id())
{
    connect(&m_proxy, &PLMProxy::transmit, this, &InsteonFrontendComponent::transmitPlmMessage);
}

void InsteonFrontendComponent::start()
{
    m_proxy.requestState();
    // A request sent while the connection to the back end is still being set up can be lost:
    // asked again a few times until a state has come, so that a front end that logs in while
    // the modem is up shows it as it is.
    QPointer<InsteonFrontendComponent> self(this);
    for (int delay : { 1000, 3000, 7000 }) {
        QTimer::singleShot(delay, this, [self]() {
            if (self && !self->m_proxy.hasState())
                self->m_proxy.requestState();
        });
    }
}

void InsteonFrontendComponent::stop() { }
