#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Thermostat Operating State (0x42).
    class ThermostatOperatingState
    {
    public:
        static QByteArray get();
        static bool parseReport(const QByteArray& payload, quint8& state);
    };

} // namespace CommandClass
} // namespace Meshlink
