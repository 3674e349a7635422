#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Binary Sensor (0x30).
    class SensorBinary
    {
    public:
        static QByteArray supportedGet();
        static QByteArray get();
        static QByteArray get(quint8 type);
        static bool parseReport(const QByteArray& payload, quint8& value);
        static bool parseReport(const QByteArray& payload, quint8& value, quint8& type);
        // Bit j of mask byte k is type 8k + j.
        static bool parseSupportedReport(const QByteArray& payload, QList<quint8>& types);
    };

} // namespace CommandClass
} // namespace Meshlink
