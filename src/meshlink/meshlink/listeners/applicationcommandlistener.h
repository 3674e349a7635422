#pragma once

#include "meshlink/serialapi/ilistener.h"

namespace Meshlink
{

// ApplicationCommandHandler (0x04): a command from a node.
class ApplicationCommandListener : public IListener
{
    Q_OBJECT
public:
    bool receive(Framing::FrameTypes type, const QByteArray& payload) override;

signals:
    void message(Meshlink::Framing::FrameDirection direction, quint8 nodeId, QByteArray data);
};

} // namespace Meshlink
