#include "meshlink/commandClass/switchbinary.h"

#include "meshlink/commandClass/codechelpers.h"

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray SwitchBinary::set(quint8 value)
    {
        QByteArray out = header(0x25, 0x01);
        out.append(char(value));
        return out;
    }

    QByteArray SwitchBinary::get()
    {
        return header(0x25, 0x02);
    }

    bool SwitchBinary::parseReport(const QByteArray& payload, quint8& value)
    {
        if (!matches(payload, 0x25, 0x03, 3))
            return false;
        value = byteAt(payload, 2);
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
