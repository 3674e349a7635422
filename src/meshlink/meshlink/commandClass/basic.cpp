#include "meshlink/commandClass/basic.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

namespace Meshlink
{
namespace CommandClass
{

    QByteArray Basic::set(quint8 value)
    {
        QByteArray out = Codec::header(CommandClassId::Basic, 0x01);
        out.append(char(value));
        return out;
    }

    QByteArray Basic::get()
    {
        return Codec::header(CommandClassId::Basic, 0x02);
    }

    bool Basic::parseReport(const QByteArray& payload, quint8& value)
    {
        if (!Codec::matches(payload, CommandClassId::Basic, 0x03, 3))
            return false;
        value = Codec::byteAt(payload, 2);
        return true;
    }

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
