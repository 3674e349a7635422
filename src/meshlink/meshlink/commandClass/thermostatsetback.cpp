#include "meshlink/commandClass/thermostatsetback.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

#include <QDebug>

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray ThermostatSetback::set(quint8 type, quint8 state)
    {
        QByteArray out = header(CommandClassId::ThermostatSetback, 0x01);
        out.append(char(type & 0x03));
        out.append(char(state));
        return out;
    }

    QByteArray ThermostatSetback::get()
    {
        return header(CommandClassId::ThermostatSetback, 0x02);
    }

    bool ThermostatSetback::parseReport(const QByteArray& payload, quint8& type, quint8& state)
    {
        if (!matches(payload, CommandClassId::ThermostatSetback, 0x03, 4))
            return false;
        type = byteAt(payload, 2) & 0x03;
        state = byteAt(payload, 3);
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
