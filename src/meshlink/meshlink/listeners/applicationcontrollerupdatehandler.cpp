#include "meshlink/listeners/applicationcontrollerupdatehandler.h"

namespace Meshlink
{

bool ApplicationControllerUpdateHandler::receive(Framing::FrameTypes type, const QByteArray& payload)
{
    if (type != Framing::SOF || payload.size() < 5 || payload.at(0) != 0x00 || quint8(payload.at(1)) != 0x49)
        return false;
    const quint8 status = quint8(payload.at(2));
    const quint8 node = quint8(payload.at(3));
    if (status == 0x20) {
        emit nodeDeleted(node);
        return true;
    }
    if ((status == 0x84 || status == 0x40) && payload.size() >= 8) {
        NodeInfoPtr info(new NodeInfo);
        info->nodeId = node;
        info->basic = quint8(payload.at(5));
        info->generic = quint8(payload.at(6));
        info->specific = quint8(payload.at(7));
        info->commandClasses = NodeInfo::parseCommandClasses(payload.mid(8));
        if (status == 0x84)
            emit nodeInfo(info);
        else
            emit nodeArrived(info);
        return true;
    }
    return false;
}

} // namespace Meshlink
