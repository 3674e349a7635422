#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Multi Channel (0x60): end points and encapsulation.
    class MultiChannel
    {
    public:
        static QByteArray endPointGet();
        static bool parseEndPointReport(
            const QByteArray& payload, bool& dynamic, bool& identical, quint8& count);
        static QByteArray capabilityGet(quint8 endPoint);
        // Every byte after the specific class is one class id (no extended ids).
        static bool parseCapabilityReport(const QByteArray& payload, bool& dynamic, quint8& endPoint,
            quint8& generic, quint8& specific, QList<quint16>& classes);
        static QByteArray encapsulate(quint8 source, bool bitAddress, quint8 destination, QByteArray inner);
        static bool parseEncapsulation(const QByteArray& payload, quint8& source, bool& bitAddress,
            quint8& destination, QByteArray& inner);
    };

} // namespace CommandClass
} // namespace Meshlink
