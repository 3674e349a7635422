#pragma once

#include "uirtcodec.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One opened USB-UIRT tty, shared by every handle of the process. A reader thread takes the
// device's bytes: answers to the command in flight, six-byte codes in receive mode, pulse
// trains while learning.
class UirtPort
{
public:
    typedef void (*ReceiveProc)(char* text, void* userData);
    typedef void (*ProgressProc)(unsigned int, unsigned int, unsigned long, void*);

    struct Handle {
        UirtPort* port;
        ReceiveProc receive = nullptr;
        void* userData = nullptr;
    };

    // Waits of the library; tests shorten them through ZANDOR_UIRT_TIMEOUT_MS and
    // ZANDOR_UIRT_LEARN_TIMEOUT_MS.
    struct Timings {
        int replyTimeoutMs = 1000;
        int learnTimeoutMs = 15000;
    };

    static Handle* open();
    static void close(Handle* handle);
    static bool isHandle(void* handle);

    bool transmit(const std::string& text, int format, int repeats);
    bool learn(std::string& pronto, ProgressProc progress, void* userData, int* abort);
    void setReceive(Handle* handle, ReceiveProc proc, void* userData);
    bool isClosed();
    unsigned int firmwareVersion() const { return m_firmwareVersion; }

private:
    explicit UirtPort(int fd);
    ~UirtPort();

    bool command(
        const std::vector<uint8_t>& bytes, int replyLength, std::vector<uint8_t>* reply, int timeoutMs);
    void readLoop();
    void deliverCode(const std::vector<uint8_t>& code);

    int m_fd;
    unsigned int m_firmwareVersion = 0;
    int m_refs = 0;
    std::thread m_reader;
    bool m_stopping = false;
    Timings m_timings;

    // Guards everything below; the command lock keeps one exchange (or learn) at a time.
    std::mutex m_mutex;
    std::mutex m_commandLock;
    std::condition_variable m_changed;
    std::vector<Handle*> m_handles;
    int m_expectedReply = 0;
    std::vector<uint8_t> m_reply;
    bool m_learning = false;
    bool m_closed = false;
    std::vector<uint8_t> m_code;
    UirtCodec::RawTrain m_raw;
};
