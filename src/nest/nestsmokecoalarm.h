#pragma once

#include "nestobject.h"

namespace Nortavex
{

class NestSmokeCoAlarm : public NestObject
{
    Q_OBJECT
public:
    NestSmokeCoAlarm(const QString& id, QObject* parent);

    void update(QJsonObject data) override;
    void connectSignals() override;

    QString batteryHealth() const { return m_batteryHealth; }
    QString coAlarmState() const { return m_coAlarmState; }
    QString smokeAlarmState() const { return m_smokeAlarmState; }

signals:
    void batteryHealthChanged(QString id, QString state);
    void coAlarmStateChanged(QString id, QString state);
    void smokeAlarmStateChanged(QString id, QString state);

private:
    QString m_batteryHealth;
    QString m_coAlarmState;
    QString m_smokeAlarmState;
};

} // namespace Nortavex
