// Memory banks of the modelled families, from the devices' datasheets, and the page reads of the
// DS2423 (Read Memory, and Read Memory + Counter with its CRC-16).

#include "onewire/onewire.h"

#include <QHash>
#include <QVector>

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
    if (!b || !isCounterMemory(rom, bank) || address < 0 || length < 0 || address + length > b->size)
        return false;
    if (length == 0)
        return true;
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
    if (!b || page < 0 || page >= b->pages || length < 0 || length > 32)
        return false;
    return readMemory(bank, handle, rom, page * 32, readContinue, buffer, length);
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
    return readPageExtraCRC(bank, handle, rom, page, buffer, length, nullptr, 0);
}

bool readPagePacket(int bank, int handle, const uchar rom[8], int page, uchar* buffer, int* length)
{
    uchar raw[32];
    if (!readPage(bank, handle, rom, page, false, raw, 32))
        return false;
    const int count = raw[0];
    if (count > 29)
        return false;
    // Packet CRC-16 seeded with the device's page number, over length byte, data and CRC.
    setcrc16(handle, ushort16(memoryBank(rom[0], bank)->start / 32 + page));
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
    if (!b || !isCounterMemory(rom, bank) || address < 0 || length < 0 || address + length > b->size)
        return false;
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
    if (!b || page < 0 || page >= b->pages || length < 0 || length > 29)
        return false;
    uchar packet[32];
    packet[0] = uchar(length);
    memcpy(packet + 1, data, size_t(length));
    setcrc16(handle, ushort16(b->start / 32 + page));
    ushort16 crc = 0;
    for (int i = 0; i < length + 1; ++i)
        crc = docrc16(handle, packet[i]);
    crc = ushort16(~crc);
    packet[length + 1] = uchar(crc & 0xFF);
    packet[length + 2] = uchar(crc >> 8);
    return writeMemory(bank, handle, rom, page * 32, packet, length + 3);
}
} // namespace OneWire
