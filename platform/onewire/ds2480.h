#pragma once

#include "onewire/onewire.h"

// The DS2480B build of the bus operations, by serial port number (0-15), over the serial link layer.
namespace DS2480
{
constexpr int MaxPorts = 16;

int owAcquireEx(const char* portName);
void owRelease(int portnum);
bool owTouchReset(int portnum);
int owTouchBit(int portnum, int bit);
int owTouchByte(int portnum, int byte);
bool owWriteByte(int portnum, int byte);
int owReadByte(int portnum);
bool owBlock(int portnum, bool doReset, uchar* buffer, int length);
int owSpeed(int portnum, int newSpeed);
int owLevel(int portnum, int newLevel);
bool owProgramPulse(int portnum);
bool owWriteBytePower(int portnum, int byte);
bool owReadBitPower(int portnum, int applyPowerResponse);
int owReadBytePower(int portnum);
bool owHasPowerDelivery(int portnum);
bool owHasOverDrive(int portnum);
bool owHasProgramPulse(int portnum);
bool owFirst(int portnum, bool doReset, bool alarmOnly);
bool owNext(int portnum, bool doReset, bool alarmOnly);
void owSerialNum(int portnum, uchar* serial, bool doRead);
void owFamilySearchSetup(int portnum, int family);
void owSkipFamily(int portnum);
bool owAccess(int portnum);
bool owVerify(int portnum, bool alarmOnly);
bool owOverdriveAccess(int portnum);
} // namespace DS2480
