#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The byte-level work of the driver library, apart from the port: code texts to transmit
// commands, the receive stream's codes and learned trains, learned trains to Pronto text.
namespace UirtCodec
{

// The transmit command (checksum included) for a code text in the given format; false for a
// text that is not a code or does not fit one command. totalUs: the length of one sending.
bool transmitCommand(
    const std::string& text, int format, int repeats, std::vector<uint8_t>* command, long long* totalUs);

// The 12 upper-case hexadecimal characters of a six-byte receive-mode code.
std::string codeText(const uint8_t* code);

// A train in raw receive mode: the carrier byte, durations, the end mark.
class RawTrain
{
public:
    // Longer trains are cut here: their Pronto text would not fit the caller's buffer.
    static constexpr size_t MaxDurations = 400;

    void reset();
    void feed(uint8_t byte);
    bool isDone() const { return m_done; }
    int carrierByte() const { return m_carrier; }
    const std::vector<int>& durations() const { return m_durations; }

private:
    int m_carrier = -1;
    int m_high = -1;
    bool m_done = false;
    std::vector<int> m_durations;
};

// The Pronto text of a learned train; empty when there is nothing to make one of.
std::string learnedPronto(int carrierByte, std::vector<int> durationUnits);

} // namespace UirtCodec
