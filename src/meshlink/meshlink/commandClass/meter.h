#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Meter (0x32). Values are returned unscaled; the caller applies the precision.
    class Meter
    {
    public:
        static QByteArray get();
        static QByteArray getV2(quint8 scale);
        static QByteArray getV3(quint8 scale);
        static bool parseReport(const QByteArray& payload, quint8& type, quint8& precision, quint8& scale,
            quint8& size, qint32& value);
        static bool parseReportV2(const QByteArray& payload, quint8& rateType, quint8& type,
            quint8& precision, quint8& scale, quint8& size, qint32& value, quint16& deltaTime,
            qint32& previousValue);
        // As version 2, bit 7 of byte 2 adds 4 to the scale.
        static bool parseReportV3(const QByteArray& payload, quint8& rateType, quint8& type,
            quint8& precision, quint8& scale, quint8& size, qint32& value, quint16& deltaTime,
            qint32& previousValue);
        static QByteArray supportedGet();
        static bool parseSupportedReport(
            const QByteArray& payload, bool& resetAllowed, quint8& type, QList<quint8>& scales);
        static bool parseSupportedReportV3(
            const QByteArray& payload, bool& resetAllowed, quint8& type, QList<quint8>& scales);
        static QByteArray reset();

    private:
        static bool parseReportV23(const QByteArray& payload, bool v3, quint8& rateType, quint8& type,
            quint8& precision, quint8& scale, quint8& size, qint32& value, quint16& deltaTime,
            qint32& previousValue);
        static bool parseSupported(const QByteArray& payload, int scaleBits, bool& resetAllowed, quint8& type,
            QList<quint8>& scales);
    };

} // namespace CommandClass
} // namespace Meshlink
