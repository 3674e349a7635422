#include "meshlink/commandClass/multichannel.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

#include <QDebug>

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray MultiChannel::endPointGet()
    {
        return header(CommandClassId::MultiChannel, 0x07);
    }

    bool MultiChannel::parseEndPointReport(
        const QByteArray& payload, bool& dynamic, bool& identical, quint8& count)
    {
        if (!matches(payload, CommandClassId::MultiChannel, 0x08, 4))
            return false;
        dynamic = (byteAt(payload, 2) & 0x80) != 0;
        identical = (byteAt(payload, 2) & 0x40) != 0;
        count = byteAt(payload, 3) & 0x7F;
        return true;
    }

    QByteArray MultiChannel::capabilityGet(quint8 endPoint)
    {
        QByteArray out = header(CommandClassId::MultiChannel, 0x09);
        out.append(char(endPoint & 0x7F));
        return out;
    }

    bool MultiChannel::parseCapabilityReport(const QByteArray& payload, bool& dynamic, quint8& endPoint,
        quint8& generic, quint8& specific, QList<quint16>& classes)
    {
        if (!matches(payload, CommandClassId::MultiChannel, 0x0A, 5))
            return false;
        dynamic = (byteAt(payload, 2) & 0x80) != 0;
        endPoint = byteAt(payload, 2) & 0x7F;
        generic = byteAt(payload, 3);
        specific = byteAt(payload, 4);
        for (int i = 5; i < payload.size(); ++i)
            classes.append(quint16(byteAt(payload, i)));
        return true;
    }

    QByteArray MultiChannel::encapsulate(quint8 source, bool bitAddress, quint8 destination, QByteArray inner)
    {
        QByteArray out = header(CommandClassId::MultiChannel, 0x0D);
        out.append(char(source & 0x7F));
        out.append(char((bitAddress ? 0x80 : 0x00) | (destination & 0x7F)));
        out.append(inner);
        return out;
    }

    bool MultiChannel::parseEncapsulation(
        const QByteArray& payload, quint8& source, bool& bitAddress, quint8& destination, QByteArray& inner)
    {
        if (!matches(payload, CommandClassId::MultiChannel, 0x0D, 4))
            return false;
        source = byteAt(payload, 2) & 0x7F;
        bitAddress = (byteAt(payload, 3) & 0x80) != 0;
        destination = byteAt(payload, 3) & 0x7F;
        inner = payload.mid(4);
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
