#include "meshlink/commandClass/sensorbinary.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray SensorBinary::supportedGet()
    {
        return header(CommandClassId::SensorBinary, 0x01);
    }

    QByteArray SensorBinary::get()
    {
        return header(CommandClassId::SensorBinary, 0x02);
    }

    QByteArray SensorBinary::get(quint8 type)
    {
        QByteArray out = header(CommandClassId::SensorBinary, 0x02);
        out.append(char(type));
        return out;
    }

    bool SensorBinary::parseReport(const QByteArray& payload, quint8& value)
    {
        if (!matches(payload, CommandClassId::SensorBinary, 0x03, 3))
            return false;
        value = byteAt(payload, 2);
        return true;
    }

    bool SensorBinary::parseReport(const QByteArray& payload, quint8& value, quint8& type)
    {
        if (!matches(payload, CommandClassId::SensorBinary, 0x03, 4))
            return false;
        value = byteAt(payload, 2);
        type = byteAt(payload, 3);
        return true;
    }

    bool SensorBinary::parseSupportedReport(const QByteArray& payload, QList<quint8>& types)
    {
        if (!matches(payload, CommandClassId::SensorBinary, 0x04, 3))
            return false;
        forEachBit(payload, 2, payload.size(), [&types](int n) { types.append(quint8(n)); });
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
