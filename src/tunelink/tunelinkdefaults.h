#pragma once

#include "tunelinkglobal.h"

#include <QHostAddress>

namespace Nortavex
{

// Time-outs, intervals and the discovery addresses of the media server stack. Objects read the
// current values when they are created, so a test can shorten the times and keep discovery on
// the loopback interface.
struct TUNELINK_EXPORT TunelinkDefaults {
    int keepAliveInterval = 4000;
    int reconnectDelay = 5000;
    int discoveryInterval = 10000;
    // Where the query goes; a group address is joined, a unicast address is simply sent to.
    QHostAddress discoveryGroup { QStringLiteral("239.9.5.75") };
    quint16 discoveryPort = 8910;
    // Where answers are heard.
    QHostAddress discoveryBindAddress { QHostAddress::AnyIPv4 };
    quint16 discoveryBindPort = 8910;

    static TunelinkDefaults& current();
};

} // namespace Nortavex
