#pragma once

#include "x10com/x10interface.h"

#include <QString>

#include <atomic>

class X10driverDevice;

// The event sink handed to the driver: turns each reported command into a queued call of the
// device's trigger slot, whatever thread the driver calls it on.
class CNotify : public X10::_IX10InterfaceEvents
{
public:
    CNotify() = default;
    void setDevice(X10driverDevice* device) { m_device = device; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE X10Command(BSTR command, LONG reserved1, LONG value, LONG source,
        LONG reserved2, LONG reserved3, LONG reserved4, LONG reserved5, LONG reserved6,
        LONG reserved7) override;
    HRESULT STDMETHODCALLTYPE X10HelpEvent(LONG reserved1, LONG reserved2) override;

    // The event text and key modifier of one reported command.
    static QString eventString(BSTR command, LONG value);
    static int modifier(LONG source);

private:
    ~CNotify() override = default;
    std::atomic<ULONG> m_refs { 0 };
    X10driverDevice* m_device = nullptr;
};
