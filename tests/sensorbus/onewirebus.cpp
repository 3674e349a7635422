#include "onewirebus.h"

#include <cmath>
#include <cstring>

namespace
{
uint8_t crc8(const uint8_t* bytes, int length)
{
    uint8_t crc = 0;
    for (int i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint8_t((crc >> 1) ^ 0x8C) : uint8_t(crc >> 1);
    }
    return crc;
}
} // namespace

OneWireSlave::OneWireSlave(const uint8_t rom[8])
{
    memcpy(m_rom, rom, 8);
}

void OneWireSlave::makeRom(uint8_t family, uint64_t serial, uint8_t rom[8])
{
    rom[0] = family;
    for (int i = 1; i <= 6; ++i)
        rom[i] = uint8_t(serial >> (8 * (i - 1)));
    rom[7] = crc8(rom, 7);
}

void OneWireSlave::reset()
{
    busReset();
    m_state = RomCommand;
    m_bitCount = 0;
    m_byte = 0;
    m_sendBits.clear();
    m_sendIndex = 0;
}

void OneWireSlave::expectData()
{
    m_state = FunctionData;
    m_bitCount = 0;
    m_byte = 0;
}

void OneWireSlave::reply(const std::vector<uint8_t>& bytes)
{
    m_sendBits.clear();
    m_sendIndex = 0;
    for (uint8_t b : bytes)
        for (int i = 0; i < 8; ++i)
            m_sendBits.push_back((b >> i) & 1);
    m_state = Sending;
}

int OneWireSlave::drive() const
{
    switch (m_state) {
    case Search:
        if (m_searchPhase == 0)
            return romBit(m_searchBit);
        if (m_searchPhase == 1)
            return romBit(m_searchBit) ^ 1;
        return 1;
    case ReadRom:
    case Sending:
        return m_sendIndex < m_sendBits.size() ? m_sendBits[m_sendIndex] : 1;
    default:
        return 1;
    }
}

void OneWireSlave::sample(int line)
{
    switch (m_state) {
    case Idle:
    case Inactive:
        return;
    case Search:
        if (m_searchPhase < 2) {
            ++m_searchPhase;
            return;
        }
        if (line != romBit(m_searchBit)) {
            m_state = Inactive;
            return;
        }
        m_searchPhase = 0;
        if (++m_searchBit == 64)
            m_state = FunctionCommand;
        return;
    case ReadRom:
    case Sending:
        if (m_sendIndex < m_sendBits.size())
            ++m_sendIndex;
        if (m_sendIndex >= m_sendBits.size() && m_state == ReadRom)
            m_state = FunctionCommand;
        return;
    case Match:
        if (line != romBit(m_bitCount)) {
            m_state = Inactive;
            return;
        }
        if (++m_bitCount == 64) {
            m_state = FunctionCommand;
            m_bitCount = 0;
            m_byte = 0;
        }
        return;
    case RomCommand:
    case FunctionCommand:
    case FunctionData:
        m_byte |= uint8_t(line << m_bitCount);
        if (++m_bitCount == 8) {
            const uint8_t byte = m_byte;
            m_bitCount = 0;
            m_byte = 0;
            byteReceived(byte);
        }
        return;
    }
}

void OneWireSlave::byteReceived(uint8_t byte)
{
    if (m_state == FunctionData) {
        data(byte);
        return;
    }
    if (m_state == FunctionCommand) {
        function(byte);
        return;
    }
    switch (byte) {
    case 0xF0: // search
        m_state = Search;
        m_searchBit = 0;
        m_searchPhase = 0;
        break;
    case 0xEC: // alarm search: no model raises an alarm
        m_state = Inactive;
        break;
    case 0x55: // match
        m_state = Match;
        m_bitCount = 0;
        break;
    case 0xCC: // skip
        m_state = FunctionCommand;
        break;
    case 0x33: // read ROM
        m_sendBits.clear();
        m_sendIndex = 0;
        for (int i = 0; i < 64; ++i)
            m_sendBits.push_back(romBit(i));
        m_state = ReadRom;
        break;
    default:
        m_state = Inactive;
        break;
    }
}

