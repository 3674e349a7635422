#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Version (0x86).
    class Version
    {
    public:
        static QByteArray get();
        static QByteArray report(quint8 libraryType, quint8 protocolVersion, quint8 protocolSubVersion,
            quint8 applicationVersion, quint8 applicationSubVersion);
        static bool parseReport(const QByteArray& payload, quint8& libraryType, quint8& protocolVersion,
            quint8& protocolSubVersion, quint8& applicationVersion, quint8& applicationSubVersion);
        // Extended class ids (0x100 and above) go out as two bytes.
        static QByteArray commandClassGet(quint16 commandClass);
        static QByteArray commandClassReport(quint16 commandClass, quint8 version);
        static bool parseCommandClassReport(
            const QByteArray& payload, quint16& commandClass, quint8& version);
    };

} // namespace CommandClass
} // namespace Meshlink
