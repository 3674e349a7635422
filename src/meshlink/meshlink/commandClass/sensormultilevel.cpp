#include "meshlink/commandClass/sensormultilevel.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray SensorMultiLevel::supportedGet()
    {
        return header(CommandClassId::SensorMultilevel, 0x01);
    }

    bool SensorMultiLevel::parseSupportedReport(const QByteArray& payload, QList<quint8>& types)
    {
        if (!matches(payload, CommandClassId::SensorMultilevel, 0x02, 2))
            return false;
        forEachBit(payload, 2, payload.size(), [&types](int n) { types.append(quint8(n + 1)); });
        return true;
    }

    QByteArray SensorMultiLevel::supportedScaleGet(quint8 type)
    {
        QByteArray out = header(CommandClassId::SensorMultilevel, 0x03);
        out.append(char(type));
        return out;
    }

    QByteArray SensorMultiLevel::get()
    {
        return header(CommandClassId::SensorMultilevel, 0x04);
    }

    QByteArray SensorMultiLevel::get(quint8 type, quint8 scale)
    {
        QByteArray out = header(CommandClassId::SensorMultilevel, 0x04);
        out.append(char(type));
        out.append(char((scale & 0x03) << 3));
        return out;
    }

    bool SensorMultiLevel::parseReport(
        const QByteArray& payload, quint8& type, quint8& precision, quint8& scale, qint32& value)
    {
        if (!matches(payload, CommandClassId::SensorMultilevel, 0x05, 4))
            return false;
        const quint8 level = byteAt(payload, 3);
        const int size = level & 0x07;
        if (!validSize(size) || payload.size() < 4 + size)
            return false;
        type = byteAt(payload, 2);
        precision = quint8(level >> 5);
        scale = quint8((level >> 3) & 0x03);
        value = readSigned(payload, 4, size);
        return true;
    }

    bool SensorMultiLevel::parseSupportedScaleReport(
        const QByteArray& payload, quint8& type, QList<quint8>& scales)
    {
        if (!matches(payload, CommandClassId::SensorMultilevel, 0x06, 4))
            return false;
        type = byteAt(payload, 2);
        const quint8 mask = byteAt(payload, 3);
        for (int s = 0; s < 4; ++s) {
            if (mask & (1 << s))
                scales.append(quint8(s));
        }
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
