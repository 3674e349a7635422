#include "meshlink/commandClass/version.h"

#include "meshlink/commandClass/codechelpers.h"
#include "meshlink/commandclasses.h"

#include <QDebug>

namespace Meshlink
{
namespace CommandClass
{

    using namespace Codec;

    QByteArray Version::get()
    {
        return header(CommandClassId::Version, 0x11);
    }

    QByteArray Version::report(quint8 libraryType, quint8 protocolVersion, quint8 protocolSubVersion,
        quint8 applicationVersion, quint8 applicationSubVersion)
    {
        QByteArray out = header(CommandClassId::Version, 0x12);
        out.append(char(libraryType));
        out.append(char(protocolVersion));
        out.append(char(protocolSubVersion));
        out.append(char(applicationVersion));
        out.append(char(applicationSubVersion));
        return out;
    }

    bool Version::parseReport(const QByteArray& payload, quint8& libraryType, quint8& protocolVersion,
        quint8& protocolSubVersion, quint8& applicationVersion, quint8& applicationSubVersion)
    {
        if (!matches(payload, CommandClassId::Version, 0x12, 7))
            return false;
        libraryType = byteAt(payload, 2);
        protocolVersion = byteAt(payload, 3);
        protocolSubVersion = byteAt(payload, 4);
        applicationVersion = byteAt(payload, 5);
        applicationSubVersion = byteAt(payload, 6);
        return true;
    }

    QByteArray Version::commandClassGet(quint16 commandClass)
    {
        QByteArray out = header(CommandClassId::Version, 0x13);
        if (commandClass >= 0x100)
            out.append(char(commandClass >> 8));
        out.append(char(commandClass & 0xFF));
        return out;
    }

    QByteArray Version::commandClassReport(quint16 commandClass, quint8 version)
    {
        QByteArray out = header(CommandClassId::Version, 0x14);
        out.append(char(commandClass & 0xFF));
        out.append(char(version));
        return out;
    }

    bool Version::parseCommandClassReport(const QByteArray& payload, quint16& commandClass, quint8& version)
    {
        if (!matches(payload, CommandClassId::Version, 0x14, 4))
            return false;
        if (byteAt(payload, 2) > 0xF0) {
            if (payload.size() < 5)
                return false;
            commandClass = quint16((byteAt(payload, 2) << 8) | byteAt(payload, 3));
            version = byteAt(payload, 4);
            return true;
        }
        commandClass = byteAt(payload, 2);
        version = byteAt(payload, 3);
        return true;
    }

} // namespace CommandClass
} // namespace Meshlink
