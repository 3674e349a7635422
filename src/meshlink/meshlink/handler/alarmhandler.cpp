#include "meshlink/handler/alarmhandler.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/alarm.h"
#include "meshlink/commandclasses.h"
#include "meshlink/node.h"

#include <QDebug>
#include <QPointer>

namespace Meshlink
{

namespace
{
    const int maxRecent = 50;
    const qint64 duplicateWindowMs = 5000;

    QList<quint8> toList(const QByteArray& bytes)
    {
        QList<quint8> out;
        for (char c : bytes)
            out << quint8(c);
        return out;
    }
}

AlarmHandler::AlarmHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
{
}

QString AlarmHandler::name() const
{
    return tr("Alarm Handler");
}

QString AlarmHandler::typeName(quint8 type)
{
    switch (type) {
    case 1:
        return tr("Smoke Alarm");
    case 2:
        return tr("CO Alarm");
    case 3:
        return tr("CO2 Alarm");
    case 4:
        return tr("Heat Alarm");
    case 5:
        return tr("Water Alarm");
    case 6:
        return tr("Access Control");
    case 7:
        return tr("Home Security");
    case 8:
        return tr("Power Management");
    case 9:
        return tr("System");
    case 10:
        return tr("Emergency Alarm");
    case 11:
        return tr("Clock");
    default:
        return tr("Unknown Alarm %1").arg(type);
    }
}

QString AlarmHandler::eventName(quint8 type, quint8 event)
{
    switch (type) {
    case 1:
        if (event == 1 || event == 2)
            return tr("Smoke");
        if (event == 3)
            return tr("Smoke Alarm Test");
        break;
    case 2:
        if (event == 1 || event == 2)
            return tr("Carbon monoxide");
        break;
    case 3:
        if (event == 1 || event == 2)
            return tr("Carbon dioxide");
        break;
    case 4:
        if (event == 1 || event == 2)
            return tr("Overheat");
        if (event == 3 || event == 4)
            return tr("Rapid temperature rise");
        if (event == 5 || event == 6)
            return tr("Under heat");
        break;
    case 5:
        if (event == 1 || event == 2)
            return tr("Water Leak");
        if (event == 3 || event == 4)
            return tr("Water Level dropped");
        break;
    case 6:
        switch (event) {
        case 1:
            return tr("Manual Lock");
        case 2:
            return tr("Manual Unlock");
        case 3:
            return tr("RF Locked");
        case 4:
            return tr("RF Unlocked");
        case 5:
            return tr("Keypad lock");
        case 6:
            return tr("Keypad unlock");
        case 7:
            return tr("Manual not fully locked");
        case 8:
            return tr("RF not fully locked");
        case 9:
            return tr("Auto lock");
        case 10:
            return tr("Auto lock not fully completed");
        case 11:
            return tr("Lock jammed");
        case 12:
            return tr("All user codes deleted");
        case 13:
            return tr("Single user code deleted");
        case 14:
            return tr("New user code added");
        case 15:
            return tr("New user code not added due to duplicate code");
        case 16:
            return tr("Keypad temporary disabled");
        case 17:
            return tr("Keypad busy");
        case 18:
            return tr("New program code entered.");
        case 19:
            return tr("Manually enter user acccess code exceeds code limit");
        case 20:
            return tr("Unlock by RF with invalid user code.");
        case 21:
            return tr("Locked by RF with invalid user code.");
        case 22:
            return tr("Window / door is open");
        case 23:
            return tr("Window / door is closed");
        default:
            break;
        }
        break;
    case 7:
        if (event == 1 || event == 2)
            return tr("Intrusion");
        if (event == 3)
            return tr("Tampering");
        if (event == 4)
            return tr("Tampering invalid code");
        if (event == 5 || event == 6)
            return tr("Glass Breakage");
        if (event == 7)
            return tr("Motion Detection");
        break;
    case 8:
        switch (event) {
        case 1:
            return tr("Power has been applied");
        case 2:
            return tr("AC mains disconnected");
        case 3:
            return tr("AC mains re-connected");
        case 4:
            return tr("Surge");
        case 5:
            return tr("Voltage Drop/Drift");
        case 6:
            return tr("Over-current");
        case 7:
            return tr("Over-voltage");
        case 8:
            return tr("Over-load");
        case 9:
            return tr("Load error");
        case 10:
            return tr("Replace battery soon");
        case 11:
            return tr("Replace battery now");
        default:
            break;
        }
        break;
    case 9:
        if (event == 1)
            return tr("System hardware failure");
        if (event == 2)
            return tr("System software failure");
        if (event == 3 || event == 4)
            return tr("System software failure with OEM proprietary failure code");
        break;
    case 10:
        if (event == 1)
            return tr("Contact Police");
        if (event == 2)
            return tr("Contact Fire Service");
        if (event == 3)
            return tr("Contact Medical Service");
        break;
    case 11:
        if (event == 1)
            return tr("Wake Up Alert");
        if (event == 2)
            return tr("Timer Ended");
        break;
    default:
        break;
    }
    return tr("Unknown Event %1 / %2").arg(type).arg(event);
}

void AlarmHandler::start()
{
    ICommandClassHandler::start();
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    // A version not learnt yet (-1) reads as 65535.
    m_version = quint16(n->commandClassVersion(commandClassId()));
    if (m_version >= 2)
        getSupported();
}

void AlarmHandler::onPoll() { }

void AlarmHandler::getSupported()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QPointer<AlarmHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::Alarm::supportedGet(), CommandClassId::Alarm, 0x08,
        [self](bool ok, const QByteArray& reply) {
            if (!self)
                return;
            self->setNodeStatus(ok);
            if (!ok)
                return;
            bool v1Alarm = false;
            QList<quint8> types;
            if (!CommandClass::Alarm::parseSupportedReport(reply, v1Alarm, types))
                return;
            for (quint8 type : qAsConst(types))
                self->getAlarm(type, 0);
        },
        5, -1);
}

