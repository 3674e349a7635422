#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Thermostat Setpoint (0x43). Set sends hundredths (precision 2, size 4), truncated toward zero.
    class ThermostatSetpoint
    {
    public:
        static QByteArray set(quint8 type, double value, bool fahrenheit);
        static QByteArray get(quint8 type);
        static bool parseReport(const QByteArray& payload, quint8& type, double& value, bool& fahrenheit);
        static QByteArray supportedGet();
        // Clears the list; bit 0 is skipped, bits 1 and 2 add types 1 and 2, bit n >= 3 adds n + 4.
        static bool parseSupportedReport(const QByteArray& payload, QList<quint8>& types);
    };

} // namespace CommandClass
} // namespace Meshlink
