#include "networkstate.h"

#include <cstring>

namespace OneWire
{

void NetworkState::restart()
{
    lastDiscrepancy = -1;
    lastFamilyDiscrepancy = -1;
    lastDevice = false;
}

void NetworkState::found(const uchar* found, int lastZero)
{
    memcpy(rom, found, 8);
    lastDiscrepancy = lastZero;
    if (lastZero >= 0 && lastZero < 8)
        lastFamilyDiscrepancy = lastZero;
    if (lastZero < 0)
        lastDevice = true;
}

void NetworkState::serialNum(uchar* serial, bool doRead)
{
    if (doRead)
        memcpy(serial, rom, 8);
    else
        memcpy(rom, serial, 8);
}

void NetworkState::familySearchSetup(int family)
{
    memset(rom, 0, 8);
    rom[0] = uchar(family);
    lastDiscrepancy = 63;
    lastFamilyDiscrepancy = -1;
    lastDevice = false;
}

void NetworkState::skipFamily()
{
    lastDiscrepancy = lastFamilyDiscrepancy;
    lastFamilyDiscrepancy = -1;
    if (lastDiscrepancy < 0)
        lastDevice = true;
}

bool NetworkState::access(const BusCalls& bus, int port) const
{
    if (!bus.touchReset(port))
        return false;
    uchar block[9];
    block[0] = 0x55;
    memcpy(block + 1, rom, 8);
    uchar sent[9];
    memcpy(sent, block, 9);
    return bus.block(port, false, block, 9) && memcmp(block, sent, 9) == 0;
}

bool NetworkState::overdriveAccess(const BusCalls& bus, int port) const
{
    if (!bus.touchReset(port) || !bus.writeByte(port, 0x69))
        return false;
    bus.speed(port, SpeedOverdrive);
    uchar block[8];
    memcpy(block, rom, 8);
    if (!bus.block(port, false, block, 8) || memcmp(block, rom, 8) != 0) {
        bus.speed(port, SpeedNormal);
        return false;
    }
    return true;
}

} // namespace OneWire
