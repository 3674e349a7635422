#include "meshlink/commandClass/configuration.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

#include <QDebug>

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray Configuration::set(quint8 parameter, qint32 value, quint8 size, bool useDefault)
    {
        QByteArray out = header(CommandClassId::Configuration, 0x04);
        out.append(char(parameter));
        out.append(char((useDefault ? 0x80 : 0x00) | (size & 0x07)));
        if (validSize(size))
            appendSigned(out, value, size);
        return out;
    }

    QByteArray Configuration::get(quint8 parameter)
    {
        QByteArray out = header(CommandClassId::Configuration, 0x05);
        out.append(char(parameter));
        return out;
    }

    bool Configuration::parseReport(const QByteArray& payload, quint8& parameter, qint32& value)
    {
        if (!matches(payload, CommandClassId::Configuration, 0x06, 5))
            return false;
        const int size = byteAt(payload, 3) & 0x07;
        if (!validSize(size) || payload.size() < 4 + size)
            return false;
        parameter = byteAt(payload, 2);
        value = readSigned(payload, 4, size);
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