void AlarmHandler::getAlarm(quint8 type, quint8 event)
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    const QByteArray payload = m_version == 2 ? CommandClass::Alarm::getV2(0x00, type)
                                              : CommandClass::Alarm::getV3(0x00, type, event);
    // The report reaches the handler through onCommand like any other.
    queueCommandEx(n->nodeId(), n->endPointId(), payload, CommandClassId::Alarm, 0x05, nullptr, 5, -1);
}

void AlarmHandler::activate(quint8 type)
{
    activateInternal(type, 0xFF);
}

void AlarmHandler::deactivate(quint8 type)
{
    activateInternal(type, 0x00);
}

void AlarmHandler::activateInternal(quint8 type, quint8 status)
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    queueCommand(n->nodeId(), n->endPointId(), CommandClass::Alarm::set(type, status), true,
        [](bool ok) { qCDebug(lcMeshlink).noquote() << QStringLiteral("AlarmHandler::activate / ") << ok; });
}

bool AlarmHandler::onCommand(CommandPtr command)
{
    setNodeStatus(true);
    if (!command)
        return false;
    const QByteArray payload = command->data();
    quint8 alarmType = 0;
    quint8 alarmLevel = 0;
    if (m_version == 1) {
        if (!CommandClass::Alarm::parseReport(payload, alarmType, alarmLevel))
            return false;
        emitNotification(alarmType, alarmLevel, 0, 0, 0, 0, QList<quint8>(), 0);
        return true;
    }
    quint8 zensorId = 0;
    quint8 status = 0;
    quint8 type = 0;
    quint8 event = 0;
    QByteArray parameters;
    if (m_version == 2) {
        if (!CommandClass::Alarm::parseReportV2(
                payload, alarmType, alarmLevel, zensorId, status, type, event, parameters))
            return false;
        emitNotification(alarmType, alarmLevel, zensorId, status, type, event, toList(parameters), 0);
        return true;
    }
    // Version 3 and every later or unknown version share the layout with the sequence number:
    // later versions only add notification types and events.
    quint8 sequence = 0;
    if (!CommandClass::Alarm::parseReportV3(
            payload, alarmType, alarmLevel, zensorId, status, type, event, parameters, sequence))
        return false;
    emitNotification(alarmType, alarmLevel, zensorId, status, type, event, toList(parameters), sequence);
    return true;
}

void AlarmHandler::emitNotification(quint8 alarmType, quint8 alarmLevel, quint8 zensorId,
    quint8 zwAlarmStatus, quint8 zwAlarmType, quint8 zwAlarmEvent, const QList<quint8>& eventParameters,
    quint8 sequenceId)
{
    const QDateTime now = currentTime();
    // Devices repeat a notification over several routes; only a repeat of the very same
    // notification is dropped, so distinct events in quick succession all get through.
    for (const QSharedPointer<AlarmRecord>& r : qAsConst(m_recentAlarms)) {
        if (r->time.msecsTo(now) >= duplicateWindowMs)
            continue;
        if (r->alarmType == alarmType && r->alarmLevel == alarmLevel && r->zensorId == zensorId
            && r->zwAlarmStatus == zwAlarmStatus && r->zwAlarmType == zwAlarmType
            && r->zwAlarmEvent == zwAlarmEvent && r->eventParameters == eventParameters
            && r->sequenceId == sequenceId) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("AlarmHandler::emitNotification / duplicate alarm event.");
            return;
        }
    }
    QSharedPointer<AlarmRecord> record(new AlarmRecord);
    record->alarmType = alarmType;
    record->alarmLevel = alarmLevel;
    record->zensorId = zensorId;
    record->zwAlarmStatus = zwAlarmStatus;
    record->zwAlarmType = zwAlarmType;
    record->zwAlarmEvent = zwAlarmEvent;
    record->eventParameters = eventParameters;
    record->sequenceId = sequenceId;
    record->time = now;
    m_recentAlarms.append(record);
    while (m_recentAlarms.size() > maxRecent)
        m_recentAlarms.removeFirst();
    emit recentAlarmsChanged();
    emit notification(alarmType, alarmLevel, zensorId, zwAlarmStatus, zwAlarmType, zwAlarmEvent,
        eventParameters, sequenceId);
}

void AlarmHandler::setNodeStatus(bool responding)
{
    if (const QSharedPointer<Node> n = node())
        n->setStatus(responding ? Node::Responding : Node::NotResponding);
}

} // namespace Meshlink
