#include "meshlink/commandClass/meter.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

#include <QDebug>

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray Meter::get()
    {
        return header(CommandClassId::Meter, 0x01);
    }

    QByteArray Meter::getV2(quint8 scale)
    {
        QByteArray out = header(CommandClassId::Meter, 0x01);
        out.append(char((scale & 0x03) << 3));
        return out;
    }

    QByteArray Meter::getV3(quint8 scale)
    {
        QByteArray out = header(CommandClassId::Meter, 0x01);
        out.append(char((scale & 0x07) << 3));
        return out;
    }

    bool Meter::parseReport(const QByteArray& payload, quint8& type, quint8& precision, quint8& scale,
        quint8& size, qint32& value)
    {
        if (!matches(payload, CommandClassId::Meter, 0x02, 5))
            return false;
        const quint8 level = byteAt(payload, 3);
        const int bytes = level & 0x07;
        if (!validSize(bytes) || payload.size() < 4 + bytes)
            return false;
        type = byteAt(payload, 2) & 0x1F;
        precision = quint8(level >> 5);
        scale = quint8((level >> 3) & 0x03);
        size = quint8(bytes);
        value = readSigned(payload, 4, bytes);
        return true;
    }

    bool Meter::parseReportV23(const QByteArray& payload, bool v3, quint8& rateType, quint8& type,
        quint8& precision, quint8& scale, quint8& size, qint32& value, quint16& deltaTime,
        qint32& previousValue)
    {
        if (!matches(payload, CommandClassId::Meter, 0x02, 8))
            return false;
        const quint8 b2 = byteAt(payload, 2);
        const quint8 level = byteAt(payload, 3);
        const int bytes = level & 0x07;
        if (!validSize(bytes) || payload.size() < 2 * bytes + 6)
            return false;
        rateType = quint8((b2 >> 5) & 0x03);
        type = b2 & 0x1F;
        precision = quint8(level >> 5);
        scale = quint8((level >> 3) & 0x03);
        if (v3 && (b2 & 0x80))
            scale = quint8(scale + 4);
        size = quint8(bytes);
        value = readSigned(payload, 4, bytes);
        deltaTime = quint16((byteAt(payload, 4 + bytes) << 8) | byteAt(payload, 5 + bytes));
        previousValue = readSigned(payload, 6 + bytes, bytes);
        return true;
    }

    bool Meter::parseReportV2(const QByteArray& payload, quint8& rateType, quint8& type, quint8& precision,
        quint8& scale, quint8& size, qint32& value, quint16& deltaTime, qint32& previousValue)
    {
        return parseReportV23(
            payload, false, rateType, type, precision, scale, size, value, deltaTime, previousValue);
    }

    bool Meter::parseReportV3(const QByteArray& payload, quint8& rateType, quint8& type, quint8& precision,
        quint8& scale, quint8& size, qint32& value, quint16& deltaTime, qint32& previousValue)
    {
        return parseReportV23(
            payload, true, rateType, type, precision, scale, size, value, deltaTime, previousValue);
    }

    QByteArray Meter::supportedGet()
    {
        return header(CommandClassId::Meter, 0x03);
    }

    bool Meter::parseSupported(
        const QByteArray& payload, int scaleBits, bool& resetAllowed, quint8& type, QList<quint8>& scales)
    {
        if (!matches(payload, CommandClassId::Meter, 0x04, 4))
            return false;
        const quint8 b2 = byteAt(payload, 2);
        resetAllowed = (b2 & 0x80) != 0;
        type = b2 & 0x1F;
        const quint8 mask = byteAt(payload, 3);
        for (int s = 0; s < scaleBits; ++s) {
            if (mask & (1 << s))
                scales.append(quint8(s));
        }
        return true;
    }

    bool Meter::parseSupportedReport(
        const QByteArray& payload, bool& resetAllowed, quint8& type, QList<quint8>& scales)
    {
        return parseSupported(payload, 4, resetAllowed, type, scales);
    }

    bool Meter::parseSupportedReportV3(
        const QByteArray& payload, bool& resetAllowed, quint8& type, QList<quint8>& scales)
    {
        return parseSupported(payload, 8, resetAllowed, type, scales);
    }

    QByteArray Meter::reset()
    {
        return header(CommandClassId::Meter, 0x05);
    }

} // namespace CommandClass
} // namespace Meshlink
