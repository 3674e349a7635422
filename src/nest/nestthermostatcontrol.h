#pragma once

#include "nestthermostat.h"
#include "shared/control.h"

namespace Nortavex
{
class Nest;
class Device;
} // namespace Nortavex

// A thermostat's control: "AMBIENT", "TARGET" or "HVACMODE". The last two turn value requests into
// writes; every value shown comes back from the event stream.
class NestThermostatControl : public Nortavex::Control
{
    Q_OBJECT
public:
    NestThermostatControl(
        QString nestId, Nortavex::Nest* nest, const Nortavex::Control& description, Nortavex::Device* parent);

    void loadInitialValues();
    virtual void setAndPropagateValue(QString value, QString sender);

public slots:
    void requestValueChange(QString value, QString sender) override;
    void ambientChanged(QString id, double temperature);
    void targetTemperatureChanged(QString id, double temperature);
    void hvacModeChanged(QString id, Nortavex::NestThermostat::HVACMode mode);
    void canHeatCoolChanged(QString id, bool mode);

private:
    QString m_nestId;
    Nortavex::Nest* m_nest; // the owning component's client
};
