#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Configuration (0x70). Values travel big-endian in 1, 2 or 4 bytes.
    class Configuration
    {
    public:
        // Any other size sends the four header bytes without a value.
        static QByteArray set(quint8 parameter, qint32 value, quint8 size, bool useDefault);
        static QByteArray get(quint8 parameter);
        static bool parseReport(const QByteArray& payload, quint8& parameter, qint32& value);
    };

} // namespace CommandClass
} // namespace Meshlink
