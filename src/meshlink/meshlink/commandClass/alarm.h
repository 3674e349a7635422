#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Alarm / Notification (0x71).
    class Alarm
    {
    public:
        static QByteArray get(quint8 type);
        static QByteArray getV2(quint8 type, quint8 notificationType);
        // The event byte is 0 when all notification types (0xFF) are asked for.
        static QByteArray getV3(quint8 type, quint8 notificationType, quint8 event);
        static bool parseReport(const QByteArray& payload, quint8& type, quint8& level);
        static bool parseReportV2(const QByteArray& payload, quint8& type, quint8& level, quint8& sourceNode,
            quint8& status, quint8& notificationType, quint8& event, QByteArray& parameters);
        // A status of 0xFE (nothing pending) is accepted from six bytes on.
        static bool parseReportV3(const QByteArray& payload, quint8& type, quint8& level, quint8& reserved,
            quint8& status, quint8& notificationType, quint8& event, QByteArray& parameters,
            quint8& sequence);
        static QByteArray set(quint8 type, quint8 status);
        static QByteArray supportedGet();
        static bool parseSupportedReport(const QByteArray& payload, bool& v1Alarm, QList<quint8>& types);
    };

} // namespace CommandClass
} // namespace Meshlink
