#include "meshlink/commandClass/thermostatmode.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

#include <QDebug>

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray ThermostatMode::set(quint8 mode)
    {
        QByteArray out = header(CommandClassId::ThermostatMode, 0x01);
        out.append(char(mode & 0x1F));
        return out;
    }

    QByteArray ThermostatMode::get()
    {
        return header(CommandClassId::ThermostatMode, 0x02);
    }

    bool ThermostatMode::parseReport(const QByteArray& payload, quint8& mode)
    {
        if (!matches(payload, CommandClassId::ThermostatMode, 0x03, 3))
            return false;
        mode = byteAt(payload, 2) & 0x1F;
        return true;
    }

    QByteArray ThermostatMode::supportedGet()
    {
        return header(CommandClassId::ThermostatMode, 0x04);
    }

    bool ThermostatMode::parseSupportedReport(const QByteArray& payload, QList<quint8>& modes)
    {
        if (!matches(payload, CommandClassId::ThermostatMode, 0x05, 2))
            return false;
        modes.clear();
        forEachBit(payload, 2, payload.size(), [&modes](int n) { modes.append(quint8(n)); });
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
