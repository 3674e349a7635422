#pragma once

#include "zirhiddevice.h"

struct hid_device_;

// One device opened through hidapi; closes it on deletion.
class ZIRHidapiDevice : public ZIRHidDevice
{
public:
    explicit ZIRHidapiDevice(hid_device_* handle);
    ~ZIRHidapiDevice() override;

    int read(unsigned char* data, std::size_t length, int timeoutMs) override;
    int write(const unsigned char* data, std::size_t length) override;

private:
    hid_device_* m_handle;
};
