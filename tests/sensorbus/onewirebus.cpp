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
    m_state = RomCommand;
    m_bitCount = 0;
    m_byte = 0;
    m_sendBits.clear();
    m_sendIndex = 0;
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

std::vector<uint8_t> DS18S20Model::scratchpad() const
{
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
    std::vector<uint8_t> pad { uint8_t(registerValue & 0xFF), uint8_t((registerValue >> 8) & 0xFF), 0x4B,
        0x46, 0xFF, 0xFF, uint8_t(remain), 0x10 };
    pad.push_back(crc8(pad.data(), 8));
    return pad;
}

void DS18S20Model::function(uint8_t command)
{
    if (command == 0xBE)
        reply(scratchpad());
    // Convert T (0x44) finishes at once here; other commands are ignored.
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
