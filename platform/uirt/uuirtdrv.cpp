#include "uirt/uuirtdrv.h"

#include "uirtport.h"

#include <cstring>
#include <string>

#define UUIRT_EXPORT __attribute__((visibility("default")))

namespace
{

UirtPort::Handle* handleOf(HUUHANDLE handle)
{
    return handle && handle != INVALID_HANDLE_VALUE && UirtPort::isHandle(handle)
        ? static_cast<UirtPort::Handle*>(handle)
        : nullptr;
}

} // namespace

extern "C" {

UUIRT_EXPORT HUUHANDLE UUIRTOpen(void)
{
    UirtPort::Handle* handle = UirtPort::open();
    return handle ? static_cast<HUUHANDLE>(handle) : INVALID_HANDLE_VALUE;
}

UUIRT_EXPORT int UUIRTClose(HUUHANDLE hHandle)
{
    UirtPort::Handle* handle = handleOf(hHandle);
    if (!handle)
        return 0;
    UirtPort::close(handle);
    return 1;
}

UUIRT_EXPORT int UUIRTSetReceiveCallback(HUUHANDLE hHandle, PUUCALLBACKPROC receiveProc, void* userData)
{
    UirtPort::Handle* handle = handleOf(hHandle);
    if (!handle)
        return 0;
    handle->port->setReceive(handle, receiveProc, userData);
    return 1;
}

UUIRT_EXPORT int UUIRTGetUUIRTInfo(HUUHANDLE hHandle, PUUINFO puuInfo)
{
    UirtPort::Handle* handle = handleOf(hHandle);
    if (!handle || !puuInfo || handle->port->isClosed())
        return 0;
    *puuInfo = UUINFO {};
    puuInfo->fwVersion = handle->port->firmwareVersion();
    return 1;
}

UUIRT_EXPORT int UUIRTTransmitIR(HUUHANDLE hHandle, char* IRCode, int codeFormat, int repeatCount,
    int inactivityWaitTime, void* hEvent, void* reserved0, void* reserved1)
{
    (void)inactivityWaitTime;
    (void)hEvent;
    (void)reserved0;
    (void)reserved1;
    UirtPort::Handle* handle = handleOf(hHandle);
    if (!handle || !IRCode)
        return 0;
    return handle->port->transmit(std::string(IRCode), codeFormat, repeatCount) ? 1 : 0;
}

UUIRT_EXPORT int UUIRTLearnIR(HUUHANDLE hHandle, int codeFormat, char* IRCode,
    PLEARNCALLBACKPROC progressProc, void* userData, int* pAbort, unsigned int param1, void* reserved0,
    void* reserved1)
{
    (void)codeFormat;
    (void)param1;
    (void)reserved0;
    (void)reserved1;
    UirtPort::Handle* handle = handleOf(hHandle);
    if (!handle || !IRCode)
        return 0;
    std::string pronto;
    if (!handle->port->learn(pronto, progressProc, userData, pAbort))
        return 0;
    // The caller's buffer holds 2048 bytes with the terminating NUL.
    const size_t length = std::min<size_t>(pronto.size(), 2047);
    std::memcpy(IRCode, pronto.data(), length);
    IRCode[length] = '\0';
    return 1;
}

} // extern "C"
