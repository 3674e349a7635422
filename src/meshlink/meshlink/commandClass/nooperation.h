#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // No Operation (0x00): the class id alone.
    class NoOperation
    {
    public:
        static QByteArray nop();
    };

} // namespace CommandClass
} // namespace Meshlink
