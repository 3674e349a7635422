#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Door Lock (0x62).
    class DoorLock
    {
    public:
        static QByteArray operationSet(quint8 mode);
        static QByteArray operationGet();
        static bool parseOperationReport(const QByteArray& payload, quint8& mode, quint8& outsideHandles,
            quint8& insideHandles, quint8& doorCondition, quint8& timeoutMinutes, quint8& timeoutSeconds);
    };

} // namespace CommandClass
} // namespace Meshlink
