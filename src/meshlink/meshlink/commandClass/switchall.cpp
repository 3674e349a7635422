#include "meshlink/commandClass/switchall.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

namespace Meshlink
{
namespace CommandClass
{

    QByteArray SwitchAll::set(quint8 mode)
    {
        QByteArray out = Codec::header(CommandClassId::SwitchAll, 0x01);
        out.append(char(mode));
        return out;
    }

    QByteArray SwitchAll::get()
    {
        return Codec::header(CommandClassId::SwitchAll, 0x02);
    }

    bool SwitchAll::parseReport(const QByteArray& payload, quint8& mode)
    {
        if (!Codec::matches(payload, CommandClassId::SwitchAll, 0x03, 3))
            return false;
        mode = Codec::byteAt(payload, 2);
        return true;
    }

    QByteArray SwitchAll::on()
    {
        return QByteArray::fromRawData("\x27\x04", 2);
    }

    QByteArray SwitchAll::off()
    {
        return QByteArray::fromRawData("\x27\x05", 2);
    }

} // namespace CommandClass
} // namespace Meshlink
