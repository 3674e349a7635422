#include "nodeminder.h"

#include "meshlinkplugindevice.h"

#include "meshlink/handler/alarmhandler.h"

NodeMinder::NodeMinder(Meshlink::NodePtr node, QObject* parent)
    : QObject(parent)
    , m_node(node)
{
    for (quint16 id : node->commandClasses()) {
        if (const auto handler = node->handler(id))
            handlerAdded(handler);
    }
    connect(node.data(), &Meshlink::Node::handlerAdded, this, &NodeMinder::handlerAdded);
}

void NodeMinder::handlerAdded(Meshlink::ICommandClassHandlerPtr handler)
{
    if (!handler || handler->commandClassId() != 0x71)
        return;
    const auto current = m_hooked.toStrongRef();
    if (current == handler)
        return;
    auto alarm = qSharedPointerDynamicCast<Meshlink::AlarmHandler>(handler);
    if (!alarm)
        return;
    if (current)
        disconnect(current.data(), nullptr, this, nullptr);
    m_hooked = handler;
    connect(alarm.data(), &Meshlink::AlarmHandler::notification, this, &NodeMinder::alarmNotification);
}

QString NodeMinder::eventText(quint8 nodeId, quint8 alarmType, quint8 alarmLevel)
{
    const QString node = QString::number(nodeId);
    const QString level = QString::number(alarmLevel);
    switch (alarmType) {
    case 0x09:
        return QStringLiteral("Deadbolt Jammed %1").arg(node);
    case 0x12:
        return QStringLiteral("Keypad Lock %1 %2").arg(node, level);
    case 0x13:
        return QStringLiteral("Keypad Unlock %1 %2").arg(node, level);
    case 0x15:
        return QStringLiteral("Manual Lock %1").arg(node);
    case 0x16:
        return QStringLiteral("Manual Unlock %1").arg(node);
    case 0x18:
        return QStringLiteral("RF Operate Lock %1").arg(node);
    case 0x19:
        return QStringLiteral("RF Operate Unlock %1").arg(node);
    case 0x1B:
        return QStringLiteral("Auto Lock Operate Locked %1").arg(node);
    case 0x21:
        return QStringLiteral("User Deleted %1 %2").arg(node, level);
    case 0x70:
        return alarmLevel == 0 ? QStringLiteral("Master Code Changed %1").arg(node)
                               : QStringLiteral("User code added %1").arg(node);
    case 0xA1:
        return QStringLiteral("Tamper Alarm %1 %2").arg(node, level);
    case 0xA7:
    case 0xA8:
    case 0xA9:
        return QStringLiteral("Low Battery Alarm %1").arg(node);
    default:
        return QString();
    }
}

void NodeMinder::alarmNotification(uchar alarmType, uchar alarmLevel, uchar zensorId, uchar zwAlarmStatus,
    uchar zwAlarmType, uchar zwAlarmEvent, QList<quint8> eventParameters, uchar sequenceId)
{
    Q_UNUSED(zensorId)
    Q_UNUSED(zwAlarmStatus)
    Q_UNUSED(zwAlarmType)
    Q_UNUSED(zwAlarmEvent)
    Q_UNUSED(eventParameters)
    Q_UNUSED(sequenceId)
    const auto node = m_node.toStrongRef();
    if (!node)
        return;
    const quint16 maker = node->manufacturerId();
    if (!(maker == 0x0129 || (maker == 0x0109 && node->productType() < 5)))
        return;
    const QString text = eventText(node->nodeId(), alarmType, alarmLevel);
    if (!text.isEmpty())
        emit sendEvent(text, int(MeshlinkPluginDevice::DeviceId), QStringList(), 0);
}
