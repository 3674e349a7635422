#pragma once

#include <QString>

// Offered by a device whose matchEvent(deviceId, a, b), for its own id (the only id the host asks
// it about), is exactly eventMatchKey(a) == eventMatchKey(b): a device that compares texts
// without regard to case gives each text case folded. The host then keys the device's event
// nodes once per change of the tree and finds those an event matches by the event's key, instead
// of asking the device about every node.
//
// A device hands it out from queryInterface(interfaceId) (a reference taken as for any
// interface); the host asks once per device object and keeps the pointer while the device lives.
class IEventMatchKey
{
public:
    static constexpr const char* interfaceId = "com.nortavex.IEventMatchKey/6.0";

    virtual ~IEventMatchKey() = default;
    // The same for every text the device's matchEvent finds equal, and only for those.
    virtual QString eventMatchKey(const QString& text) const = 0;
};
