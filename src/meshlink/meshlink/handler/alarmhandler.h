#pragma once

#include "meshlink/handler/icommandclasshandler.h"

#include <QDateTime>
#include <QList>
#include <QSharedPointer>

namespace Meshlink
{

// One received alarm or notification, in the uniform eight-value form.
struct AlarmRecord {
    quint8 alarmType = 0;
    quint8 alarmLevel = 0;
    quint8 zensorId = 0;
    quint8 zwAlarmStatus = 0;
    quint8 zwAlarmType = 0;
    quint8 zwAlarmEvent = 0;
    QList<quint8> eventParameters;
    quint8 sequenceId = 0;
    QDateTime time;
};

typedef QSharedPointer<AlarmRecord> AlarmRecordPtr;

// Turns the alarm and notification reports of a device into uniform notifications, drops
// repeats and keeps the most recent ones.
class AlarmHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    explicit AlarmHandler(QWeakPointer<Node> node);

    const QList<QSharedPointer<AlarmRecord>>& recentAlarms() const { return m_recentAlarms; }
    void activate(quint8 type);
    void deactivate(quint8 type);

    static QString typeName(quint8 type);
    static QString eventName(quint8 type, quint8 event);

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    bool canPoll() const override { return false; }
    QString name() const override;
    quint16 commandClassId() const override { return 0x71; }

public slots:
    void onPoll() override;

signals:
    void recentAlarmsChanged();
    void notification(uchar alarmType, uchar alarmLevel, uchar zensorId, uchar zwAlarmStatus,
        uchar zwAlarmType, uchar zwAlarmEvent, QList<quint8> eventParameters, uchar sequenceId);

protected:
    // The clock of the duplicate filter; a test may replace it.
    virtual QDateTime currentTime() const { return QDateTime::currentDateTime(); }

private:
    void getSupported();
    void getAlarm(quint8 type, quint8 event);
    void activateInternal(quint8 type, quint8 status);
    void emitNotification(quint8 alarmType, quint8 alarmLevel, quint8 zensorId, quint8 zwAlarmStatus,
        quint8 zwAlarmType, quint8 zwAlarmEvent, const QList<quint8>& eventParameters, quint8 sequenceId);
    void setNodeStatus(bool responding);

    int m_version = 0;
    QList<QSharedPointer<AlarmRecord>> m_recentAlarms;
};

} // namespace Meshlink
