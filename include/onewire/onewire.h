#pragma once

// The 1-Wire layer under the sensorbus plug-in: the serial link layer the DS2480B build talks
// through, the registry of acquired adapters (integer handles from 1000, advisory locks), and the
// bus operations as dispatchers that take a handle and route it to the adapter's build.
// Failures are recorded as numbered errors (owGetErrorNum) and reported as false, 0 or -1.

#include <QString>
#include <QStringList>

#include <cstdint>

typedef unsigned char uchar;
typedef uint16_t ushort16;

namespace OneWire
{
// Times of the layer in one place, so tests can shorten them.
struct Timings {
    int breakMs = 2000; // BreakCOM holds the break this long
    int readBaseMs = 60; // ReadCOM waits readBaseMs + length * readPerByteMs
    int readPerByteMs = 20;
};
Timings& timings();

// Error numbers recorded here.
enum Error {
    AdapterNotDetected = 5, // "DS2480B Adapter Not Detected"
    OpenComFailed = 8, // "Open COM Failed"
    SystemResource = 23, // "Failed to acquire a necessary system resource"
    PortOutOfRange = 115 // "Port number is outside (0,MAX_PORTNUM) interval"
};
// The most recent error and its text; 0 when none was recorded since the last clear.
int owGetErrorNum();
QString owGetErrorMsg(int error);
void owClearError();
void owRaiseError(int error);

// Serial link layer (port numbers are the keys of the serial port table).
bool OpenCOM(int portnum, const char* portName);
int OpenCOMEx(const char* portName);
void CloseCOM(int portnum);
bool CloseAllCOM();
void FlushCOM(int portnum);
bool WriteCOM(int portnum, int length, const uchar* bytes);
int ReadCOM(int portnum, int length, uchar* buffer);
void BreakCOM(int portnum);
void SetBaudCOM(int portnum, uchar baudCode);
bool isCOMOpen(int portnum);
// A port whose device went away is closed at once (its table entry stays, so the handle fails
// cleanly); it is opened again under the same name the next time the adapter is used.
bool isCOMLost(int portnum);
bool ReopenCOM(int portnum);
// After ReopenCOM: the adapter did not answer (closed again, still lost) or it did (told back).
void DropCOM(int portnum);
void COMBack(int portnum);
// Told when an acquired adapter's line is lost, back, or released while lost; the layer's one
// listener (the plug-in, which tells the user). Called on the thread that uses the port.
enum class LineChange { Lost, Back, Released };
void setLineListener(void (*listener)(const QString& portName, LineChange change, const QString& why));
// For the adapter builds: tells the listener.
void reportLine(const QString& portName, LineChange change, const QString& why = QString());

// Acquisition, locks and adapter life.
int acquireDS2480(const char* portName);
int acquireDS2490(const char* devicePath);
bool lock(int handle, const QString& owner, int timeoutMs);
bool unlock(int handle, const QString& owner);
QStringList listDS2490();
void adapterStartup();
void adapterShutdown();

// Dispatchers: the handle first, then the operation's own arguments.
bool owAccess(int handle);
bool owBlock(int handle, bool doReset, uchar* buffer, int length);
void owFamilySearchSetup(int handle, int family);
bool owFirst(int handle, bool doReset, bool alarmOnly);
bool owNext(int handle, bool doReset, bool alarmOnly);
bool owHasOverDrive(int handle);
bool owHasPowerDelivery(int handle);
bool owHasProgramPulse(int handle);
int owLevel(int handle, int newLevel);
bool owOverdriveAccess(int handle);
bool owProgramPulse(int handle);
bool owReadBitPower(int handle, int applyPowerResponse);
int owReadByte(int handle);
int owReadBytePower(int handle);
void owRelease(int handle);
void owSerialNum(int handle, uchar* serial, bool doRead);
void owSkipFamily(int handle);
int owSpeed(int handle, int newSpeed);
int owTouchBit(int handle, int bit);
int owTouchByte(int handle, int byte);
bool owTouchReset(int handle);
bool owVerify(int handle, bool alarmOnly);
bool owWriteByte(int handle, int byte);
bool owWriteBytePower(int handle, int byte);

// Levels and speeds.
enum { ModeNormal = 0, ModeStrong5 = 2, ModeProgram = 4 };
enum { SpeedNormal = 0, SpeedOverdrive = 1, SpeedFlex = 2 };

// CRC accumulators per port value (keyed by its low 8 bits): CRC-8 (X^8 + X^5 + X^4 + 1) and
// CRC-16 (X^16 + X^15 + X^2 + 1), one byte at a time, least significant bit first.
void setcrc8(int port, uchar value);
void setcrc16(int port, ushort16 value);
uchar docrc8(int port, uchar byte);
ushort16 docrc16(int port, ushort16 byte);
uchar crc8(const uchar* bytes, int length);

// ROM id text: 16 hexadecimal digits, byte 7 first.
bool romFromText(const QString& text, uchar rom[8]);
QString romToText(const uchar rom[8]);

// DS18S20 / DS1920 temperature (family 0x10): conversion with strong pull-up, waitMs, scratchpad
// read with its CRC checked; two tries. False when no device answered correctly.
bool readTemperature10(int handle, const uchar rom[8], int waitMs, float* celsius);

// DS2438 (family 0x26): temperature, and the A/D of the supply (VDD) or the A/D input (VAD).
bool readTemperature26(int handle, const uchar rom[8], float* celsius);
bool readAtoD26(int handle, bool supply, const uchar rom[8], float* volts);
// DS2423 (family 0x1D): the counter of a page (Read Memory + Counter, CRC-16 checked).
bool readCounter1D(int handle, const uchar rom[8], int page, quint32* count);
// DS2406/DS2407 (family 0x12): the channel information byte, or -1; clearActivity non-zero resets
// the activity latches. setSwitch12 writes status byte 7 from the six-byte switch record.
int readSwitch12(int handle, const uchar rom[8], int clearActivity);
bool setSwitch12(int handle, const uchar rom[8], const uchar record[6]);

// Memory banks: a table per family (descriptions, sizes, properties); reads and writes go to the
// device for the banks whose protocol this layer knows (the DS2423's memory pages), anything else
// answers false.
struct MemoryBank {
    QString description;
    int size = 0;
    int pages = 0;
    int start = 0;
    bool readWrite = false;
    bool writeOnce = false;
    bool readOnly = false;
    bool generalPurpose = false;
    bool pageAutoCRC = false;
    bool needsPowerDelivery = false;
    bool needsProgramPulse = false;
    bool canLockPage = false;
    bool canLockRedirectPage = false;
    int extraInfoLength = 0;
    QString extraInfoDescription;
    int maxPacketDataLength = 0;
};
int numberOfBanks(int family);
QString familyName(int family);
QString familyAlternateName(int family);
QString familyDescription(int family);
// Null when the family has no such bank.
const MemoryBank* memoryBank(int family, int bank);

bool readMemory(
    int bank, int handle, const uchar rom[8], int address, bool readContinue, uchar* buffer, int length);
bool readPage(
    int bank, int handle, const uchar rom[8], int page, bool readContinue, uchar* buffer, int length);
bool readPageCRC(int bank, int handle, const uchar rom[8], int page, uchar* buffer, int length);
bool readPageExtraCRC(int bank, int handle, const uchar rom[8], int page, uchar* buffer, int length,
    uchar* extra, int extraLength);
// A packet page: length byte, data, inverted CRC-16; the data length read goes to *length.
bool readPagePacket(int bank, int handle, const uchar rom[8], int page, uchar* buffer, int* length);
bool writeMemory(int bank, int handle, const uchar rom[8], int address, const uchar* data, int length);
bool writePagePacket(int bank, int handle, const uchar rom[8], int page, const uchar* data, int length);
} // namespace OneWire
