#include "meshlink/commandClass/alarm.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

#include <QDebug>

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray Alarm::get(quint8 type)
    {
        QByteArray out = header(CommandClassId::Alarm, 0x04);
        out.append(char(type));
        return out;
    }

    QByteArray Alarm::getV2(quint8 type, quint8 notificationType)
    {
        QByteArray out = get(type);
        out.append(char(notificationType));
        return out;
    }

    QByteArray Alarm::getV3(quint8 type, quint8 notificationType, quint8 event)
    {
        QByteArray out = getV2(type, notificationType);
        out.append(char(notificationType == 0xFF ? 0x00 : event));
        return out;
    }

    bool Alarm::parseReport(const QByteArray& payload, quint8& type, quint8& level)
    {
        if (!matches(payload, CommandClassId::Alarm, 0x05, 4))
            return false;
        type = byteAt(payload, 2);
        level = byteAt(payload, 3);
        return true;
    }

    bool Alarm::parseReportV2(const QByteArray& payload, quint8& type, quint8& level, quint8& sourceNode,
        quint8& status, quint8& notificationType, quint8& event, QByteArray& parameters)
    {
        if (!matches(payload, CommandClassId::Alarm, 0x05, 9))
            return false;
        const int n = byteAt(payload, 8);
        if (payload.size() < 9 + n)
            return false;
        type = byteAt(payload, 2);
        level = byteAt(payload, 3);
        sourceNode = byteAt(payload, 4);
        status = byteAt(payload, 5);
        notificationType = byteAt(payload, 6);
        event = byteAt(payload, 7);
        parameters = payload.mid(9, n);
        return true;
    }

    bool Alarm::parseReportV3(const QByteArray& payload, quint8& type, quint8& level, quint8& reserved,
        quint8& status, quint8& notificationType, quint8& event, QByteArray& parameters, quint8& sequence)
    {
        if (!matches(payload, CommandClassId::Alarm, 0x05, 6))
            return false;
        if (byteAt(payload, 5) == 0xFE) {
            type = byteAt(payload, 2);
            level = byteAt(payload, 3);
            reserved = byteAt(payload, 4);
            status = 0xFE;
            notificationType = 0;
            event = 0;
            parameters.clear();
            sequence = 0;
            return true;
        }
        if (payload.size() < 9)
            return false;
        const bool hasSequence = (byteAt(payload, 8) & 0x80) != 0;
        const int n = byteAt(payload, 8) & 0x1F;
        if (payload.size() < 9 + n + (hasSequence ? 1 : 0))
            return false;
        type = byteAt(payload, 2);
        level = byteAt(payload, 3);
        reserved = byteAt(payload, 4);
        status = byteAt(payload, 5);
        notificationType = byteAt(payload, 6);
        event = byteAt(payload, 7);
        parameters = payload.mid(9, n);
        sequence = hasSequence ? byteAt(payload, 9 + n) : 0;
        return true;
    }

    QByteArray Alarm::set(quint8 type, quint8 status)
    {
        QByteArray out = header(CommandClassId::Alarm, 0x06);
        out.append(char(type));
        out.append(char(status));
        return out;
    }

    QByteArray Alarm::supportedGet()
    {
        return header(CommandClassId::Alarm, 0x07);
    }

    bool Alarm::parseSupportedReport(const QByteArray& payload, bool& v1Alarm, QList<quint8>& types)
    {
        if (!matches(payload, CommandClassId::Alarm, 0x08, 3))
            return false;
        const int n = byteAt(payload, 2) & 0x1F;
        if (payload.size() < 3 + n)
            return false;
        v1Alarm = (byteAt(payload, 2) & 0x80) != 0;
        forEachBit(payload, 3, 3 + n, [&types](int m) { types.append(quint8(m)); });
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
