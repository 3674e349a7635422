#pragma once

#include "meshlink/handler/icommandclasshandler.h"

#include <QList>
#include <QMap>

namespace Meshlink
{

// Reads and writes the setpoints of a thermostat. Values are kept in degrees Celsius and handed
// out in the unit the user chose (Fahrenheit unless readoutInCelcius is set).
class ThermostatSetpointHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    explicit ThermostatSetpointHandler(QWeakPointer<Node> node);

    const QList<quint8>& supportedSetpoints() const { return m_supported; }
    // Same list under the name the mode handlers use, so one mirror template serves all three.
    QList<quint8> supportedModes() const { return m_supported; }
    bool readoutInCelcius() const { return m_readoutInCelcius; }
    void setReadoutInCelcius(bool celsius);
    double setpoint(quint8 type);

    static QString setpointTypeName(quint8 type);

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    QString name() const override;
    quint16 commandClassId() const override { return 0x43; }

public slots:
    void onPoll() override;
    void setSetpoint(uchar setpointType, double temperature);

signals:
    void setpointChanged(uchar setpointType, double temperature);
    void supportedSetpointsChanged();
    void unitsChanged();

private:
    void getSupported();
    void getSetpoint(quint8 type);
    void getSetpoints();
    void setSetpointInternal(quint8 type, double celsius, bool send);
    bool handleReport(const QByteArray& payload);
    void saveSettings();
    double shown(double celsius) const;

    bool m_readoutInCelcius = false;
    QList<quint8> m_supported;
    QMap<quint8, double> m_values;
};

} // namespace Meshlink
