#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Battery (0x80).
    class Battery
    {
    public:
        static QByteArray get();
        static bool parseReport(const QByteArray& payload, quint8& level);
    };

} // namespace CommandClass
} // namespace Meshlink
