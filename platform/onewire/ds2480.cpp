// The DS2480B serial 1-Wire line driver: command and data modes (0xE3 / 0xE1, 0xE3 doubled as
// data), reset and single-bit commands, the search accelerator, configuration and pulse commands.

#include "ds2480.h"
#include "networkstate.h"

#include <QByteArray>

#include <cstring>

namespace DS2480
{
namespace
{
    enum : uchar {
        ModeData = 0xE1,
        ModeCommand = 0xE3,
        CmdReset = 0xC1,
        CmdBit = 0x81,
        CmdSearchOn = 0xB1,
        CmdSearchOff = 0xA1,
        CmdPulseStrong = 0xED,
        CmdPulseStop = 0xF1,
        CfgSlew = 0x17, // pull-down slew rate 1.37 V/us
        CfgWrite1Low = 0x45, // write-1 low time 10 us
        CfgSampleOffset = 0x5B, // data sample offset 8 us
        CfgReadBaud = 0x0F,
        CfgStrongInfinite = 0x3F // strong pull-up duration: until terminated
    };

    struct State : OneWire::NetworkState {
        bool dataMode = false;
        int speed = OneWire::SpeedNormal;
        int level = OneWire::ModeNormal;
    };

    State states[MaxPorts];
    const OneWire::BusCalls busCalls { &DS2480::owTouchReset, &DS2480::owWriteByte, &DS2480::owBlock,
        &DS2480::owSpeed };

    OneWire::NetworkState* network(int portnum)
    {
        return portnum >= 0 && portnum < MaxPorts ? &states[portnum] : nullptr;
    }

    bool detect(int portnum);

    bool valid(int portnum)
    {
        if (portnum < 0 || portnum >= MaxPorts || !OneWire::isCOMOpen(portnum))
            return false;
        if (!OneWire::isCOMLost(portnum))
            return true;
        // The adapter was unplugged: once its port opens again it starts afresh, as at acquire.
        if (!OneWire::ReopenCOM(portnum))
            return false;
        if (!detect(portnum)) {
            OneWire::DropCOM(portnum);
            return false;
        }
        OneWire::COMBack(portnum);
        return true;
    }

    uchar speedBits(const State& s)
    {
        return s.speed == OneWire::SpeedOverdrive ? 0x08 : s.speed == OneWire::SpeedFlex ? 0x04 : 0x00;
    }

    void toCommand(State& s, QByteArray& packet)
    {
        if (s.dataMode) {
            packet.append(char(ModeCommand));
            s.dataMode = false;
        }
    }

    void toData(State& s, QByteArray& packet)
    {
        if (!s.dataMode) {
            packet.append(char(ModeData));
            s.dataMode = true;
        }
    }

    void appendData(QByteArray& packet, uchar byte)
    {
        packet.append(char(byte));
        if (byte == ModeCommand)
            packet.append(char(byte));
    }

    // Sends the packet and reads `answer` bytes; on any failure the port's mode is unknown, so the next
    // exchange starts from command mode after a flush.
    bool exchange(int portnum, const QByteArray& packet, int answer, uchar* out)
    {
        if (!OneWire::WriteCOM(portnum, packet.size(), reinterpret_cast<const uchar*>(packet.constData())))
            return false;
        if (answer == 0)
            return true;
        if (OneWire::ReadCOM(portnum, answer, out) == answer)
            return true;
        OneWire::FlushCOM(portnum);
        return false;
    }

    // An unlimited pulse answers only when it ends: the Termination command has no response byte
    // of its own, the byte read after it is the Pulse command's.
    bool setNormalLevel(int portnum)
    {
        State& s = states[portnum];
        QByteArray packet;
        toCommand(s, packet);
        packet.append(char(CmdPulseStop));
        uchar answer = 0;
        if (!exchange(portnum, packet, 1, &answer) || (answer & 0xFC) != (CmdPulseStrong & 0xFC))
            return false;
        s.level = OneWire::ModeNormal;
        return true;
    }

    // The unlimited duration is confirmed before the pulse starts; the Pulse command answers only
    // when the pulse ends, so from here on the adapter is in strong pull-up until terminated.
    bool setStrongLevel(int portnum)
    {
        State& s = states[portnum];
        QByteArray packet;
        toCommand(s, packet);
        packet.append(char(CfgStrongInfinite));
        uchar answer = 0;
        if (!exchange(portnum, packet, 1, &answer) || answer != (CfgStrongInfinite & 0xFE))
            return false;
        const uchar pulse = CmdPulseStrong;
        if (!OneWire::WriteCOM(portnum, 1, &pulse))
            return false;
        s.level = OneWire::ModeStrong5;
        return true;
    }

