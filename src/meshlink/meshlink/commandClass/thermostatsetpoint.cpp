#include "meshlink/commandClass/thermostatsetpoint.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

#include <QDebug>

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray ThermostatSetpoint::set(quint8 type, double value, bool fahrenheit)
    {
        QByteArray out = header(CommandClassId::ThermostatSetpoint, 0x01);
        out.append(char(type & 0x0F));
        out.append(char(fahrenheit ? 0x4C : 0x44));
        appendSigned(out, qint32(value * 100.0), 4);
        return out;
    }

    QByteArray ThermostatSetpoint::get(quint8 type)
    {
        QByteArray out = header(CommandClassId::ThermostatSetpoint, 0x02);
        out.append(char(type & 0x0F));
        return out;
    }

    bool ThermostatSetpoint::parseReport(
        const QByteArray& payload, quint8& type, double& value, bool& fahrenheit)
    {
        if (!matches(payload, CommandClassId::ThermostatSetpoint, 0x03, 4))
            return false;
        const quint8 level = byteAt(payload, 3);
        const int size = level & 0x07;
        if (!validSize(size) || payload.size() < 4 + size)
            return false;
        type = byteAt(payload, 2) & 0x0F;
        fahrenheit = ((level >> 3) & 0x03) == 1;
        double result = double(readSigned(payload, 4, size));
        for (int p = level >> 5; p > 0; --p)
            result /= 10.0;
        value = result;
        return true;
    }

    QByteArray ThermostatSetpoint::supportedGet()
    {
        return header(CommandClassId::ThermostatSetpoint, 0x04);
    }

    bool ThermostatSetpoint::parseSupportedReport(const QByteArray& payload, QList<quint8>& types)
    {
        if (!matches(payload, CommandClassId::ThermostatSetpoint, 0x05, 2))
            return false;
        types.clear();
        forEachBit(payload, 2, payload.size(), [&types](int n) {
            if (n == 1 || n == 2)
                types.append(quint8(n));
            else if (n >= 3)
                types.append(quint8(n + 4));
        });
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
