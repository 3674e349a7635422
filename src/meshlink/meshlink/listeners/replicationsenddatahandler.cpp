#include "meshlink/listeners/replicationsenddatahandler.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/controllerreplication.h"

#include <QDebug>

namespace Meshlink
{

bool ReplicationSendDataHandler::receive(Framing::FrameTypes type, const QByteArray& payload)
{
    if (type != Framing::SOF || payload.size() < 3 || quint8(payload.at(1)) != 0x45)
        return false;
    qCDebug(lcMeshlink).noquote() << QStringLiteral(
        "ReplicationSendDataHandler / CmdMeshlinkReplicationSendData");
    const bool ok = handleReplicationData(payload.mid(4));
    if (ok)
        emit replicationDataReceived();
    return ok;
}

bool ReplicationSendDataHandler::handleReplicationData(const QByteArray& command)
{
    if (command.size() < 2 || quint8(command.at(0)) != 0x21)
        return false;
    using CommandClass::ControllerReplication;
    const quint8 which = quint8(command.at(1));
    switch (which) {
    case 0x31: {
        quint8 group = 0, node = 0;
        if (!ControllerReplication::parseTransferGroup(command, group, node))
            return false;
        emit transferGroup(group, node);
        return true;
    }
    case 0x32: {
        quint8 group = 0;
        QString name;
        if (!ControllerReplication::parseTransferGroupName(command, group, name))
            return false;
        emit transferGroupName(group, name);
        return true;
    }
    case 0x33: {
        quint8 scene = 0, node = 0, level = 0;
        if (!ControllerReplication::parseTransferScene(command, scene, node, level))
            return false;
        emit transferScene(scene, node, level);
        return true;
    }
    case 0x34: {
        quint8 scene = 0;
        QString name;
        if (!ControllerReplication::parseTransferSceneName(command, scene, name))
            return false;
        emit transferSceneName(scene, name);
        return true;
    }
    default:
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("ReplicationSendDataHandler::handleReplicationData / unknown command id ")
            << which;
        return false;
    }
}

} // namespace Meshlink
