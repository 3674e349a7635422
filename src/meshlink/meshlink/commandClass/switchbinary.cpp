#include "meshlink/commandClass/switchbinary.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray SwitchBinary::set(quint8 value)
    {
        QByteArray out = header(CommandClassId::SwitchBinary, 0x01);
        out.append(char(value));
        return out;
    }

    QByteArray SwitchBinary::get()
    {
        return header(CommandClassId::SwitchBinary, 0x02);
    }

    bool SwitchBinary::parseReport(const QByteArray& payload, quint8& value)
    {
        if (!matches(payload, CommandClassId::SwitchBinary, 0x03, 3))
            return false;
        value = byteAt(payload, 2);
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
