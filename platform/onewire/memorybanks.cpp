// Memory banks of the modelled families, from the devices' datasheets, and their reads and writes:
// DS2423 (Read Memory, Read Memory + Counter with its CRC-16, scratchpad writes), DS2438 pages
// (through its scratchpad, CRC-8), DS2406 EPROM and status memory (read to the end with the
// device's CRC-16; programming needs a 12 V pulse) and the DS1920 alarm bytes (scratchpad, CRC-8).

#include "onewire/onewire.h"

#include <QHash>
#include <QVector>

#include <QThread>

#include <cstring>

namespace OneWire
{
namespace
{
    struct Family {
        QString name;
        QString alternate;
        QString description;
        QVector<MemoryBank> banks;
    };

    MemoryBank bank(const QString& description, int size, int pages, int start)
    {
        MemoryBank b;
        b.description = description;
        b.size = size;
        b.pages = pages;
        b.start = start;
        return b;
    }

    const QHash<int, Family>& families()
    {
        static const QHash<int, Family> table = [] {
            QHash<int, Family> t;
            {
                Family f { QStringLiteral("DS1920"), QStringLiteral("DS18S20"),
                    QStringLiteral("Digital thermometer, -55 to +100 degrees C, 0.5 degree register with "
                                   "count registers for finer readings; alarm thresholds in two user bytes."),
                    {} };
                MemoryBank s = bank(QStringLiteral("Scratchpad with alarm thresholds"), 2, 1, 2);
                s.readWrite = true;
                s.maxPacketDataLength = 0;
                f.banks << s;
                t.insert(0x10, f);
            }
            {
                Family f { QStringLiteral("DS2438"), QStringLiteral("Smart Battery Monitor"),
                    QStringLiteral(
                        "Battery monitor with temperature sensor, A/D converter for its supply and an "
                        "input, current accumulators and 40 bytes of user memory."),
                    {} };
                MemoryBank m = bank(QStringLiteral("Data memory pages with CRC"), 64, 8, 0);
                m.readWrite = true;
                m.pageAutoCRC = true;
                m.maxPacketDataLength = 5;
                f.banks << m;
                t.insert(0x26, f);
            }
            {
                Family f { QStringLiteral("DS2423"), QStringLiteral("4K RAM with counters"),
                    QStringLiteral("4096 bits of memory in 16 pages, four 32-bit counters: two count writes "
                                   "to pages 12 and 13, two count pulses on external inputs."),
                    {} };
                MemoryBank s = bank(QStringLiteral("Scratchpad"), 32, 1, 0);
                s.readWrite = true;
                MemoryBank main = bank(QStringLiteral("Main Memory"), 384, 12, 0);
                main.readWrite = true;
                main.generalPurpose = true;
                main.maxPacketDataLength = 29;
                MemoryBank write = bank(QStringLiteral("Memory with write cycle counter"), 64, 2, 384);
                write.readWrite = true;
                write.generalPurpose = true;
                write.pageAutoCRC = true;
                write.extraInfoLength = 8;
                write.extraInfoDescription = QStringLiteral("Write cycle counter");
                write.maxPacketDataLength = 29;
                MemoryBank external
                    = bank(QStringLiteral("Memory with externally triggered counter"), 64, 2, 448);
                external.readWrite = true;
                external.generalPurpose = true;
                external.pageAutoCRC = true;
                external.extraInfoLength = 8;
                external.extraInfoDescription = QStringLiteral("Externally triggered counter");
                external.maxPacketDataLength = 29;
                f.banks << s << main << write << external;
                t.insert(0x1D, f);
            }
            {
                Family f { QStringLiteral("DS2406"), QStringLiteral("DS2407"),
                    QStringLiteral("Dual addressable switch with 1024 bits of one-time programmable memory."),
                    {} };
                MemoryBank main = bank(QStringLiteral("Main Memory"), 128, 4, 0);
                main.writeOnce = true;
                main.generalPurpose = true;
                main.needsProgramPulse = true;
                main.canLockPage = true;
                main.pageAutoCRC = true;
                main.maxPacketDataLength = 29;
                MemoryBank status = bank(QStringLiteral("Status Memory"), 8, 1, 0);
                status.writeOnce = true;
                status.needsProgramPulse = true;
                f.banks << main << status;
                t.insert(0x12, f);
            }
            return t;
        }();
        return table;
    }

    bool select(int handle, const uchar rom[8])
    {
        owSerialNum(handle, const_cast<uchar*>(rom), false);
        return owAccess(handle);
    }

    bool isCounterMemory(const uchar rom[8], int bank)
    {
        return rom[0] == 0x1D && bank >= 1 && bank <= 3;
    }

