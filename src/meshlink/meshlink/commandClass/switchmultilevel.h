#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Multilevel Switch (0x26).
    class SwitchMultiLevel
    {
    public:
        static QByteArray set(quint8 level, quint8 duration);
        static QByteArray get();
        static bool parseReport(const QByteArray& payload, quint8& level);
    };

} // namespace CommandClass
} // namespace Meshlink
