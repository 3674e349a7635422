#include "meshlink/commandClass/battery.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray Battery::get()
    {
        return header(CommandClassId::Battery, 0x02);
    }

    bool Battery::parseReport(const QByteArray& payload, quint8& level)
    {
        if (!matches(payload, CommandClassId::Battery, 0x03, 3))
            return false;
        level = byteAt(payload, 2);
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
