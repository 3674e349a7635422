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
        static QByteArray report(quint8 value);
    };

} // namespace CommandClass
} // namespace Meshlink
