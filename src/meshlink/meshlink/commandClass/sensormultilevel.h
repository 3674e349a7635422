#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Multilevel Sensor (0x31). Values are returned unscaled; the caller applies the precision.
    class SensorMultiLevel
    {
    public:
        static QByteArray supportedGet();
        // Bit n overall of the mask adds type n + 1.
        static bool parseSupportedReport(const QByteArray& payload, QList<quint8>& types);
        static QByteArray supportedScaleGet(quint8 type);
        static QByteArray get();
        static QByteArray get(quint8 type, quint8 scale);
        static bool parseReport(
            const QByteArray& payload, quint8& type, quint8& precision, quint8& scale, qint32& value);
        static bool parseSupportedScaleReport(const QByteArray& payload, quint8& type, QList<quint8>& scales);
    };

} // namespace CommandClass
} // namespace Meshlink
