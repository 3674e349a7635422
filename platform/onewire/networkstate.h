#pragma once

#include "onewire/onewire.h"

// What both adapter builds keep per port above the bus: the current ROM id and where the last
// search left off, with the network-layer steps that are the same whatever the adapter.
namespace OneWire
{

// One adapter build's bus calls, by its own port number.
struct BusCalls {
    bool (*touchReset)(int port);
    bool (*writeByte)(int port, int byte);
    bool (*block)(int port, bool doReset, uchar* buffer, int length);
    int (*speed)(int port, int newSpeed);
};

struct NetworkState {
    uchar rom[8] = {};
    int lastDiscrepancy = -1;
    int lastFamilyDiscrepancy = -1;
    bool lastDevice = false;

    // The next search starts from the first device.
    void restart();
    // A search pass found `found`; lastZero is its last discrepancy taken as 0 (-1: none, so this
    // was the last device).
    void found(const uchar* found, int lastZero);
    void serialNum(uchar* serial, bool doRead);
    void familySearchSetup(int family);
    void skipFamily();
    // Match ROM, and Overdrive Match ROM (the speed stays overdrive only when the device answered),
    // of the current ROM id.
    bool access(const BusCalls& bus, int port) const;
    bool overdriveAccess(const BusCalls& bus, int port) const;
};

} // namespace OneWire
