#include "sendmessagedevice.h"

#include "sendmessageaction.h"
#include "windowactions.h"

SendMessageDevice::SendMessageDevice(QObject* parent)
    : IZandorDevice(parent)
{
}

SendMessageDevice::~SendMessageDevice() = default;

QString SendMessageDevice::name()
{
    return tr("SendMessage Plugin");
}

QString SendMessageDevice::description()
{
    return tr("SendMessage Plugin");
}

quint64 SendMessageDevice::id()
{
    return DeviceId;
}

bool SendMessageDevice::init(IZandor6* host)
{
    m_host = host;
    applyAccessibilityLimit(host);
    m_initialized = true;
    m_actions << QSharedPointer<IZandorAction>(new SendMessageAction(SendMessageAction::Current, host))
              << QSharedPointer<IZandorAction>(new SendMessageAction(SendMessageAction::Legacy, host));
    return true;
}

bool SendMessageDevice::initialized()
{
    return m_initialized;
}

bool SendMessageDevice::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    return deviceId == DeviceId && a == b;
}

QList<QSharedPointer<IZandorAction>> SendMessageDevice::actions()
{
    return m_actions;
}

void SendMessageDevice::start()
{
    m_running = true;
}

void SendMessageDevice::stop()
{
    m_running = false;
}

void SendMessageDevice::deinit()
{
    // A later init() makes them anew.
    m_actions.clear();
    m_initialized = false;
    m_host = nullptr;
}

bool SendMessageDevice::hasConfig()
{
    return false;
}

QWidget* SendMessageDevice::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

void SendMessageDevice::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    Q_UNUSED(deviceId)
    Q_UNUSED(msgId)
    Q_UNUSED(message)
}
