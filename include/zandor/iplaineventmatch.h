#pragma once

// Declared by a device whose matchEvent(deviceId, a, b) is exactly a == b for every device id.
// The host may then find the event nodes an event of the device matches by their text, instead
// of asking the device about every node. A device says so by answering interfaceId in its
// queryInterface with this interface; a device that does not is asked about every node.
class IPlainEventMatch
{
public:
    static constexpr const char* interfaceId = "com.nortavex.IPlainEventMatch/6.0";

    virtual ~IPlainEventMatch() = default;
    // Lets a device that hands the interface out still decline at run time.
    virtual bool plainEventMatch() const { return true; }
};
