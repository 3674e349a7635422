#include "eventcapture.h"

#include "sendmessageaction.h"
#include "targettedmouseactions.h"

#include <QMetaEnum>

EventCapture::EventCapture(QObject* parent)
    : IZandorDevice(parent)
{
}

EventCapture::~EventCapture()
{
    m_actions.clear();
}

QString EventCapture::name()
{
    return tr("Command Capture");
}

QString EventCapture::description()
{
    return tr("Capture Windows Commands as they happen and replay them.");
}

quint64 EventCapture::id()
{
    return DeviceId;
}

bool EventCapture::init(IZandor6* host)
{
    m_host = host;
    m_initialized = true;
    m_actions.clear();
    m_actions << QSharedPointer<IZandorAction>(new Nortavex::SendMessageAction(host));
    // The enumeration is the one list of mouse sub-types: each key is one action.
    const QMetaObject& meta = TargettedMouseActions::staticMetaObject;
    const QMetaEnum types = meta.enumerator(meta.indexOfEnumerator("TMAType"));
    for (int i = 0; i < types.keyCount(); ++i)
        m_actions << QSharedPointer<IZandorAction>(
            new TargettedMouseActions(TargettedMouseActions::TMAType(types.value(i)), host));
    return true;
}

bool EventCapture::initialized()
{
    return m_initialized;
}

bool EventCapture::matchEvent(quint64 deviceId, const QString& a, const QString& b)
{
    Q_UNUSED(deviceId)
    return a == b;
}

QList<QSharedPointer<IZandorAction>> EventCapture::actions()
{
    return m_actions;
}

void EventCapture::start() { }

void EventCapture::stop() { }

void EventCapture::deinit()
{
    m_actions.clear();
    m_initialized = false;
}

bool EventCapture::hasConfig()
{
    return false;
}

QWidget* EventCapture::config(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

void EventCapture::inbound(quint64 deviceId, quint64 msgId, QByteArray message)
{
    Q_UNUSED(deviceId)
    Q_UNUSED(msgId)
    Q_UNUSED(message)
}
