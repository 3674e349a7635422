#include "meshlink/commandClass/thermostatfanstate.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

#include <QDebug>

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray ThermostatFanState::get()
    {
        return header(CommandClassId::ThermostatFanState, 0x02);
    }

    bool ThermostatFanState::parseReport(const QByteArray& payload, quint8& state)
    {
        if (!matches(payload, CommandClassId::ThermostatFanState, 0x03, 3))
            return false;
        state = byteAt(payload, 2) & 0x0F;
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
