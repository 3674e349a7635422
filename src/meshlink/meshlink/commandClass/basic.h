#pragma once

#include <QByteArray>

namespace Meshlink
{
namespace CommandClass
{

    // Basic (0x20).
    class Basic
    {
    public:
        static QByteArray set(quint8 value);
        static QByteArray get();
        // The controller answers a Basic Get with it.
        static QByteArray report(quint8 value);
        static bool parseReport(const QByteArray& payload, quint8& value);
    };

} // namespace CommandClass
} // namespace Meshlink