    bool detect(int portnum)
    {
        State& s = states[portnum];
        s = State();
        OneWire::SetBaudCOM(portnum, 0);
        OneWire::BreakCOM(portnum);
        OneWire::FlushCOM(portnum);
        // The timing byte lets the adapter measure the host's baud rate; it answers nothing.
        const uchar timing = CmdReset;
        if (!OneWire::WriteCOM(portnum, 1, &timing))
            return false;
        const uchar setup[5] = { CfgSlew, CfgWrite1Low, CfgSampleOffset, CfgReadBaud, uchar(CmdBit | 0x10) };
        uchar answer[5] = {};
        if (!OneWire::WriteCOM(portnum, 5, setup) || OneWire::ReadCOM(portnum, 5, answer) != 5)
            return false;
        return answer[0] == (CfgSlew & 0xFE) && answer[1] == (CfgWrite1Low & 0xFE)
            && answer[2] == (CfgSampleOffset & 0xFE) && (answer[3] & 0xF1) == 0x00
            && (answer[3] & 0x0E) == 0x00 && (answer[4] & 0xF0) == 0x90;
    }

    // One search pass with the accelerator; fills rom and the discrepancy found.
    bool searchPass(int portnum, bool alarmOnly, uchar rom[8], int forcedUpTo, int* lastZero)
    {
        State& s = states[portnum];
        uchar directions[16] = {};
        for (int i = 0; i < 64; ++i) {
            int bit = 0;
            if (i < forcedUpTo)
                bit = (s.rom[i / 8] >> (i % 8)) & 1;
            else if (i == forcedUpTo)
                bit = 1;
            if (bit)
                directions[i / 4] |= uchar(1 << ((i % 4) * 2 + 1));
        }
        QByteArray packet;
        toData(s, packet);
        appendData(packet, alarmOnly ? 0xEC : 0xF0);
        toCommand(s, packet);
        packet.append(char(CmdSearchOn | speedBits(s)));
        toData(s, packet);
        for (uchar d : directions)
            appendData(packet, d);
        toCommand(s, packet);
        packet.append(char(CmdSearchOff | speedBits(s)));
        uchar answer[17] = {};
        if (!exchange(portnum, packet, 17, answer))
            return false;
        memset(rom, 0, 8);
        *lastZero = -1;
        for (int i = 0; i < 64; ++i) {
            const uchar b = answer[1 + i / 4];
            const int discrepancy = (b >> ((i % 4) * 2)) & 1;
            const int chosen = (b >> ((i % 4) * 2 + 1)) & 1;
            if (chosen)
                rom[i / 8] |= uchar(1 << (i % 8));
            if (discrepancy && !chosen)
                *lastZero = i;
        }
        return rom[0] != 0 && OneWire::crc8(rom, 8) == 0;
    }
} // namespace

int owAcquireEx(const char* portName)
{
    OneWire::owClearError();
    const int portnum = OneWire::OpenCOMEx(portName);
    if (portnum < 0) {
        // A seventeenth port keeps its own error; any other failure is an open failure.
        if (OneWire::owGetErrorNum() != OneWire::PortOutOfRange)
            OneWire::owRaiseError(OneWire::OpenComFailed);
        return -1;
    }
    if (!detect(portnum)) {
        OneWire::CloseCOM(portnum);
        OneWire::owRaiseError(OneWire::AdapterNotDetected);
        return -1;
    }
    return portnum;
}

void owRelease(int portnum)
{
    OneWire::CloseCOM(portnum);
}

bool owTouchReset(int portnum)
{
    if (!valid(portnum))
        return false;
    State& s = states[portnum];
    QByteArray packet;
    toCommand(s, packet);
    packet.append(char(CmdReset | speedBits(s)));
    uchar answer = 0;
    if (!exchange(portnum, packet, 1, &answer))
        return false;
    return (answer & 0xC0) == 0xC0 && ((answer & 0x03) == 0x01 || (answer & 0x03) == 0x02);
}

int owTouchBit(int portnum, int bit)
{
    if (!valid(portnum))
        return 0;
    State& s = states[portnum];
    QByteArray packet;
    toCommand(s, packet);
    packet.append(char(CmdBit | (bit ? 0x10 : 0x00) | speedBits(s)));
    uchar answer = 0;
    if (!exchange(portnum, packet, 1, &answer))
        return 0;
    return (answer & 0x03) == 0x03 ? 1 : 0;
}

int owTouchByte(int portnum, int byte)
{
    if (!valid(portnum))
        return 0;
    State& s = states[portnum];
    QByteArray packet;
    toData(s, packet);
    appendData(packet, uchar(byte));
    uchar answer = 0;
    if (!exchange(portnum, packet, 1, &answer))
        return 0;
    return answer;
}

bool owWriteByte(int portnum, int byte)
{
    return valid(portnum) && owTouchByte(portnum, byte) == (byte & 0xFF);
}

int owReadByte(int portnum)
{
    return owTouchByte(portnum, 0xFF);
}

bool owBlock(int portnum, bool doReset, uchar* buffer, int length)
{
    if (!valid(portnum) || length < 0 || (length > 0 && !buffer))
        return false;
    if (doReset && !owTouchReset(portnum))
        return false;
    if (length == 0)
        return true;
    State& s = states[portnum];
    QByteArray packet;
    toData(s, packet);
    for (int i = 0; i < length; ++i)
        appendData(packet, buffer[i]);
    QByteArray answer(length, 0);
    if (!exchange(portnum, packet, length, reinterpret_cast<uchar*>(answer.data())))
        return false;
    memcpy(buffer, answer.constData(), size_t(length));
    return true;
}

int owSpeed(int portnum, int newSpeed)
{
    if (!valid(portnum))
        return 0;
    if (newSpeed == OneWire::SpeedNormal || newSpeed == OneWire::SpeedOverdrive
        || newSpeed == OneWire::SpeedFlex)
        states[portnum].speed = newSpeed;
    return states[portnum].speed;
}

int owLevel(int portnum, int newLevel)
{
    if (!valid(portnum))
        return 0;
    State& s = states[portnum];
    if (newLevel == s.level)
        return s.level;
    if (newLevel == OneWire::ModeNormal)
        setNormalLevel(portnum);
    else if (newLevel == OneWire::ModeStrong5)
        setStrongLevel(portnum);
    // The programming level needs a 12 V supply this adapter build does not offer.
    return s.level;
}

bool owProgramPulse(int portnum)
{
    Q_UNUSED(portnum)
    return false;
}

bool owWriteBytePower(int portnum, int byte)
{
    if (!valid(portnum))
        return false;
    if (owTouchByte(portnum, byte) != (byte & 0xFF))
        return false;
    return DS2480::owLevel(portnum, OneWire::ModeStrong5) == OneWire::ModeStrong5;
}

bool owReadBitPower(int portnum, int applyPowerResponse)
{
    if (!valid(portnum))
        return false;
    if (owTouchBit(portnum, 1) != (applyPowerResponse ? 1 : 0))
        return false;
    return DS2480::owLevel(portnum, OneWire::ModeStrong5) == OneWire::ModeStrong5;
}

int owReadBytePower(int portnum)
{
    if (!valid(portnum))
        return 0;
    const int byte = owTouchByte(portnum, 0xFF);
    DS2480::owLevel(portnum, OneWire::ModeStrong5);
    return byte;
}

bool owHasPowerDelivery(int portnum)
{
    return valid(portnum);
}

bool owHasOverDrive(int portnum)
{
    return valid(portnum);
}

bool owHasProgramPulse(int portnum)
{
    Q_UNUSED(portnum)
    return false;
}

bool owFirst(int portnum, bool doReset, bool alarmOnly)
{
    if (!valid(portnum))
        return false;
    State& s = states[portnum];
    s.restart();
    return owNext(portnum, doReset, alarmOnly);
}

bool owNext(int portnum, bool doReset, bool alarmOnly)
{
    Q_UNUSED(doReset) // a search always starts with a reset
    if (!valid(portnum))
        return false;
    State& s = states[portnum];
    if (s.lastDevice || !owTouchReset(portnum)) {
        s.restart();
        return false;
    }
    uchar rom[8];
    int lastZero = -1;
    if (!searchPass(portnum, alarmOnly, rom, s.lastDiscrepancy, &lastZero)) {
        s.restart();
        return false;
    }
    s.found(rom, lastZero);
    return true;
}

void owSerialNum(int portnum, uchar* serial, bool doRead)
{
    if (auto* n = network(portnum); n && serial)
        n->serialNum(serial, doRead);
}

void owFamilySearchSetup(int portnum, int family)
{
    if (auto* n = network(portnum))
        n->familySearchSetup(family);
}

void owSkipFamily(int portnum)
{
    if (auto* n = network(portnum))
        n->skipFamily();
}

bool owAccess(int portnum)
{
    auto* n = network(portnum);
    return n && n->access(busCalls, portnum);
}

bool owVerify(int portnum, bool alarmOnly)
{
    if (!owTouchReset(portnum))
        return false;
    State& s = states[portnum];
    uchar rom[8];
    int lastZero = -1;
    // Every bit forced from the current ROM id: only that device stays on the search path.
    if (!searchPass(portnum, alarmOnly, rom, 64, &lastZero))
        return false;
    return memcmp(rom, s.rom, 8) == 0;
}

bool owOverdriveAccess(int portnum)
{
    auto* n = network(portnum);
    return n && n->overdriveAccess(busCalls, portnum);
}
} // namespace DS2480
