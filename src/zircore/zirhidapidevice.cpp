#include "zirhidapidevice.h"

#include <hidapi.h>

ZIRHidapiDevice::ZIRHidapiDevice(hid_device_* handle)
    : m_handle(handle)
{
}

ZIRHidapiDevice::~ZIRHidapiDevice()
{
    if (m_handle)
        hid_close(m_handle);
}

int ZIRHidapiDevice::read(unsigned char* data, std::size_t length, int timeoutMs)
{
    return hid_read_timeout(m_handle, data, length, timeoutMs);
}

int ZIRHidapiDevice::write(const unsigned char* data, std::size_t length)
{
    return hid_write(m_handle, data, length);
}