DS18S20Model::DS18S20Model(uint64_t serial, double celsius_)
    : OneWireSlave([serial] {
        static uint8_t rom[8];
        makeRom(0x10, serial, rom);
        return rom;
    }())
    , celsius(celsius_)
{
}

void DS18S20Model::setRegisters(uint16_t temperature, uint8_t countRemain, uint8_t countPerC)
{
    m_fixed = true;
    m_fixedRegisters[0] = uint8_t(temperature & 0xFF);
    m_fixedRegisters[1] = uint8_t(temperature >> 8);
    m_fixedRegisters[2] = countRemain;
    m_fixedRegisters[3] = countPerC;
}

void DS18S20Model::convert()
{
    ++m_conversions;
    if (m_fixed) {
        memcpy(m_registers, m_fixedRegisters, 4);
        return;
    }
    // TEMP_READ is the half-degree register with bit 0 dropped; COUNT_REMAIN supplies the rest.
    const int sixteenths = int(std::lround(celsius * 16.0));
    const int whole = int(std::floor(sixteenths / 16.0));
    // T = whole - 0.25 + (16 - remain) / 16
    int remain = 16 - (sixteenths - whole * 16) - 4;
    int registerValue = whole * 2 + ((sixteenths - whole * 16) >= 8 ? 1 : 0);
    if (remain < 0) {
        remain += 16;
        registerValue = (whole + 1) * 2;
    }
    m_registers[0] = uint8_t(registerValue & 0xFF);
    m_registers[1] = uint8_t((registerValue >> 8) & 0xFF);
    m_registers[2] = uint8_t(remain);
    m_registers[3] = 0x10;
}

std::vector<uint8_t> DS18S20Model::scratchpad() const
{
    std::vector<uint8_t> pad { m_registers[0], m_registers[1], alarmHigh, alarmLow, 0xFF, 0xFF,
        m_registers[2], m_registers[3] };
    pad.push_back(crc8(pad.data(), 8));
    return pad;
}

void DS18S20Model::strongPullUp()
{
    if (!m_converting)
        return;
    m_converting = false;
    convert();
}

void DS18S20Model::function(uint8_t command)
{
    if (command == 0xBE)
        reply(scratchpad());
    if (command == 0x4E) {
        m_written = 0;
        expectData();
    }
    if (command == 0x44) {
        // Externally powered, the conversion is done at once; parasite-powered, it waits for power.
        if (parasite)
            m_converting = true;
        else
            convert();
    }
    // Copy Scratchpad (0x48) finishes at once here; others are ignored.
}

void DS18S20Model::data(uint8_t byte)
{
    if (m_written == 0)
        alarmHigh = byte;
    else if (m_written == 1)
        alarmLow = byte;
    ++m_written;
}

