#include "meshlink/commandClass/basic.h"

namespace Meshlink
{
namespace CommandClass
{

    QByteArray Basic::report(quint8 value)
    {
        QByteArray out;
        out.append(char(0x20));
        out.append(char(0x03));
        out.append(char(value));
        return out;
    }

} // namespace CommandClass
} // namespace Meshlink
