#include "meshlink/listeners/applicationcommandlistener.h"

namespace Meshlink
{

bool ApplicationCommandListener::receive(Framing::FrameTypes type, const QByteArray& payload)
{
    if (type != Framing::SOF || payload.size() < 5 || quint8(payload.at(1)) != 0x04)
        return false;
    const int length = quint8(payload.at(4));
    emit message(
        Framing::FrameDirection(quint8(payload.at(0))), quint8(payload.at(3)), payload.mid(5, length));
    return true;
}

} // namespace Meshlink
