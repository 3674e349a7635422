#include "controllernotavailable.h"

#include "channelids.h"
#include "meshlink/stacktimings.h"

ControllerNotAvailable::ControllerNotAvailable(quint64 deviceId, QObject* parent)
    : QObject(parent)
    , m_deviceId(deviceId)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(Meshlink::StackTimings::current().bounceDelay);
    connect(&m_timer, &QTimer::timeout, this, &ControllerNotAvailable::processNotAvaibleMessages);
}

void ControllerNotAvailable::onBounce(const QByteArray& payload)
{
    // Too short to hold the id of the returned message: nothing could be sent again.
    if (payload.size() < 8)
        return;
    ++m_bounceCount;
    if (m_bounceCount > MaxBounces)
        return;
    m_queue.append(payload);
    m_timer.start();
}

void ControllerNotAvailable::reset()
{
    m_bounceCount = 0;
}

void ControllerNotAvailable::processNotAvaibleMessages()
{
    const QList<QByteArray> queued = m_queue;
    m_queue.clear();
    for (const QByteArray& entry : queued) {
        emit outbound(m_deviceId, MeshlinkChannel::readId(entry, 0), entry.mid(8));
    }
}