    int pageSize(const MemoryBank& b)
    {
        return b.pages > 0 ? b.size / b.pages : b.size;
    }

    // DS2438: one page of eight bytes, recalled into the scratchpad and read with its CRC-8.
    bool readPage26(int handle, const uchar rom[8], int page, uchar out[8])
    {
        uchar recall[2] = { 0xB8, uchar(page) };
        if (!select(handle, rom) || !owBlock(handle, false, recall, 2))
            return false;
        uchar read[2 + 9];
        memset(read, 0xFF, sizeof read);
        read[0] = 0xBE;
        read[1] = uchar(page);
        if (!select(handle, rom) || !owBlock(handle, false, read, int(sizeof read)))
            return false;
        if (crc8(read + 2, 9) != 0)
            return false;
        memcpy(out, read + 2, 8);
        return true;
    }

    // DS2438: a whole page through the scratchpad: write, read back and check, copy.
    bool writePage26(int handle, const uchar rom[8], int page, const uchar data[8])
    {
        uchar write[2 + 8] = { 0x4E, uchar(page) };
        memcpy(write + 2, data, 8);
        if (!select(handle, rom) || !owBlock(handle, false, write, int(sizeof write)))
            return false;
        uchar read[2 + 9];
        memset(read, 0xFF, sizeof read);
        read[0] = 0xBE;
        read[1] = uchar(page);
        if (!select(handle, rom) || !owBlock(handle, false, read, int(sizeof read)) || crc8(read + 2, 9) != 0
            || memcmp(read + 2, data, 8) != 0)
            return false;
        uchar copy[2] = { 0x48, uchar(page) };
        return select(handle, rom) && owBlock(handle, false, copy, 2);
    }

    // DS2406: Read Memory (main, bank 0) or Read Status (bank 1) from `start` through the end of
    // the field, then the device's inverted CRC-16 of command, address and every byte read.
    bool readField12(int handle, const uchar rom[8], int bank, int start, uchar* out)
    {
        const int fieldSize = bank == 0 ? 128 : 8;
        QByteArray block(3 + (fieldSize - start) + 2, char(0xFF));
        block[0] = char(bank == 0 ? 0xF0 : 0xAA);
        block[1] = char(start & 0xFF);
        block[2] = char(start >> 8);
        if (!select(handle, rom)
            || !owBlock(handle, false, reinterpret_cast<uchar*>(block.data()), block.size()))
            return false;
        setcrc16(handle, 0);
        ushort16 crc = 0;
        for (char byte : qAsConst(block))
            crc = docrc16(handle, uchar(byte));
        if (crc != 0xB001)
            return false;
        memcpy(out, block.constData() + 3, size_t(fieldSize - start));
        return true;
    }

    // DS2406 EPROM, byte by byte: Write Memory with the address and byte, the device's CRC-16 of
    // them checked, the 12 V programming pulse, then the byte read back as programmed. Programming
    // only clears bits, so a byte that would need one set reads back different and fails. Without
    // a 12 V supply at the adapter the write fails before touching the bus.
    bool programEprom12(int handle, const uchar rom[8], int address, const uchar* data, int length)
    {
        if (!owHasProgramPulse(handle))
            return false;
        for (int i = 0; i < length; ++i) {
            const int target = address + i;
            uchar block[6] = { 0x0F, uchar(target & 0xFF), uchar(target >> 8), data[i], 0xFF, 0xFF };
            if (!select(handle, rom) || !owBlock(handle, false, block, 6))
                return false;
            setcrc16(handle, 0);
            ushort16 crc = 0;
            for (uchar byte : block)
                crc = docrc16(handle, byte);
            if (crc != 0xB001 || !owProgramPulse(handle) || owReadByte(handle) != data[i])
                return false;
        }
        return true;
    }

    // DS1920: the scratchpad with its CRC-8 (alarm bytes at 2 and 3).
    bool readScratchpad10(int handle, const uchar rom[8], uchar out[9])
    {
        uchar read[1 + 9];
        memset(read, 0xFF, sizeof read);
        read[0] = 0xBE;
        if (!select(handle, rom) || !owBlock(handle, false, read, int(sizeof read)) || crc8(read + 1, 9) != 0)
            return false;
        memcpy(out, read + 1, 9);
        return true;
    }

    // DS1920: new alarm bytes into the scratchpad, checked, then copied to its EEPROM under the
    // strong pull-up the copy needs (10 ms).
    bool writeAlarms10(int handle, const uchar rom[8], uchar high, uchar low)
    {
        uchar write[3] = { 0x4E, high, low };
        uchar pad[9];
        if (!select(handle, rom) || !owBlock(handle, false, write, 3) || !readScratchpad10(handle, rom, pad)
            || pad[2] != high || pad[3] != low)
            return false;
        if (!select(handle, rom) || !owWriteBytePower(handle, 0x48))
            return false;
        QThread::msleep(10);
        owLevel(handle, ModeNormal);
        return true;
    }

