#include "meshlink/commandClass/controllerreplication.h"

namespace Meshlink
{
namespace CommandClass
{

    bool ControllerReplication::parseTransferGroup(const QByteArray& command, quint8& groupId, quint8& nodeId)
    {
        if (command.size() < 5)
            return false;
        groupId = quint8(command.at(3));
        nodeId = quint8(command.at(4));
        return true;
    }

    bool ControllerReplication::parseTransferGroupName(
        const QByteArray& command, quint8& groupId, QString& name)
    {
        if (command.size() < 4)
            return false;
        groupId = quint8(command.at(3));
        name = QString::fromUtf8(command.mid(4));
        return true;
    }

    bool ControllerReplication::parseTransferScene(
        const QByteArray& command, quint8& sceneId, quint8& nodeId, quint8& level)
    {
        if (command.size() < 6)
            return false;
        sceneId = quint8(command.at(3));
        nodeId = quint8(command.at(4));
        level = quint8(command.at(5));
        return true;
    }

    bool ControllerReplication::parseTransferSceneName(
        const QByteArray& command, quint8& sceneId, QString& name)
    {
        return parseTransferGroupName(command, sceneId, name);
    }

} // namespace CommandClass
} // namespace Meshlink
