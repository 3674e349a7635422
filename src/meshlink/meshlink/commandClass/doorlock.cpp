#include "meshlink/commandClass/doorlock.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

#include <QDebug>

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray DoorLock::operationSet(quint8 mode)
    {
        QByteArray out = header(CommandClassId::DoorLock, 0x01);
        out.append(char(mode));
        return out;
    }

    QByteArray DoorLock::operationGet()
    {
        return header(CommandClassId::DoorLock, 0x02);
    }

    bool DoorLock::parseOperationReport(const QByteArray& payload, quint8& mode, quint8& outsideHandles,
        quint8& insideHandles, quint8& doorCondition, quint8& timeoutMinutes, quint8& timeoutSeconds)
    {
        if (!matches(payload, CommandClassId::DoorLock, 0x03, 7))
            return false;
        mode = byteAt(payload, 2);
        outsideHandles = byteAt(payload, 3) >> 4;
        insideHandles = byteAt(payload, 3) & 0x0F;
        doorCondition = byteAt(payload, 4);
        timeoutMinutes = byteAt(payload, 5);
        timeoutSeconds = byteAt(payload, 6);
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
