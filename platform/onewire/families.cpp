// Device-family functions: DS2438 battery monitor, DS2423 counter, DS2406/DS2407 switch.

#include "onewire/onewire.h"

#include <QThread>

#include <cstring>

namespace OneWire
{
namespace
{
    bool select(int handle, const uchar rom[8])
    {
        owSerialNum(handle, const_cast<uchar*>(rom), false);
        return owAccess(handle);
    }

    // CRC-16 over bytes followed by the device's inverted CRC must leave the fixed residue.
    bool crc16Matches(int handle, const uchar* bytes, int length)
    {
        setcrc16(handle, 0);
        ushort16 crc = 0;
        for (int i = 0; i < length; ++i)
            crc = docrc16(handle, bytes[i]);
        return crc == 0xB001;
    }

    bool readPage0(int handle, const uchar rom[8], uchar page[8])
    {
        if (!select(handle, rom))
            return false;
        uchar recall[2] = { 0xB8, 0x00 };
        if (!owBlock(handle, false, recall, 2))
            return false;
        if (!select(handle, rom))
            return false;
        uchar block[11];
        block[0] = 0xBE;
        block[1] = 0x00;
        memset(block + 2, 0xFF, 9);
        if (!owBlock(handle, false, block, 11) || crc8(block + 2, 9) != 0)
            return false;
        memcpy(page, block + 2, 8);
        return true;
    }

    bool command(int handle, const uchar rom[8], uchar code)
    {
        return select(handle, rom) && owWriteByte(handle, code);
    }
} // namespace

bool readTemperature26(int handle, const uchar rom[8], float* celsius)
{
    if (!command(handle, rom, 0x44))
        return false;
    // Conversion takes up to 10 ms.
    QThread::msleep(10);
    uchar page[8];
    if (!readPage0(handle, rom, page))
        return false;
    const qint16 raw = qint16(page[1] | (page[2] << 8));
    *celsius = float(raw >> 3) * 0.03125f;
    return true;
}

bool readAtoD26(int handle, bool supply, const uchar rom[8], float* volts)
{
    uchar page[8];
    if (!readPage0(handle, rom, page))
        return false;
    const uchar config = supply ? uchar(page[0] | 0x08) : uchar(page[0] & ~0x08);
    if (!select(handle, rom))
        return false;
    uchar write[3] = { 0x4E, 0x00, config };
    if (!owBlock(handle, false, write, 3))
        return false;
    if (!select(handle, rom))
        return false;
    uchar copy[2] = { 0x48, 0x00 };
    if (!owBlock(handle, false, copy, 2))
        return false;
    QThread::msleep(10);
    if (!command(handle, rom, 0xB4))
        return false;
    QThread::msleep(4);
    if (!readPage0(handle, rom, page))
        return false;
    *volts = float((page[3] | (page[4] << 8)) & 0x3FF) * 0.01f;
    return true;
}

bool readCounter1D(int handle, const uchar rom[8], int page, quint32* count)
{
    if (page < 0 || page > 15 || !select(handle, rom))
        return false;
    const int address = (page << 5) + 31;
    uchar block[14];
    block[0] = 0xA5;
    block[1] = uchar(address & 0xFF);
    block[2] = uchar(address >> 8);
    memset(block + 3, 0xFF, 11);
    if (!owBlock(handle, false, block, 14) || !crc16Matches(handle, block, 14))
        return false;
    *count = quint32(block[4]) | quint32(block[5]) << 8 | quint32(block[6]) << 16 | quint32(block[7]) << 24;
    return true;
}

int readSwitch12(int handle, const uchar rom[8], int clearActivity)
{
    if (!select(handle, rom))
        return -1;
    uchar block[6] = { 0xF5, uchar(clearActivity ? 0xD5 : 0x55), 0xFF, 0xFF, 0xFF, 0xFF };
    if (!owBlock(handle, false, block, 6) || !crc16Matches(handle, block, 6))
        return -1;
    return block[3];
}

bool setSwitch12(int handle, const uchar rom[8], const uchar record[6])
{
    if (!select(handle, rom))
        return false;
    // Bits 0-4 set; a flip-flop bit cleared turns its channel on: bit 6 for B, bit 5 for A.
    uchar status = 0x1F;
    if (!record[1])
        status |= 0x40;
    if (!record[2])
        status |= 0x20;
    uchar block[6] = { 0x55, 0x07, 0x00, status, 0xFF, 0xFF };
    return owBlock(handle, false, block, 6) && crc16Matches(handle, block, 6);
}
} // namespace OneWire