uint16_t oneWireCrc16(const std::vector<uint8_t>& bytes)
{
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

std::vector<uint8_t> invertedCrc16(const std::vector<uint8_t>& bytes)
{
    const uint16_t crc = uint16_t(~oneWireCrc16(bytes));
    return { uint8_t(crc & 0xFF), uint8_t(crc >> 8) };
}

namespace
{
template <typename T> const uint8_t* romFor(uint8_t family, uint64_t serial)
{
    static thread_local uint8_t rom[8];
    OneWireSlave::makeRom(family, serial, rom);
    return rom;
}
} // namespace

DS2438Model::DS2438Model(uint64_t serial, double c, double d, double a)
    : OneWireSlave(romFor<DS2438Model>(0x26, serial))
    , celsius(c)
    , vdd(d)
    , vad(a)
{
    pages[0][0] = 0x0F; // IAD, CA, EE, AD set: A/D reads VDD
}

void DS2438Model::function(uint8_t command)
{
    m_command = command;
    m_index = -1;
    switch (command) {
    case 0x44: { // Convert T: 13 bits, 0.03125 degrees each, in bits 15-3
        const int16_t raw = int16_t(int(std::lround(celsius / 0.03125)) * 8);
        pages[0][1] = uint8_t(raw & 0xFF);
        pages[0][2] = uint8_t((raw >> 8) & 0xFF);
        break;
    }
    case 0xB4: { // Convert V: 10 mV steps of VDD or VAD
        const int raw = int(std::lround(((pages[0][0] & 0x08) ? vdd : vad) / 0.01)) & 0x3FF;
        pages[0][3] = uint8_t(raw & 0xFF);
        pages[0][4] = uint8_t(raw >> 8);
        break;
    }
    case 0xB8: // Recall page, 0xBE read scratchpad, 0x4E write scratchpad, 0x48 copy scratchpad
    case 0xBE:
    case 0x4E:
    case 0x48:
        expectData();
        break;
    default:
        break;
    }
}

void DS2438Model::data(uint8_t byte)
{
    if (m_index < 0) {
        // The page number.
        m_index = 0;
        m_page = byte & 7;
        if (m_command == 0xB8)
            memcpy(m_scratch, pages[m_page], 8);
        else if (m_command == 0x48)
            memcpy(pages[m_page], m_scratch, 8);
        else if (m_command == 0xBE) {
            std::vector<uint8_t> page(m_scratch, m_scratch + 8);
            uint8_t crc = 0;
            for (uint8_t b : page) {
                crc ^= b;
                for (int i = 0; i < 8; ++i)
                    crc = (crc & 1) ? uint8_t((crc >> 1) ^ 0x8C) : uint8_t(crc >> 1);
            }
            page.push_back(crc);
            reply(page);
        }
        return;
    }
    if (m_command == 0x4E && m_index < 8)
        m_scratch[m_index++] = byte;
}

DS2423Model::DS2423Model(uint64_t serial)
    : OneWireSlave(romFor<DS2423Model>(0x1D, serial))
{
}

void DS2423Model::function(uint8_t command)
{
    m_command = command;
    m_received = { command };
    if (command == 0xA5 || command == 0xF0 || command == 0x0F || command == 0x5A)
        expectData();
    if (command == 0xAA) {
        // Read Scratchpad: target address, E/S, then the data written.
        std::vector<uint8_t> out { uint8_t(m_target & 0xFF), uint8_t(m_target >> 8), uint8_t(m_ending) };
        for (int i = m_target & 31; i <= m_ending; ++i)
            out.push_back(m_scratch[i]);
        reply(out);
    }
}

void DS2423Model::data(uint8_t byte)
{
    m_received.push_back(byte);
    if (m_command == 0x0F) {
        // Write Scratchpad: target address, then data from its offset in the page.
        if (m_received.size() == 3) {
            m_target = (m_received[1] | (m_received[2] << 8)) & 0x1FF;
            m_ending = (m_target & 31) - 1;
        } else if (m_received.size() > 3 && m_ending < 31) {
            m_scratch[++m_ending] = byte;
        }
        return;
    }
    if (m_command == 0x5A) {
        // Copy Scratchpad: the authorisation must repeat target and E/S; success answers 0xAA.
        if (m_received.size() < 4)
            return;
        const int target = m_received[1] | (m_received[2] << 8);
        if (target == m_target && m_received[3] == m_ending) {
            for (int i = m_target & 31; i <= m_ending; ++i)
                memory[(m_target & ~31) + i] = m_scratch[i];
            reply({ 0xAA, 0xAA, 0xAA, 0xAA });
        }
        return;
    }
    if (m_received.size() < 3)
        return;
    const int address = (m_received[1] | (m_received[2] << 8)) & 0x1FF;
    std::vector<uint8_t> out;
    if (m_command == 0xF0) {
        // Read Memory: data to the end of memory, no CRC.
        out.assign(memory + address, memory + 512);
        reply(out);
        return;
    }
    for (int a = address; a <= (address | 31); ++a)
        out.push_back(memory[a]);
    const uint32_t counter = counters[(address >> 5) & 15];
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(counter >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        out.push_back(0x00);
    std::vector<uint8_t> all = m_received;
    all.insert(all.end(), out.begin(), out.end());
    const std::vector<uint8_t> crc = invertedCrc16(all);
    out.insert(out.end(), crc.begin(), crc.end());
    reply(out);
}

DS2406Model::DS2406Model(uint64_t serial)
    : OneWireSlave(romFor<DS2406Model>(0x12, serial))
{
}

uint8_t DS2406Model::info() const
{
    // Supply present, two channels, activity latches, levels follow the flip-flops, flip-flops.
    const uint8_t ffA = (status7 >> 5) & 1;
    const uint8_t ffB = (status7 >> 6) & 1;
    return uint8_t(0x80 | 0x40 | activity | (ffB << 3) | (ffA << 2) | (ffB << 1) | ffA);
}

void DS2406Model::function(uint8_t command)
{
    m_command = command;
    m_received = { command };
    m_programAddress = -1;
    if (command == 0xF5 || command == 0x55 || command == 0xF0 || command == 0xAA || command == 0x0F)
        expectData();
}

void DS2406Model::programPulse()
{
    if (m_programAddress < 0)
        return;
    const uint8_t wanted = m_received[3];
    memory[m_programAddress] &= wanted;
    reply({ memory[m_programAddress] });
    m_programAddress = -1;
}

void DS2406Model::data(uint8_t byte)
{
    m_received.push_back(byte);
    if (m_command == 0xF5 && m_received.size() == 3) {
        std::vector<uint8_t> out { info() };
        std::vector<uint8_t> all = m_received;
        all.push_back(out[0]);
        const std::vector<uint8_t> crc = invertedCrc16(all);
        out.insert(out.end(), crc.begin(), crc.end());
        if (m_received[1] & 0x80)
            activity = 0;
        reply(out);
    } else if (m_command == 0x0F && m_received.size() == 4) {
        // Write Memory: address and data echoed as their CRC-16; programmed by the pulse.
        m_programAddress = (m_received[1] | (m_received[2] << 8)) & 0x7F;
        reply(invertedCrc16(m_received));
    } else if ((m_command == 0xF0 || m_command == 0xAA) && m_received.size() == 3) {
        // Read Memory / Read Status: to the end of the field, then the CRC-16 of all of it.
        const int address = m_received[1] | (m_received[2] << 8);
        std::vector<uint8_t> field;
        if (m_command == 0xF0)
            field.assign(memory, memory + 128);
        else {
            field.assign(status, status + 7);
            field.push_back(status7);
        }
        std::vector<uint8_t> out;
        if (address < int(field.size()))
            out.assign(field.begin() + address, field.end());
        std::vector<uint8_t> all = m_received;
        all.insert(all.end(), out.begin(), out.end());
        const std::vector<uint8_t> crc = invertedCrc16(all);
        out.insert(out.end(), crc.begin(), crc.end());
        reply(out);
    } else if (m_command == 0x55 && m_received.size() == 4) {
        if (m_received[1] == 0x07 && m_received[2] == 0x00)
            status7 = m_received[3];
        reply(invertedCrc16(m_received));
    }
}

void OneWireBus::strongPullUp()
{
    for (auto& s : m_slaves)
        s->strongPullUp();
}

void OneWireBus::programPulse()
{
    for (auto& s : m_slaves)
        s->programPulse();
}

bool OneWireBus::reset()
{
    for (auto& s : m_slaves)
        s->reset();
    return !m_slaves.empty();
}

int OneWireBus::touchBit(int bit)
{
    int line = bit ? 1 : 0;
    for (auto& s : m_slaves)
        line &= s->drive();
    for (auto& s : m_slaves)
        s->sample(line);
    return line;
}

uint8_t OneWireBus::touchByte(uint8_t byte)
{
    uint8_t out = 0;
    for (int i = 0; i < 8; ++i)
        out |= uint8_t(touchBit((byte >> i) & 1) << i);
    return out;
}
