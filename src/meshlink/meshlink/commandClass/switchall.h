#pragma once

#include <QByteArray>

namespace Meshlink
{
namespace CommandClass
{

    // Switch All (0x27).
    class SwitchAll
    {
    public:
        static QByteArray set(quint8 mode);
        static QByteArray get();
        static bool parseReport(const QByteArray& payload, quint8& mode);
        static QByteArray on();
        static QByteArray off();
    };

} // namespace CommandClass
} // namespace Meshlink
