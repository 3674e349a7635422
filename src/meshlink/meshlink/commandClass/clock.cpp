#include "meshlink/commandClass/clock.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

#include <QDebug>

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray Clock::report(quint8 weekday, quint8 hour, quint8 minute)
    {
        QByteArray out = header(CommandClassId::Clock, 0x06);
        out.append(char(quint8(weekday << 5) | (hour & 0x1F)));
        out.append(char(minute));
        return out;
    }

    bool Clock::parseTime(const QByteArray& payload, quint8& weekday, quint8& hour, quint8& minute)
    {
        if (payload.size() < 4)
            return false;
        weekday = byteAt(payload, 2) >> 5;
        hour = byteAt(payload, 2) & 0x1F;
        if (hour > 23)
            return false;
        minute = byteAt(payload, 3);
        return minute < 60;
    }

} // namespace CommandClass
} // namespace Meshlink
