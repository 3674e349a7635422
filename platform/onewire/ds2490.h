#pragma once

#include "onewire/onewire.h"

// The DS2490 build of the bus operations, by USB slot (0-15), over the USB seam.
namespace DS2490
{
constexpr int MaxSlots = 16;

// Opens the adapter at path in the first free slot; the slot, or -1.
int owAcquireEx(const char* path);
void owRelease(int slot);
void releaseAll();
bool owTouchReset(int slot);
int owTouchBit(int slot, int bit);
int owTouchByte(int slot, int byte);
bool owWriteByte(int slot, int byte);
int owReadByte(int slot);
bool owBlock(int slot, bool doReset, uchar* buffer, int length);
int owSpeed(int slot, int newSpeed);
int owLevel(int slot, int newLevel);
bool owProgramPulse(int slot);
bool owWriteBytePower(int slot, int byte);
bool owReadBitPower(int slot, int applyPowerResponse);
int owReadBytePower(int slot);
bool owHasPowerDelivery(int slot);
bool owHasOverDrive(int slot);
bool owHasProgramPulse(int slot);
bool owFirst(int slot, bool doReset, bool alarmOnly);
bool owNext(int slot, bool doReset, bool alarmOnly);
void owSerialNum(int slot, uchar* serial, bool doRead);
void owFamilySearchSetup(int slot, int family);
void owSkipFamily(int slot);
bool owAccess(int slot);
bool owVerify(int slot, bool alarmOnly);
bool owOverdriveAccess(int slot);
} // namespace DS2490

// Requests, commands and flags of the DS2490 as this build and its test emulator use them.
namespace DS2490Protocol
{
enum Request { ControlCmd = 0x00, CommCmd = 0x01, ModeCmd = 0x02 };
enum Control {
    ResetDevice = 0x0000,
    StartExe = 0x0001,
    ResumeExe = 0x0002,
    HaltExeIdle = 0x0003,
    HaltExeDone = 0x0004
};
enum Mode {
    PulseEnable = 0x0000,
    SpeedChangeEnable = 0x0001,
    OneWireSpeed = 0x0002,
    StrongPullupDuration = 0x0003,
    PulldownSlewRate = 0x0004,
    ProgramPulseDuration = 0x0005,
    Write1LowTime = 0x0006,
    SampleOffset = 0x0007
};
enum Comm {
    BitIo = 0x0020,
    Pulse = 0x0030,
    OneWireReset = 0x0042,
    ByteIo = 0x0052,
    BlockIo = 0x0074,
    SearchAccess = 0x00F4,
    // Flags
    Immediate = 0x0001,
    DataBit = 0x0008, // the bit of BitIo; "search only" for SearchAccess; 12 V (not 5 V) for Pulse
    Reset = 0x0100, // reset first (BlockIo)
    ClearOnError = 0x0800,
    ReturnDiscrepancy = 0x4000 // SearchAccess: discrepancy information follows the ROM id
};
enum PulseEnableFlag { EnableStrongPullup = 0x01, EnableProgramPulse = 0x02 };
enum StatusFlag {
    StrongPullupActive = 0x01,
    ProgramPulseActive = 0x02,
    Supply12V = 0x04,
    Halted = 0x10,
    Idle = 0x20
};
// The programming pulse, 480 us, in the duration register's 8 us steps.
constexpr int ProgramPulse480us = 60;
enum Result { NoPresence = 0x01, DeviceDetected = 0xA5 };
constexpr int StatusLength = 16;
} // namespace DS2490Protocol
