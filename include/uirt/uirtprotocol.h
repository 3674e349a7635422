#pragma once

// The USB-UIRT's serial protocol as the driver library speaks it; shared with the test
// emulator. Every command is a command byte, its payload and a checksum byte that brings the
// sum of all bytes of the command to 0 modulo 256. The device answers with one status byte
// (or, for the version, two bytes and a checksum).

#include <cstdint>
#include <string>
#include <vector>

namespace Uirt
{

enum Command : uint8_t {
    SetModeUir = 0x20, // receive: each code as six bytes
    SetModeRaw = 0x21, // receive: pulse and gap durations, for learning
    GetVersion = 0x23, // answer: major, minor, checksum
    TransmitRaw = 0x36, // length, carrier, repeat/zone, durations
};

enum Status : uint8_t {
    Done = 0x21,
    ChecksumError = 0x80,
    TimeoutError = 0x81,
    CommandError = 0x82,
};

// Carrier byte of a transmission: the carrier's period in units of 0.4 µs.
constexpr double CarrierClockHz = 2500000.0;
// Durations, sent and received, count units of 4 µs: one byte below 0x80, else two bytes
// (big-endian, top bit set) holding 15 bits.
constexpr int DurationUnitUs = 4;
constexpr int MaxDurationUnits = 0x7FFE;
// In raw receive mode a code starts with a carrier byte (as above) and this two-byte value
// ends it (the gap after it was long enough).
constexpr uint16_t RawEndMark = 0x7FFF;
// Repeat byte: the repeat count in bits 0-5 (at most 63), the zone (0 all, 1-3) in bits 6-7.
constexpr int MaxRepeats = 63;
constexpr int UirCodeLength = 6;

inline uint8_t checksum(const std::vector<uint8_t>& bytes)
{
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return uint8_t((0x100 - (sum & 0xFF)) & 0xFF);
}

// The command with its checksum appended.
inline std::vector<uint8_t> frame(std::vector<uint8_t> bytes)
{
    bytes.push_back(checksum(bytes));
    return bytes;
}

inline void appendDuration(std::vector<uint8_t>& out, int units)
{
    if (units < 0x80) {
        out.push_back(uint8_t(units));
    } else {
        const int clamped = units > MaxDurationUnits ? MaxDurationUnits : units;
        out.push_back(uint8_t(0x80 | (clamped >> 8)));
        out.push_back(uint8_t(clamped & 0xFF));
    }
}

} // namespace Uirt
