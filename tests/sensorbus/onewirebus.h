#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// A virtual 1-Wire bus at the level of time slots: each device model drives or releases the
// line in every slot and follows the ROM and function commands as a real slave would.
class OneWireSlave
{
public:
    explicit OneWireSlave(const uint8_t rom[8]);
    virtual ~OneWireSlave() = default;
    const uint8_t* rom() const { return m_rom; }
    void reset();
    // The bit this slave drives in the next slot (1: released).
    int drive() const;
    // The line's value in the slot just ended.
    void sample(int line);
    // A 12 V programming pulse on the line.
    virtual void programPulse() { }
    // The master holds the line at 5 V through its strong pull-up (power for a parasite device).
    virtual void strongPullUp() { }

    // A ROM id with a correct CRC for a family and serial number.
    static void makeRom(uint8_t family, uint64_t serial, uint8_t rom[8]);

protected:
    // A reset pulse on the line.
    virtual void busReset() { }
    // Function commands after the device was selected; reply() queues bytes to send,
    // expectData() makes the following bytes arrive at data().
    virtual void function(uint8_t command) = 0;
    virtual void data(uint8_t byte) { (void)byte; }
    void reply(const std::vector<uint8_t>& bytes);
    void expectData();

private:
    enum State { Idle, RomCommand, Search, Match, ReadRom, FunctionCommand, FunctionData, Sending, Inactive };
    int romBit(int i) const { return (m_rom[i / 8] >> (i % 8)) & 1; }
    void byteReceived(uint8_t byte);

    uint8_t m_rom[8];
    State m_state = Idle;
    int m_bitCount = 0;
    uint8_t m_byte = 0;
    int m_searchBit = 0;
    int m_searchPhase = 0;
    std::vector<int> m_sendBits;
    size_t m_sendIndex = 0;
};

// DS18S20 (family 0x10): Convert T and Read Scratchpad, with the count registers set so that the
// extended-resolution reading gives the modelled temperature; Write Scratchpad sets the alarm
// bytes, Copy Scratchpad keeps them (the EEPROM is not modelled apart).
// Parasite-powered (as every DS1920 iButton is), a Convert T takes effect only when the master
// holds the line high with its strong pull-up before the next reset; until a conversion succeeds
// the temperature register keeps its power-on value, +85 degrees (DS18S20 data sheet).
class DS18S20Model : public OneWireSlave
{
public:
    DS18S20Model(uint64_t serial, double celsius);
    std::vector<uint8_t> scratchpad() const;
    // Converts to these registers instead of the ones celsius gives.
    void setRegisters(uint16_t temperature, uint8_t countRemain, uint8_t countPerC);
    void strongPullUp() override;
    double celsius;
    uint8_t alarmHigh = 0x4B;
    uint8_t alarmLow = 0x46;
    bool parasite = false;
    int conversions() const { return m_conversions; }

protected:
    void busReset() override { m_converting = false; }
    void function(uint8_t command) override;
    void data(uint8_t byte) override;

private:
    void convert();

    int m_written = -1;
    bool m_converting = false;
    bool m_fixed = false;
    int m_conversions = 0;
    // Temperature LSB, MSB, COUNT_REMAIN, COUNT_PER_C as converted; power-on: +85 degrees.
    uint8_t m_registers[4] = { 0xAA, 0x00, 0x0C, 0x10 };
    uint8_t m_fixedRegisters[4] = {};
};

// The 1-Wire CRC-16 of bytes, and the two bytes a device sends for it (inverted, low byte first).
uint16_t oneWireCrc16(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> invertedCrc16(const std::vector<uint8_t>& bytes);

// DS2438 (family 0x26) battery monitor: temperature, and the A/D of VDD or VAD by the AD bit of
// its configuration (page 0 byte 0, bit 3), and its eight pages through scratchpad, recall and copy.
class DS2438Model : public OneWireSlave
{
public:
    DS2438Model(uint64_t serial, double celsius, double vdd, double vad);
    double celsius, vdd, vad;
    uint8_t pages[8][8] = {};

protected:
    void function(uint8_t command) override;
    void data(uint8_t byte) override;

private:
    uint8_t m_scratch[8] = {};
    uint8_t m_command = 0;
    int m_page = 0;
    int m_index = -1;
};

// DS2423 (family 0x1D) counter: Read Memory + Counter of the last byte of a page.
class DS2423Model : public OneWireSlave
{
public:
    explicit DS2423Model(uint64_t serial);
    uint32_t counters[16] = {};
    uint8_t memory[512] = {};

protected:
    void function(uint8_t command) override;
    void data(uint8_t byte) override;

private:
    std::vector<uint8_t> m_received;
    uint8_t m_command = 0;
    uint8_t m_scratch[32] = {};
    int m_target = 0; // scratchpad target address
    int m_ending = -1; // E/S: offset of the last byte written
};

// DS2406 (family 0x12) addressable switch: Channel Access for the channel information, Write
// Status for the PIO flip-flops (status byte 7), Read Memory and Read Status to the end of their
// field followed by the inverted CRC-16, Write Memory of one EPROM byte: its CRC-16, then the
// programming pulse, then the byte as programmed.
class DS2406Model : public OneWireSlave
{
public:
    explicit DS2406Model(uint64_t serial);
    uint8_t status7 = 0x7F; // both flip-flops off
    uint8_t activity = 0x30; // both activity latches set
    uint8_t info() const;
    void programPulse() override;
    // EPROM: programming clears bits, never sets them.
    uint8_t memory[128] = {};
    // Status bytes 0-6 (write protection, redirection, ...); byte 7 is status7.
    uint8_t status[7] = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };

protected:
    void function(uint8_t command) override;
    void data(uint8_t byte) override;

private:
    std::vector<uint8_t> m_received;
    uint8_t m_command = 0;
    int m_programAddress = -1; // Write Memory: the byte waiting for its pulse
};

class OneWireBus
{
public:
    void add(std::unique_ptr<OneWireSlave> slave) { m_slaves.push_back(std::move(slave)); }
    const std::vector<std::unique_ptr<OneWireSlave>>& slaves() const { return m_slaves; }
    // True when some device answered with a presence pulse.
    bool reset();
    void programPulse();
    void strongPullUp();
    int touchBit(int bit);
    uint8_t touchByte(uint8_t byte);

private:
    std::vector<std::unique_ptr<OneWireSlave>> m_slaves;
};
