#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Thermostat Setback (0x47).
    class ThermostatSetback
    {
    public:
        static QByteArray set(quint8 type, quint8 state);
        static QByteArray get();
        static bool parseReport(const QByteArray& payload, quint8& type, quint8& state);
    };

} // namespace CommandClass
} // namespace Meshlink
