#include "meshlink/commandClass/switchmultilevel.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray SwitchMultiLevel::set(quint8 level, quint8 duration)
    {
        QByteArray out = header(CommandClassId::SwitchMultilevel, 0x01);
        out.append(char(level));
        out.append(char(duration));
        return out;
    }

    QByteArray SwitchMultiLevel::get()
    {
        return header(CommandClassId::SwitchMultilevel, 0x02);
    }

    bool SwitchMultiLevel::parseReport(const QByteArray& payload, quint8& level)
    {
        if (!matches(payload, CommandClassId::SwitchMultilevel, 0x03, 3))
            return false;
        level = byteAt(payload, 2);
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
