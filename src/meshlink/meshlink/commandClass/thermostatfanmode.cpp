#include "meshlink/commandClass/thermostatfanmode.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

#include <QDebug>

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray ThermostatFanMode::set(bool off, quint8 mode)
    {
        QByteArray out = header(CommandClassId::ThermostatFanMode, 0x01);
        out.append(char((off ? 0x80 : 0x00) | (mode & 0x0F)));
        return out;
    }

    QByteArray ThermostatFanMode::set(quint8 mode)
    {
        QByteArray out = header(CommandClassId::ThermostatFanMode, 0x01);
        out.append(char(mode & 0x0F));
        return out;
    }

    QByteArray ThermostatFanMode::get()
    {
        return header(CommandClassId::ThermostatFanMode, 0x02);
    }

    bool ThermostatFanMode::parseReport(const QByteArray& payload, bool& off, quint8& mode)
    {
        if (!matches(payload, CommandClassId::ThermostatFanMode, 0x03, 3))
            return false;
        off = (byteAt(payload, 2) & 0x80) != 0;
        mode = byteAt(payload, 2) & 0x0F;
        return true;
    }

    bool ThermostatFanMode::parseReport(const QByteArray& payload, quint8& mode)
    {
        if (!matches(payload, CommandClassId::ThermostatFanMode, 0x03, 3))
            return false;
        mode = byteAt(payload, 2) & 0x0F;
        return true;
    }

    QByteArray ThermostatFanMode::supportedGet()
    {
        return header(CommandClassId::ThermostatFanMode, 0x04);
    }

    bool ThermostatFanMode::parseSupportedReport(const QByteArray& payload, QList<quint8>& modes)
    {
        if (!matches(payload, CommandClassId::ThermostatFanMode, 0x05, 2))
            return false;
        modes.clear();
        forEachBit(payload, 2, payload.size(), [&modes](int n) { modes.append(quint8(n)); });
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
