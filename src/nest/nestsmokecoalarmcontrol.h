#pragma once

#include "shared/control.h"

namespace Nortavex
{
class Nest;
class Device;
} // namespace Nortavex

// A smoke/CO alarm's control: "COALARMSTATE", "SMOKEALARMSTATE" or "BATTERYHEALTH". Read-only
// towards the service: value requests keep the base behaviour and send nothing.
class NestSmokeCoAlarmControl : public Nortavex::Control
{
    Q_OBJECT
public:
    NestSmokeCoAlarmControl(
        QString nestId, Nortavex::Nest* nest, const Nortavex::Control& description, Nortavex::Device* parent);

    void loadInitialValues();
    virtual void setAndPropagateValue(QString value, QString sender);

public slots:
    void coAlarmStateChanged(QString id, QString state);
    void smokeAlarmStateChanged(QString id, QString state);
    void batteryHealthChanged(QString id, QString state);

private:
    QString m_nestId;
    Nortavex::Nest* m_nest; // the owning component's client
};
