#pragma once

// Declared by a device whose matchEvent(deviceId, a, b) is exactly a == b whenever deviceId is
// its own id, the only id the host asks it about. The host may then find the event nodes an event
// of the device matches by their text, instead of asking the device about every node.
//
// A device says so in one of two ways: with one line in its class,
//     Q_CLASSINFO("com.nortavex.IPlainEventMatch/6.0", "true")
// (the name is interfaceId below), or by answering interfaceId in its queryInterface with this
// interface, which lets it decline at run time. A device that does neither is asked about every
// node of it.
class IPlainEventMatch
{
public:
    static constexpr const char* interfaceId = "com.nortavex.IPlainEventMatch/6.0";

    virtual ~IPlainEventMatch() = default;
    // Lets a device that hands the interface out still decline at run time.
    virtual bool plainEventMatch() const { return true; }
};
