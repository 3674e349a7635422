#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Binary Switch (0x25).
    class SwitchBinary
    {
    public:
        static QByteArray set(quint8 value);
        static QByteArray get();
        static bool parseReport(const QByteArray& payload, quint8& value);
    };

} // namespace CommandClass
} // namespace Meshlink
