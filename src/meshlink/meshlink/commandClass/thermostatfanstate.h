#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Thermostat Fan State (0x45).
    class ThermostatFanState
    {
    public:
        static QByteArray get();
        static bool parseReport(const QByteArray& payload, quint8& state);
    };

} // namespace CommandClass
} // namespace Meshlink
