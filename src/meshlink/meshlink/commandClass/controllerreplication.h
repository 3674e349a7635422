#pragma once

#include <QByteArray>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Controller Replication (0x21): [class, command, sequence, fields...]. Callers check class
    // and command; the parsers check only the length.
    class ControllerReplication
    {
    public:
        static bool parseTransferGroup(const QByteArray& command, quint8& groupId, quint8& nodeId);
        static bool parseTransferGroupName(const QByteArray& command, quint8& groupId, QString& name);
        static bool parseTransferScene(
            const QByteArray& command, quint8& sceneId, quint8& nodeId, quint8& level);
        static bool parseTransferSceneName(const QByteArray& command, quint8& sceneId, QString& name);
    };

} // namespace CommandClass
} // namespace Meshlink
