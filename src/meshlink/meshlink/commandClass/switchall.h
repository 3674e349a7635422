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
        static QByteArray on();
        static QByteArray off();
    };

} // namespace CommandClass
} // namespace Meshlink
