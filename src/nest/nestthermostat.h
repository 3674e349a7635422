#pragma once

#include "nestobject.h"

namespace Nortavex
{

class NestThermostat : public NestObject
{
    Q_OBJECT
public:
    enum HVACMode { Off = 0, Cool = 1, Heat = 2, HeatCool = 3 };
    Q_ENUM(HVACMode)
    enum TempUnits { Celsius = 0, Fahrenheit = 1 };
    Q_ENUM(TempUnits)

    NestThermostat(const QString& id, QObject* parent);

    void update(QJsonObject data) override;
    void connectSignals() override;

    HVACMode hvacMode() const { return m_hvacMode; }
    TempUnits tempUnits() const { return m_tempUnits; }
    double ambient() const { return m_ambient; }
    double targetTemperature() const { return m_targetTemperature; }
    bool canCool() const { return m_canCool; }
    bool canHeat() const { return m_canHeat; }
    // The modes this thermostat offers, as the display list of a list control.
    QString hvacModeValues() const;

    static QString hvacModeToString(HVACMode mode);
    static HVACMode hvacModeFromString(const QString& text);

signals:
    void ambientChanged(QString id, double temperature);
    void hvacModeChanged(QString id, Nortavex::NestThermostat::HVACMode mode);
    void targetTemperatureChanged(QString id, double temperature);
    void tempUnitsChanged(QString id, Nortavex::NestThermostat::TempUnits unit);
    void canCoolChanged(QString id, bool canCool);
    void canHeatChanged(QString id, bool canHeat);

private:
    HVACMode m_hvacMode = Off;
    TempUnits m_tempUnits = Fahrenheit;
    double m_ambient = 0;
    double m_targetTemperature = 0;
    bool m_canCool = false;
    bool m_canHeat = false;
};

} // namespace Nortavex
