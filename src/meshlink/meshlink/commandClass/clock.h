#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Clock (0x81): weekday in bits 7-5 and hour in bits 4-0 of one byte, then the minute.
    class Clock
    {
    public:
        static QByteArray report(quint8 weekday, quint8 hour, quint8 minute);
        // Checks only the length and the time fields; the caller checks the header.
        static bool parseTime(const QByteArray& payload, quint8& weekday, quint8& hour, quint8& minute);
    };

} // namespace CommandClass
} // namespace Meshlink
