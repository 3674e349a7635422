#pragma once

#include <cstddef>
#include <memory>

// One opened HID transceiver, as the worker sees it: whole input reports in, whole output
// reports out. Deleting the object closes the device.
class ZIRHidDevice
{
public:
    virtual ~ZIRHidDevice();

    // Reads one input report (the report id 0 is not part of it) into data, waiting at most
    // timeoutMs. Returns the number of bytes, 0 when nothing came in time, < 0 when the device
    // is gone or failed.
    virtual int read(unsigned char* data, std::size_t length, int timeoutMs) = 0;
    // Writes one output report whose first byte is the report id. Returns the number of bytes
    // written or < 0 on failure. Must be callable while another thread is inside read().
    virtual int write(const unsigned char* data, std::size_t length) = 0;
};

typedef std::unique_ptr<ZIRHidDevice> ZIRHidDevicePtr;
