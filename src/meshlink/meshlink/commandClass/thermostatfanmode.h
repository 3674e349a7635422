#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Thermostat Fan Mode (0x44).
    class ThermostatFanMode
    {
    public:
        static QByteArray set(bool off, quint8 mode);
        static QByteArray set(quint8 mode);
        static QByteArray get();
        static bool parseReport(const QByteArray& payload, bool& off, quint8& mode);
        static bool parseReport(const QByteArray& payload, quint8& mode);
        static QByteArray supportedGet();
        // Clears the list; bit n overall adds mode n.
        static bool parseSupportedReport(const QByteArray& payload, QList<quint8>& modes);
    };

} // namespace CommandClass
} // namespace Meshlink
