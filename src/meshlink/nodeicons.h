#pragma once

#include <QString>

// The icon of a node row in the controller's forms, chosen by the node's generic device class.
inline QString nodeIconPath(quint8 genericClass)
{
    switch (genericClass) {
    case 0x01:
        return QStringLiteral(":/meshlink2/icons/keyboard2_cordless_small.png");
    case 0x02:
        return QStringLiteral(":/meshlink2/icons/server_small.png");
    case 0x03:
        return QStringLiteral(":/meshlink2/icons/boombox.png");
    case 0x08:
    case 0x16:
        return QStringLiteral(":/meshlink2/icons/thermometer2_small.png");
    case 0x17:
        return QStringLiteral(":/meshlink2/icons/policeman_usa.png");
    case 0x20:
    case 0x21:
    case 0x31:
    case 0xA1:
        return QStringLiteral(":/meshlink2/icons/gauge2.png");
    case 0x40:
        return QStringLiteral(":/meshlink2/icons/lock_small.png");
    default:
        return QStringLiteral(":/meshlink2/icons/switch2_on_small.png");
    }
}