    // Reads `length` bytes at `address` of a bank of the families without counters.
    bool readOther(
        int bank, int handle, const uchar rom[8], const MemoryBank& b, int address, uchar* buffer, int length)
    {
        switch (rom[0]) {
        case 0x26: {
            for (int page = address / 8; page <= (address + length - 1) / 8; ++page) {
                uchar data[8];
                if (!readPage26(handle, rom, page, data))
                    return false;
                const int from = qMax(address, page * 8);
                const int to = qMin(address + length, page * 8 + 8);
                memcpy(buffer + (from - address), data + (from - page * 8), size_t(to - from));
            }
            return true;
        }
        case 0x12: {
            uchar field[128];
            if (!readField12(handle, rom, bank, address, field))
                return false;
            memcpy(buffer, field, size_t(length));
            return true;
        }
        case 0x10: {
            uchar pad[9];
            if (!readScratchpad10(handle, rom, pad))
                return false;
            memcpy(buffer, pad + b.start + address, size_t(length));
            return true;
        }
        default:
            return false;
        }
    }

    bool writeOther(
        int handle, const uchar rom[8], const MemoryBank& b, int address, const uchar* data, int length)
    {
        switch (rom[0]) {
        case 0x26:
            // Each page touched is read, changed and written back whole.
            for (int page = address / 8; page <= (address + length - 1) / 8; ++page) {
                uchar bytes[8];
                if (!readPage26(handle, rom, page, bytes))
                    return false;
                const int from = qMax(address, page * 8);
                const int to = qMin(address + length, page * 8 + 8);
                memcpy(bytes + (from - page * 8), data + (from - address), size_t(to - from));
                if (!writePage26(handle, rom, page, bytes))
                    return false;
            }
            return true;
        case 0x10: {
            uchar pad[9];
            if (!readScratchpad10(handle, rom, pad))
                return false;
            memcpy(pad + b.start + address, data, size_t(length));
            return writeAlarms10(handle, rom, pad[2], pad[3]);
        }
        case 0x12:
            return b.start == 0 && b.size == 128 && programEprom12(handle, rom, address, data, length);
        default:
            return false;
        }
    }
} // namespace

int numberOfBanks(int family)
{
    return families().value(family).banks.size();
}

QString familyName(int family)
{
    return families().value(family).name;
}

QString familyAlternateName(int family)
{
    return families().value(family).alternate;
}

QString familyDescription(int family)
{
    return families().value(family).description;
}

const MemoryBank* memoryBank(int family, int bank)
{
    auto it = families().constFind(family);
    if (it == families().constEnd() || bank < 0 || bank >= it->banks.size())
        return nullptr;
    return &it->banks.at(bank);
}

bool readMemory(
    int bank, int handle, const uchar rom[8], int address, bool readContinue, uchar* buffer, int length)
{
    Q_UNUSED(readContinue)
    const MemoryBank* b = memoryBank(rom[0], bank);
    if (!b || address < 0 || length < 0 || address + length > b->size)
        return false;
    if (length == 0)
        return true;
    if (!isCounterMemory(rom, bank))
        return readOther(bank, handle, rom, *b, address, buffer, length);
    if (!select(handle, rom))
        return false;
    const int start = b->start + address;
    QByteArray block(3 + length, char(0xFF));
    block[0] = char(0xF0);
    block[1] = char(start & 0xFF);
    block[2] = char(start >> 8);
    if (!owBlock(handle, false, reinterpret_cast<uchar*>(block.data()), block.size()))
        return false;
    memcpy(buffer, block.constData() + 3, size_t(length));
    return true;
}

bool readPage(
    int bank, int handle, const uchar rom[8], int page, bool readContinue, uchar* buffer, int length)
{
    const MemoryBank* b = memoryBank(rom[0], bank);
    if (!b || page < 0 || page >= b->pages || length < 0 || length > pageSize(*b))
        return false;
    return readMemory(bank, handle, rom, page * pageSize(*b), readContinue, buffer, length);
}

bool readPageExtraCRC(int bank, int handle, const uchar rom[8], int page, uchar* buffer, int length,
    uchar* extra, int extraLength)
{
    const MemoryBank* b = memoryBank(rom[0], bank);
    if (!b || !isCounterMemory(rom, bank) || page < 0 || page >= b->pages || length < 0 || length > 32
        || extraLength < 0 || extraLength > 8)
        return false;
    if (!select(handle, rom))
        return false;
    // Read Memory + Counter from the page start: 32 data bytes, counter, four zeros, CRC-16.
    const int start = b->start + page * 32;
    uchar block[3 + 32 + 8 + 2];
    memset(block, 0xFF, sizeof block);
    block[0] = 0xA5;
    block[1] = uchar(start & 0xFF);
    block[2] = uchar(start >> 8);
    if (!owBlock(handle, false, block, int(sizeof block)))
        return false;
    setcrc16(handle, 0);
    ushort16 crc = 0;
    for (uchar byte : block)
        crc = docrc16(handle, byte);
    if (crc != 0xB001)
        return false;
    memcpy(buffer, block + 3, size_t(length));
    if (extra && extraLength > 0)
        memcpy(extra, block + 3 + 32, size_t(extraLength));
    return true;
}

bool readPageCRC(int bank, int handle, const uchar rom[8], int page, uchar* buffer, int length)
{
    // A DS2438 page is always read with the device's CRC-8.
    if (rom[0] == 0x26)
        return readPage(bank, handle, rom, page, false, buffer, length);
    return readPageExtraCRC(bank, handle, rom, page, buffer, length, nullptr, 0);
}

bool readPagePacket(int bank, int handle, const uchar rom[8], int page, uchar* buffer, int* length)
{
    const MemoryBank* b = memoryBank(rom[0], bank);
    if (!b)
        return false;
    const int size = pageSize(*b);
    uchar raw[32];
    if (size < 4 || size > 32 || !readPage(bank, handle, rom, page, false, raw, size))
        return false;
    const int count = raw[0];
    if (count > size - 3)
        return false;
    // Packet CRC-16 seeded with the device's page number, over length byte, data and CRC.
    setcrc16(handle, ushort16(b->start / size + page));
    ushort16 crc = 0;
    for (int i = 0; i < count + 3; ++i)
        crc = docrc16(handle, raw[i]);
    if (crc != 0xB001)
        return false;
    memcpy(buffer, raw + 1, size_t(count));
    *length = count;
    return true;
}

bool writeMemory(int bank, int handle, const uchar rom[8], int address, const uchar* data, int length)
{
    const MemoryBank* b = memoryBank(rom[0], bank);
    if (!b || address < 0 || length < 0 || address + length > b->size)
        return false;
    if (length == 0)
        return true;
    if (!isCounterMemory(rom, bank))
        return writeOther(handle, rom, *b, address, data, length);
    // Through the scratchpad, one page part at a time: write, read back and check, copy.
    for (int done = 0; done < length;) {
        const int target = b->start + address + done;
        const int chunk = qMin(length - done, 32 - (target & 31));
        if (!select(handle, rom))
            return false;
        QByteArray write(3, 0);
        write[0] = char(0x0F);
        write[1] = char(target & 0xFF);
        write[2] = char(target >> 8);
        write.append(reinterpret_cast<const char*>(data + done), chunk);
        if (!owBlock(handle, false, reinterpret_cast<uchar*>(write.data()), write.size()))
            return false;
        if (!select(handle, rom))
            return false;
        QByteArray read(4 + chunk, char(0xFF));
        read[0] = char(0xAA);
        if (!owBlock(handle, false, reinterpret_cast<uchar*>(read.data()), read.size()))
            return false;
        const int ending = (target & 31) + chunk - 1;
        if (uchar(read.at(1)) != (target & 0xFF) || uchar(read.at(2)) != (target >> 8)
            || uchar(read.at(3)) != ending
            || read.mid(4) != QByteArray(reinterpret_cast<const char*>(data + done), chunk))
            return false;
        if (!select(handle, rom))
            return false;
        uchar copy[5] = { 0x5A, uchar(target & 0xFF), uchar(target >> 8), uchar(ending), 0xFF };
        if (!owBlock(handle, false, copy, 5) || copy[4] != 0xAA)
            return false;
        done += chunk;
    }
    return true;
}

bool writePagePacket(int bank, int handle, const uchar rom[8], int page, const uchar* data, int length)
{
    const MemoryBank* b = memoryBank(rom[0], bank);
    const int size = b ? pageSize(*b) : 0;
    if (!b || size < 4 || size > 32 || page < 0 || page >= b->pages || length < 0 || length > size - 3)
        return false;
    uchar packet[32];
    packet[0] = uchar(length);
    memcpy(packet + 1, data, size_t(length));
    setcrc16(handle, ushort16(b->start / size + page));
    ushort16 crc = 0;
    for (int i = 0; i < length + 1; ++i)
        crc = docrc16(handle, packet[i]);
    crc = ushort16(~crc);
    packet[length + 1] = uchar(crc & 0xFF);
    packet[length + 2] = uchar(crc >> 8);
    return writeMemory(bank, handle, rom, page * size, packet, length + 3);
}
} // namespace OneWire
